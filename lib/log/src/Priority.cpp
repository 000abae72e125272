/*
 * Turns priority words into levels, and levels back into names and syslog numbers. Both output
 * tables are indexed by level, from 0 to NotSet. A new level therefore needs an entry in each.
 */
#include "zor/log/Priority.h"

namespace zor::log {

namespace {

const char* const kNames[] = {"none",   "fatal", "critical", "error", "warn",
                              "notice", "info",  "debug",    "trace", "<not set>"};
// Syslog has nothing below 7, so trace (8) and not set (9) share debug's 7; none (0) shares
// fatal's 1.
const int kSyslog[] = {1, 1, 2, 3, 4, 5, 6, 7, 7, 7};

struct Word {
    const char* name;
    std::int32_t level;
};

const Word kWords[] = {
    {"none", 0}, {"fatal", 1},   {"alert", 1},  {"emergency", 1}, {"critical", 2}, {"error", 3},
    {"warn", 4}, {"warning", 4}, {"notice", 5}, {"info", 6},      {"debug", 7},    {"trace", 8},
};

// Folds ASCII letters only, whatever the locale.
bool EqualsFolded(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

}  // namespace

// A null, empty or unknown name leaves m_level at its initial value. "<not set>" is not among the
// words, so it takes that path as well.
Priority::Priority(const char* name) noexcept {
    if (name == nullptr || *name == '\0') {
        return;
    }
    for (const Word& w : kWords) {
        if (EqualsFolded(name, w.name)) {
            m_level = w.level;
            return;
        }
    }
}

const char* Priority::GetPriorityName() const noexcept {
    if (m_level < 0 || m_level > NotSet) {
        return "???";
    }
    return kNames[m_level];
}

int Priority::GetSyslogPriority() const noexcept {
    if (m_level < 0 || m_level > NotSet) {
        return 7;
    }
    return kSyslog[m_level];
}

}  // namespace zor::log
