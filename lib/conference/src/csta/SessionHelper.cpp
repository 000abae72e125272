/*
 * Gives conference commands access to the CSTA session and conference data that sit behind a
 * generic state context. The session wrapper forwards its calls to a shared endpoint session. The
 * helper functions first cast the context to CommandContext and then ask it; a null context, or
 * one of another kind, yields a neutral answer (null, empty text or 0) instead of an error. The
 * two result code getters go through GetSession, so they follow the same rule.
 */
#include "conference/csta/SessionHelper.h"

#include "conference/fsm/StateContextBase.h"
#include "endpoint/EndpointCSTASession.h"

namespace conference::csta {

// The pointer must not be null, because the methods dereference it without a check. Shared
// ownership keeps the endpoint session alive as long as this wrapper.
EndpointCommandSession::EndpointCommandSession(std::shared_ptr<EndpointCSTASession> session)
    : m_session(std::move(session)) {}

bool EndpointCommandSession::SendRequest(const std::string& xml, RequestSent sent) {
    return m_session->SendRequest(xml, std::move(sent));
}

int EndpointCommandSession::GetNextIncomingResponseSIPResultCode() const {
    return m_session->GetNextIncomingResponseSIPResultCode();
}

int EndpointCommandSession::GetFailedRequestSIPResultCode() const {
    return m_session->GetFailedRequestSIPResultCode();
}

void EndpointCommandSession::AddHandler(EndpointCSTASessionEventHandler* handler) {
    m_session->AddHandler(handler);
}

void EndpointCommandSession::RemoveHandler(EndpointCSTASessionEventHandler* handler) {
    m_session->RemoveHandler(handler);
}

namespace {

// dynamic_cast turns a null pointer into null, so callers need one test for both a missing and a
// foreign context. The result is borrowed and ends with the caller's shared pointer.
const CommandContext* AsCommandContext(const std::shared_ptr<fsm::StateContextBase>& context) {
    return dynamic_cast<const CommandContext*>(context.get());
}

}  // namespace

std::shared_ptr<CommandSession> SessionHelper::GetSession(
    const std::shared_ptr<fsm::StateContextBase>& context) {
    const CommandContext* commands = AsCommandContext(context);
    return commands != nullptr ? commands->GetCommandSession() : nullptr;
}

std::string SessionHelper::GetFocusURI(const std::shared_ptr<fsm::StateContextBase>& context) {
    const CommandContext* commands = AsCommandContext(context);
    return commands != nullptr ? commands->GetFocusURI() : std::string();
}

internal::events::ConferenceStateEventHandler* SessionHelper::GetConferenceStateHandler(
    const std::shared_ptr<fsm::StateContextBase>& context) {
    const CommandContext* commands = AsCommandContext(context);
    return commands != nullptr ? commands->GetConferenceStateHandler() : nullptr;
}

// Without a session the answer is 0, which cannot be mistaken for a SIP status code, since those
// start at 100.
long SessionHelper::GetResponseSIPResultCode(
    const std::shared_ptr<fsm::StateContextBase>& context) {
    auto session = GetSession(context);
    return session ? session->GetNextIncomingResponseSIPResultCode() : 0;
}

long SessionHelper::GetRequestSIPResultCode(const std::shared_ptr<fsm::StateContextBase>& context) {
    auto session = GetSession(context);
    return session ? session->GetFailedRequestSIPResultCode() : 0;
}

}  // namespace conference::csta
