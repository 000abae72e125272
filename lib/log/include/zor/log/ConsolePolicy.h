/*
 * Supplies the compile-time half of a console appender: the thread ordinal, type name and output
 * steps that ThreadAppenderFactory receives through its template parameter, with no virtual calls
 * declared here.
 */
#pragma once

#include <string>

#include "zor/log/ThreadAppender.h"

namespace zor::log {

// Output policy of "consoleMT": the console written on logger thread 0.
class ConsolePolicy {
public:
    static constexpr LoggerThreadOrd Ordinal = LoggerThreadConsole;
    static constexpr const char* TypeName = "consoleMT";

    ConsolePolicy(const Priority& priority, const base::json::Object& config);

    // Reopen and close do nothing, since the policy's only state is a flag and it holds no file or
    // handle.
    void DoReopen() {}
    void DoClose() {}
    void DoAppend(const Priority& priority, const std::string& text);
    void getConfiguration(base::json::Object& config) const;
    void UpdateConfiguration(const base::json::Object& config);

    static ThreadAppenderFactory<ConsolePolicy> m_Factory;

private:
    bool m_useStderr = false;
};

}  // namespace zor::log
