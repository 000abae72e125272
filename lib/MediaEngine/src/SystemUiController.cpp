/*
 * Keeps the system from going idle while calls or conferences run, by turning their events into
 * inhibit and uninhibit requests on the shared SystemUi. A new call inhibits at once and gets this
 * object as its event handler; later state changes ask the call's endpoint whether a call is still
 * active and renew or release the inhibition. Followed calls are held weakly, so following one
 * does not prolong its life.
 */
#include "MediaEngine/SystemUiController.h"

#include <algorithm>
#include <exception>

#include "MediaEngineLib/SystemUi.h"
#include "conference/Conference.h"
#include "conference/ConferenceService.h"
#include "conference/IConferenceEndpoint.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"

SystemUiController::SystemUiController()
    : m_log(zor::log::Category::GetInstance("SystemUiController")) {
    // Balanced by RemoveUser in the destructor.
    SystemUi::AddUser();
}

SystemUiController::~SystemUiController() {
    // Calls that are still alive hold `this` as a handler, so it has to be withdrawn before the
    // object goes. Expired calls have nothing to withdraw from.
    for (const auto& weak : m_calls) {
        if (const auto call = weak.lock()) {
            call->EndpointCall::CallEvents::RemoveHandler(this);
        }
    }
    // A destructor is noexcept by default: an exception leaving it would end the process, so it is
    // logged instead.
    try {
        SystemUi::RemoveUser();
    } catch (const std::exception& e) {
        m_log.Error("%s: %s", "~SystemUiController", e.what());
    }
}

void SystemUiController::OnIncomingCall(const std::shared_ptr<EndpointCall>& call) {
    m_log.Trace("Inhibit system idle");
    SystemUi::Instance()->InhibitIdle();
    Follow(call);
}

void SystemUiController::OnOutgoingCall(const std::shared_ptr<EndpointCall>& call) {
    m_log.Trace("Inhibit system idle");
    SystemUi::Instance()->InhibitIdle();
    Follow(call);
}

void SystemUiController::OnCallState(const std::shared_ptr<EndpointCall>& call,
                                     zor::sip::KDCallState state, zor::sip::KDCallMode /*mode*/,
                                     zor::sip::KDCallMode /*nextMode*/, KDCallReasonCode /*reason*/,
                                     long /*sipResultCode*/) {
    // A null call gives a null endpoint and so takes the branch that uninhibits.
    const EndpointBase* endpoint = call ? call->GetEndpoint() : nullptr;
    // The endpoint's rule decides which calls are active, this one included.
    if (endpoint != nullptr && endpoint->HasActiveCall(nullptr)) {
        SystemUi::Instance()->InhibitIdle();
    } else {
        m_log.Trace("Uninhibit system idle");
        SystemUi::Instance()->UninhibitIdle();
    }
    // These two states end the following; any other state keeps the handler registered.
    if (state == zor::sip::FINISHED || state == zor::sip::INVALID) {
        Leave(call);
    }
}

void SystemUiController::OnConferenceCreated(
    const std::shared_ptr<conference::Conference>& /*conference*/) {
    m_log.Trace("Inhibit system idle");
    SystemUi::Instance()->InhibitIdle();
}

void SystemUiController::OnConferenceRemoved(
    const std::shared_ptr<conference::Conference>& conference) {
    // The endpoint the conference was made for, while its service has it.
    const auto service = conference ? conference->GetService() : nullptr;
    // Without a conference, service or endpoint there is nothing to ask, and the inhibition is
    // released.
    const conference::IConferenceEndpoint* endpoint = service ? service->GetEndpoint() : nullptr;
    if (endpoint != nullptr && endpoint->GetEndpointBase().HasActiveCall(nullptr)) {
        return;
    }
    m_log.Trace("Uninhibit system idle");
    SystemUi::Instance()->UninhibitIdle();
}

void SystemUiController::Follow(const std::shared_ptr<EndpointCall>& call) {
    if (!call) {
        return;
    }
    // Takes out an earlier entry for the same call, so it is listed once, and sweeps expired
    // entries on the way.
    m_calls.erase(std::remove_if(m_calls.begin(), m_calls.end(),
                                 [&](const std::weak_ptr<EndpointCall>& weak) {
                                     const auto followed = weak.lock();
                                     return !followed || followed == call;
                                 }),
                  m_calls.end());
    m_calls.push_back(call);
    call->EndpointCall::CallEvents::AddHandler(this);
}

void SystemUiController::Leave(const std::shared_ptr<EndpointCall>& call) {
    if (!call) {
        return;
    }
    // The caller's shared_ptr keeps the call alive through both steps.
    call->EndpointCall::CallEvents::RemoveHandler(this);
    m_calls.erase(std::remove_if(m_calls.begin(), m_calls.end(),
                                 [&](const std::weak_ptr<EndpointCall>& weak) {
                                     const auto followed = weak.lock();
                                     return !followed || followed == call;
                                 }),
                  m_calls.end());
}
