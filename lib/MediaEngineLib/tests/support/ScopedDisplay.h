#pragma once

#include <cstdlib>
#include <string>

namespace zor::mediaengine::test {

// Points DISPLAY at `display` while it lives (unsets it for an empty one) and
// puts back what was there before.
class ScopedDisplay {
public:
    explicit ScopedDisplay(const std::string& display) {
        if (const char* d = std::getenv("DISPLAY")) {
            m_saved = d;
            m_had = true;
        }
        if (display.empty()) {
            ::unsetenv("DISPLAY");
        } else {
            ::setenv("DISPLAY", display.c_str(), 1);
        }
    }
    ~ScopedDisplay() {
        if (m_had) {
            ::setenv("DISPLAY", m_saved.c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }
    ScopedDisplay(const ScopedDisplay&) = delete;
    ScopedDisplay& operator=(const ScopedDisplay&) = delete;

private:
    std::string m_saved;
    bool m_had = false;
};

}  // namespace zor::mediaengine::test
