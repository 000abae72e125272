/*
 * Keeps an active conference informed over CSTA: it sends a monitor start request and registers a
 * consumer for the session's events. The consumer is tied to the request by its key and, once
 * sent, its CSeq. Release and the destructor both detach it through ReleaseConsumer. A finished
 * call or a request that cannot be sent is reported as a step error.
 */
#include "conference/fsm/csta/ActiveState.h"

#include <utility>

#include "conference/ConferenceStateEvents.h"
#include "conference/csta/requests/ProvisionRequests.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "conference/fsm/csta/RequestResponseStep.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"

namespace conference::fsm::csta {

namespace events = conference::internal::events;
namespace requests = conference::csta::requests;

ActiveState::ActiveState(StateMachine* machine, std::shared_ptr<StateContextBase> context)
    : conference::fsm::ActiveState(machine, std::move(context)) {}

ActiveState::~ActiveState() {
    ReleaseConsumer();
}

void ActiveState::OnConferenceInfoConsumerCreating() {
    auto* context = dynamic_cast<ConferenceStateContext*>(GetContext().get());
    // Another kind of context has no CSTA session to work with, so the state stays without a
    // consumer.
    if (context == nullptr) {
        return;
    }
    Raise<events::CanStartAddingParticipantsEvent>();
    // A listener to the event may have ended this state; nothing may be set up after that.
    if (m_released) {
        return;
    }
    const std::string text = requests::MonitorStartRequest(context->GetConferenceURI()).ToString();
    // The key is derived from the very text that is sent below, so the text must not change in
    // between.
    m_requestKey = RequestKey(text);
    // What the conference call took over from its dialog: the captions'
    // language and whether the conference awaits a user action.
    const std::shared_ptr<EndpointCall>& call = context->GetCall();
    context->SetSpeechToText(call != nullptr && !call->sttLanguage.empty());
    const bool userActionPending = call != nullptr && call->userActionRequired;
    if (userActionPending) {
        Raise<events::PendingUserActionEvent>();
    }
    const std::shared_ptr<EndpointCSTASession> session = context->GetCSTASession();
    if (!session) {
        // Active without CSTA events.
        return;
    }
    // Detaches a consumer from an earlier run, so that at most one is registered by this state.
    ReleaseConsumer();
    m_consumer =
        std::make_shared<ConferenceInfoConsumer>(this, context, m_requestKey, userActionPending);
    // Registered before the request goes out, so an answer that comes quickly still finds the
    // consumer.
    context->AddSessionEventHandler(m_consumer.get());
    m_consumerSession = session;
    // The callback holds the consumer weakly: a CSeq that arrives after the consumer is gone is
    // dropped.
    const std::weak_ptr<ConferenceInfoConsumer> consumer = m_consumer;
    const bool sent = session->SendRequest(text, [consumer](long cseq) {
        if (const std::shared_ptr<ConferenceInfoConsumer> live = consumer.lock()) {
            live->SetRequestCSeq(cseq);
        }
    });
    if (!sent) {
        // No answer can come: without its monitor the conference is blind.
        OnStepError(nullptr, KDCCRC_Err_MonitorStartFailed, 0L);
    }
}

void ActiveState::OnCallState(const std::shared_ptr<EndpointCall>& call,
                              zor::sip::KDCallState state, zor::sip::KDCallMode mode,
                              zor::sip::KDCallMode nextMode, KDCallReasonCode reason, long code) {
    // The end of the call ends the conference, with the call's code as error code. After release
    // it is ignored, and the base class does not see this state in either case.
    if (state == zor::sip::FINISHED) {
        if (!m_released) {
            OnStepError(nullptr, KDCCRC_ForceDisconnect, code);
        }
        return;
    }
    conference::fsm::ActiveState::OnCallState(call, state, mode, nextMode, reason, code);
}

void ActiveState::Release() {
    // The consumer goes first, so session events no longer reach it while the base class releases.
    ReleaseConsumer();
    conference::fsm::ActiveState::Release();
}

// Can be called repeatedly: a session that is gone is skipped, and without a consumer nothing is
// retired.
void ActiveState::ReleaseConsumer() {
    if (const std::shared_ptr<EndpointCSTASession> session = m_consumerSession.lock()) {
        // Needs m_consumer still set, so it comes before the move below.
        session->RemoveHandler(m_consumer.get());
    }
    m_consumerSession.reset();
    if (m_consumer) {
        // Kept rather than destroyed, because the release may have been started from within the
        // consumer's own callback.
        m_retired.push_back(std::move(m_consumer));
    }
}

}  // namespace conference::fsm::csta
