/*
 * Replaces the log sink on construction and puts the old one back on destruction, so nested
 * captures must end in reverse order. IsEnabled and Write split on the category: a match is
 * recorded here, anything else goes to the replaced sink if there was one. Recording and the copy
 * that Lines returns are guarded by one mutex.
 */
#include "LogSinkCapture.h"

#include <utility>

namespace zor::test {

namespace {

// The names zor::log gives the levels.
const char* LevelName(base::LogLevel level) {
    switch (level) {
        case base::LogLevel::Fatal:
            return "fatal";
        case base::LogLevel::Critical:
            return "critical";
        case base::LogLevel::Error:
            return "error";
        case base::LogLevel::Warn:
            return "warn";
        case base::LogLevel::Notice:
            return "notice";
        case base::LogLevel::Info:
            return "info";
        case base::LogLevel::Debug:
            return "debug";
        case base::LogLevel::Trace:
            return "trace";
    }
    // A value outside the enumerators, which a cast can produce, still gets a printable name.
    return "???";
}

}  // namespace

LogSinkCapture::LogSinkCapture(std::string category)
    : m_category(std::move(category)), m_previous(base::SetLogSink(this)) {}

LogSinkCapture::~LogSinkCapture() {
    base::SetLogSink(m_previous);
}

std::vector<std::string> LogSinkCapture::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool LogSinkCapture::IsEnabled(const char* category, base::LogLevel level) const {
    if (category == m_category) {
        return true;
    }
    return m_previous != nullptr && m_previous->IsEnabled(category, level);
}

void LogSinkCapture::Write(const char* category, base::LogLevel level, std::string_view text) {
    if (category != m_category) {
        if (m_previous != nullptr) {
            m_previous->Write(category, level, text);
        }
        return;
    }
    // Taken only for recording, so the replaced sink's Write runs without this mutex held.
    std::lock_guard lock(m_mutex);
    m_lines.push_back(std::string(LevelName(level)) + ": " + std::string(text));
}

}  // namespace zor::test
