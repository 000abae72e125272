#pragma once

#include <cstdint>
#include <string>

namespace zor::log {

// A log level. Lower numbers are more severe; a threshold T accepts events
// whose level is 1..T. Level 9 means "no threshold of its own".
class Priority {
public:
    enum Level : std::int32_t {
        None = 0,
        Fatal = 1,
        Critical = 2,
        Error = 3,
        Warn = 4,
        Notice = 5,
        Info = 6,
        Debug = 7,
        Trace = 8,
        NotSet = 9,
    };

    constexpr Priority() noexcept = default;
    constexpr Priority(std::int32_t level) noexcept : m_level(level) {}  // NOLINT: implicit
    // Parses a level name without regard to ASCII case; null, empty and
    // unknown names (including "<not set>") give NotSet.
    explicit Priority(const char* name) noexcept;
    explicit Priority(const std::string& name) noexcept : Priority(name.c_str()) {}

    constexpr std::int32_t GetLevel() const noexcept { return m_level; }
    constexpr operator std::int32_t() const noexcept { return m_level; }  // NOLINT: implicit
    constexpr bool IsSet() const noexcept { return m_level != NotSet; }

    // "none" ... "trace", "<not set>"; "???" outside 0..9.
    const char* GetPriorityName() const noexcept;
    // Syslog severity (RFC 5424 section 6.2.1) of the level.
    int GetSyslogPriority() const noexcept;

private:
    std::int32_t m_level = NotSet;
};

}  // namespace zor::log
