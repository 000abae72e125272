#pragma once

#include <string>
#include <utility>

#include "zor/base/StringUtils.h"
#include "zor/log/Category.h"

namespace events {

// The common steps of an event kind's call operator. A kind takes one of these
// (its log category, looked up by name once) and uses the steps it needs:
//
//   void operator()(ConferenceEventHandler* h, State s) const {
//       if (!m_delivery.CheckHandler(h, __func__)) return;
//       if (m_delivery.IsTracing())
//           m_delivery.TraceRaise(__func__, "OnConferenceState", ". State = %s", Name(s));
//       m_delivery.Guarded(__func__, "OnConferenceState", [&] { h->OnConferenceState(s); });
//   }
//
// Secret arguments never go into the trace line: show them as "empty" or
// "not empty" (SecretPresence).
class EventDelivery {
public:
    explicit EventDelivery(const char* categoryName)
        : m_log(zor::log::Category::GetInstance(categoryName)) {}

    zor::log::Category& log() const { return m_log; }

    // False, with an error line, when the handler is null.
    bool CheckHandler(const void* handler, const char* function) const {
        if (handler != nullptr) {
            return true;
        }
        m_log.Error("%s: Invalid arguments. Handler = NULL", function);
        return false;
    }

    bool IsTracing() const { return m_log.IsEnabledFor(zor::log::Priority::Trace); }

    // "<function>. => Try raise <method> event" followed by the formatted
    // details (which start with ". " by convention). The details format is
    // checked against the arguments at compile time (zor/log/FormatString.h).
    void TraceRaise(const char* function, const char* method) const {
        TraceRaise(function, method, "");
    }
    template <class... Args>
    void TraceRaise(const char* function, const char* method,
                    zor::log::FormatString<Args...> details, const Args&... args) const {
        if (!IsTracing()) {
            return;
        }
        std::string line = std::string(function) + ". => Try raise " + method + " event";
        const char* format = details.c_str();
        if (format != nullptr && *format != '\0') {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            line += zor::base::stringprintf(format, zor::log::details::printf_arg(args)...);
#pragma GCC diagnostic pop
        }
        m_log.LogText(zor::log::Priority::Trace, std::move(line));
    }

    // Runs the handler call; anything it throws is logged and swallowed, so
    // the raise goes on with the next handler.
    template <class Call>
    void Guarded(const char* function, const char* method, Call&& call) const {
        try {
            std::forward<Call>(call)();
        } catch (...) {
            m_log.Error("%s: Failed to raise %s event", function, method);
        }
    }

    static const char* SecretPresence(const std::string& secret) {
        return secret.empty() ? "empty" : "not empty";
    }

private:
    zor::log::Category& m_log;
};

}  // namespace events
