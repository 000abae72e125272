/*
 * Keeps the CSTA session of a conference for the steps and states that work on it. The two create
 * methods open a session through the endpoint but do not store it; SetCSTASession does, and adding
 * or removing handlers works only after that. Hangup gives the session up before the base class
 * has its turn.
 */
#include "conference/fsm/csta/ConferenceStateContext.h"

#include <utility>

#include "conference/Conference.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"

namespace conference::fsm::csta {

ConferenceStateContext::ConferenceStateContext(EndpointBase* endpoint, std::string serviceURI)
    : StateContextBase(endpoint), m_serviceURI(std::move(serviceURI)) {}

ConferenceStateContext::~ConferenceStateContext() = default;

OutgoingConferenceStateContext::~OutgoingConferenceStateContext() = default;

void ConferenceStateContext::Hangup() {
    // The member is emptied before anything is called, so a nested Hangup finds no session and
    // does not end it twice.
    if (const std::shared_ptr<EndpointCSTASession> session = std::move(m_cstaSession)) {
        m_cstaSession.reset();
        if (IsIgnoreFailureResponses() && IsFailureResponse()) {
            m_category.Notice(
                "%s. Conference initialization failed and Call hangup is suppressed. We are not "
                "hangup a csta session because it's hangup a call",
                "Hangup");
        } else {
            m_category.Trace("Hangup");
            session->Hangup();
        }
        // Runs in both cases, since only the hangup is suppressed, not the removal.
        session->Remove();
        // Often called from inside one of the session's own reports: the
        // session must outlive the call chain that reports.
        if (zor::net::IOChannelDispatcher* loop =
                zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {
            // The empty task holds a reference until the loop is done with it.
            loop->Post([session] {});
        }
    }
    StateContextBase::Hangup();
}

std::string ConferenceStateContext::GetConferenceURIForCall() const {
    return GetConferenceURI();
}

// Gives null without an endpoint or its session store, and may throw for a service address that is
// no SIP URI, which RequestResponseStep::Execute catches.
std::shared_ptr<EndpointCSTASession> ConferenceStateContext::CreateSession() {
    EndpointBase* endpoint = GetEndpoint();
    const std::shared_ptr<EndpointCSTASessions> sessions =
        endpoint != nullptr ? EndpointCSTASessions::Of(*endpoint) : nullptr;
    if (!sessions) {
        return nullptr;
    }
    std::shared_ptr<EndpointCSTASession> session = sessions->CreateNewCSTASession(m_serviceURI);
    // A session may come without a call, and then there is no networking to set up.
    if (session && session->GetCall() != nullptr) {
        endpoint->SetupCallNetworking(session->GetCall());
    }
    return session;
}

std::shared_ptr<EndpointCSTASession> ConferenceStateContext::CreateSessionForCall(
    const std::shared_ptr<EndpointCall>& call) {
    EndpointBase* endpoint = GetEndpoint();
    const std::shared_ptr<EndpointCSTASessions> sessions =
        endpoint != nullptr ? EndpointCSTASessions::Of(*endpoint) : nullptr;
    if (!sessions || !call) {
        return nullptr;
    }
    std::shared_ptr<EndpointCSTASession> session = sessions->CreateCSTASessionForCall(call);
    if (session && session->GetCall() != nullptr) {
        endpoint->SetupCallNetworking(session->GetCall());
    }
    return session;
}

void ConferenceStateContext::AddSessionEventHandler(EndpointCSTASessionEventHandler* handler) {
    if (m_cstaSession) {
        m_cstaSession->AddHandler(handler);
    }
}

void ConferenceStateContext::RemoveSessionEventHandler(EndpointCSTASessionEventHandler* handler) {
    if (m_cstaSession) {
        m_cstaSession->RemoveHandler(handler);
    }
}

// Only swaps the pointer: a former session is not hung up here and its handlers stay registered.
void ConferenceStateContext::SetCSTASession(std::shared_ptr<EndpointCSTASession> session) {
    m_cstaSession = std::move(session);
}

// A new wrapper is made for each call, so two results are different objects over the same session.
std::shared_ptr<conference::csta::CommandSession> ConferenceStateContext::GetCommandSession()
    const {
    return m_cstaSession ? std::make_shared<conference::csta::EndpointCommandSession>(m_cstaSession)
                         : nullptr;
}

internal::events::ConferenceStateEventHandler* ConferenceStateContext::GetConferenceStateHandler()
    const {
    Conference* conference = GetConference();
    return conference != nullptr ? conference->GetStateEventHandler() : nullptr;
}

}  // namespace conference::fsm::csta
