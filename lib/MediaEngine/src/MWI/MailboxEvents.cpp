/*
 * Delivers the three mailbox events to a single handler. Each function object rejects a null
 * handler, traces the arguments and then makes the callback through Call, which turns exceptions
 * into log entries. All of them log to the same category.
 */
#include "MWI/MailboxEvents.h"

#include <exception>

#include "MWI/MailboxTypes.h"
#include "conference/GlobalEndpointEventHandler.h"
#include "zor/log/Category.h"

namespace MWI {

namespace {

constexpr const char* kOperator = "operator()";

zor::log::Category& EventsLog() {
    return zor::log::Category::GetInstance("MWI.events");
}

// A null handler is not an error for the caller: it is logged as a warning, and the false result
// makes the operator return without a callback.
bool CheckHandler(zor::log::Category& log, const GlobalEndpointEventHandler* handler) {
    if (handler != nullptr) {
        return true;
    }
    if (log.IsEnabledFor(zor::log::Priority::Warn)) {
        log.Warn("%s. Event handler is NULL", kOperator);
    }
    return false;
}

// Every exception from the callback ends here. The operators are noexcept, so one that escaped
// would terminate the process; logging it instead lets the caller carry on.
template <class F>
void Call(zor::log::Category& log, const char* name, F&& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        log.Error("%s. Failed to raise %s event: %s", kOperator, name, e.what());
    } catch (...) {
        log.Error("%s. Failed to raise %s event", kOperator, name);
    }
}

}  // namespace

MailboxStateChangedEvent::MailboxStateChangedEvent() : m_log(EventsLog()) {}

void MailboxStateChangedEvent::operator()(GlobalEndpointEventHandler* handler, KDMailboxState state,
                                          KDMailboxStateReason reason) const noexcept {
    if (!CheckHandler(m_log, handler)) {
        return;
    }
    m_log.Trace("%s. => Try raise OnMailboxStateChanged event. State = %s. Reason = %s", kOperator,
                MailboxState::ToString(state), MailboxStateReason::ToString(reason));
    // The lambda captures by reference, which is enough because Call runs it before returning.
    Call(m_log, "OnMailboxStateChanged", [&] { handler->OnMailboxStateChanged(state, reason); });
}

MailboxUpdateEvent::MailboxUpdateEvent() : m_log(EventsLog()) {}

void MailboxUpdateEvent::operator()(
    GlobalEndpointEventHandler* handler, KDMessageType type, bool waiting,
    const std::shared_ptr<MessagesSummary>& summary) const noexcept {
    if (!CheckHandler(m_log, handler)) {
        return;
    }
    m_log.Trace("%s. => Try raise OnMailboxUpdate event. Message Type = %s. Waiting = %s",
                kOperator, MessageType::ToString(type), waiting ? "yes" : "no");
    // The handler gets the mailbox's shared summary, not a snapshot, so its counters can change
    // after the callback.
    Call(m_log, "OnMailboxUpdate", [&] { handler->OnMailboxUpdate(type, waiting, summary); });
}

MailboxServerChangedEvent::MailboxServerChangedEvent() : m_log(EventsLog()) {}

void MailboxServerChangedEvent::operator()(GlobalEndpointEventHandler* handler,
                                           const std::string& mailboxUri) const noexcept {
    if (!CheckHandler(m_log, handler)) {
        return;
    }
    m_log.Trace("%s. => Try raise OnMailboxServerChanged event. URI = %s", kOperator,
                mailboxUri.c_str());
    Call(m_log, "OnMailboxServerChanged", [&] { handler->OnMailboxServerChanged(mailboxUri); });
}

}  // namespace MWI
