#include "conference/csta/SessionHelper.h"

#include "conference/fsm/StateContextBase.h"

namespace conference::csta {

namespace {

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

long SessionHelper::GetResponseSIPResultCode(
    const std::shared_ptr<fsm::StateContextBase>& context) {
    auto session = GetSession(context);
    return session ? session->GetNextIncomingResponseSIPResultCode() : 0;
}

long SessionHelper::GetRequestSIPResultCode(
    const std::shared_ptr<fsm::StateContextBase>& context) {
    auto session = GetSession(context);
    return session ? session->GetFailedRequestSIPResultCode() : 0;
}

}  // namespace conference::csta
