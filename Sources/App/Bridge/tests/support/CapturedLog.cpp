/*
 * Collects log lines through the global log sink until destroyed. The mutex guards the lines, as
 * logging and reading may happen on different threads.
 */
#include "CapturedLog.h"

#include "Core/Base/Log.h"

namespace orvo::test {

CapturedLog::CapturedLog() {
    // The sink holds this, so the destructor must reset it.
    setLogSink([this](LogLevel, std::string_view line) {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(line);
    });
}

CapturedLog::~CapturedLog() {
    resetLogSink();
}

std::vector<std::string> CapturedLog::lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

int CapturedLog::count(const std::string& text) const {
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const std::string& line : m_lines) {
        // A line counts once, however often it holds the text.
        n += line.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

}  // namespace orvo::test
