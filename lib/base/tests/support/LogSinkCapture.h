#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zor/base/LogSink.h"

namespace zor::test {

// While it lives, the log sink of base: keeps "<priority>: <text>" of every
// line on one category, at every level, and hands the lines of other
// categories on to the sink it replaced.
class LogSinkCapture : public base::LogSink {
public:
    explicit LogSinkCapture(std::string category);
    ~LogSinkCapture();
    LogSinkCapture(const LogSinkCapture&) = delete;
    LogSinkCapture& operator=(const LogSinkCapture&) = delete;

    std::vector<std::string> Lines() const;

    bool IsEnabled(const char* category, base::LogLevel level) const override;
    void Write(const char* category, base::LogLevel level, std::string_view text) override;

private:
    const std::string m_category;
    base::LogSink* const m_previous;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace zor::test
