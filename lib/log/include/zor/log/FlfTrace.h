#pragma once

// Function-trace scope: "Op(): enter" (with an optional detail) on entry and
// "Op(): exit" (with an optional detail set meanwhile) on leaving, both at
// trace level.
//
//     FlfTrace trace(m_log, "OnMediaChange", "pin %s", name);

#include <cstddef>

#include "zor/log/Category.h"

namespace zor::log {

class FlfTrace {
public:
    static constexpr std::size_t kMaxDetail = 256;

    FlfTrace(Category& category, const char* operation)
        : m_category(category), m_operation(operation) {
        m_enabled = category.IsEnabledFor(Priority::Trace);
        if (m_enabled) {
            category.Trace("%s(): enter", operation);
        }
    }

    template <class... Args>
    FlfTrace(Category& category, const char* operation, FormatString<Args...> detail,
             const Args&... args)
        : m_category(category), m_operation(operation) {
        m_enabled = category.IsEnabledFor(Priority::Trace);
        if (m_enabled) {
            EnterWithDetail(detail.c_str(), details::printf_arg(args)...);
        }
    }

    ~FlfTrace() {
        if (!m_enabled) {
            return;
        }
        if (m_exitDetail != nullptr) {
            m_category.Trace("%s(): exit - %s", m_operation, m_exitDetail);
        } else {
            m_category.Trace("%s(): exit", m_operation);
        }
    }

    // The exit line then reads "Op(): exit - <detail>"; `detail` is static text.
    void SetExitDetail(const char* detail) { m_exitDetail = detail; }

    FlfTrace(const FlfTrace&) = delete;
    FlfTrace& operator=(const FlfTrace&) = delete;

private:
    // Formats the detail into at most kMaxDetail bytes.
    void EnterWithDetail(const char* format, ...);

    Category& m_category;
    const char* m_operation;
    const char* m_exitDetail = nullptr;
    bool m_enabled = false;
};

}  // namespace zor::log

using zor::log::FlfTrace;
