#include "zor/msproto/ProtoEventHandler.h"

#include <cstdint>

#include "zor/log/Category.h"
#include "zor/sip/SipStatusCode.h"

namespace zor::msproto {
namespace {

constexpr const char* kOperator = "operator()";

// Handler addresses print with %x: their low 32 bits.
unsigned Bits(const void* pointer) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The steps of every raise: a null handler is an error line and no call;
// else the debug line, then the callback, whose exceptions end here.
template <class Trace, class Call>
void Deliver(zor::log::Category& log, ProtoEventHandler* handler, Trace&& trace,
             zor::log::FormatString<const char*> failed, Call&& call) noexcept {
    if (handler == nullptr) {
        log.Error("%s: Invalid arguments. Handler = %x", kOperator, Bits(handler));
        return;
    }
    trace();
    try {
        call();
    } catch (...) {
        log.Error(failed, kOperator);
    }
}

zor::log::Category& EventsCategory() {
    return zor::log::Category::GetInstance("msproto::events");
}

}  // namespace

ErrorEvent::ErrorEvent() : m_log(EventsCategory()) {}

void ErrorEvent::operator()(ProtoEventHandler* handler, long code) const noexcept {
    Deliver(
        m_log, handler,
        [&] { m_log.Debug("%s. => Try raise OnError event. Error code = %ld", kOperator, code); },
        "%s: Failed to raise OnError event", [&] { handler->OnError(code); });
}

void ErrorEvent::operator()(ProtoEventHandler* handler,
                            const SipStatusCode& status) const noexcept {
    Deliver(
        m_log, handler,
        [&] {
            m_log.Debug("%s. => Try raise OnError event. Sip Status Code = %d", kOperator,
                        status.GetCode());
        },
        "%s: Failed to raise OnError event", [&] { handler->OnError(status); });
}

ResponseEvent::ResponseEvent() : m_log(EventsCategory()) {}

void ResponseEvent::operator()(ProtoEventHandler* handler,
                               const std::shared_ptr<SipResponse>& response) const noexcept {
    Deliver(
        m_log, handler, [&] { m_log.Debug("%s. => Try raise OnResponse event.", kOperator); },
        "%s: Failed to raise OnResponse event", [&] { handler->OnResponse(response); });
}

void ResponseEvent::operator()(ProtoEventHandler* handler,
                               const std::string& text) const noexcept {
    Deliver(
        m_log, handler, [&] { m_log.Debug("%s. => Try raise OnResponse event.", kOperator); },
        "%s: Failed to raise OnResponse event", [&] { handler->OnResponse(text); });
}

RequestEvent::RequestEvent() : m_log(EventsCategory()) {}

void RequestEvent::operator()(ProtoEventHandler* handler,
                              const std::shared_ptr<SipRequest>& request) const noexcept {
    Deliver(
        m_log, handler, [&] { m_log.Debug("%s. => Try raise OnRequest event.", kOperator); },
        "%s: Failed to raise OnRequest event", [&] { handler->OnRequest(request); });
}

StateChangedEvent::StateChangedEvent() : m_log(EventsCategory()) {}

void StateChangedEvent::operator()(ProtoEventHandler* handler) const noexcept {
    Deliver(
        m_log, handler, [&] { m_log.Debug("%s. => Try raise OnStateChanged event.", kOperator); },
        "%s: Failed to raise OnStateChanged event", [&] { handler->OnStateChanged(); });
}

}  // namespace zor::msproto
