#pragma once

#include <sys/types.h>

#include <string>

namespace zor::platform::test {

// A private X server (Xvfb) for display tests, started on a free display
// number and stopped with the object. Display() is empty when Xvfb is not
// installed or did not come up within a minute (it says when it is ready,
// so the bound only ends a start that never comes, on a loaded machine too).
class XvfbServer {
public:
    // screen: "WIDTHxHEIGHTxDEPTH", e.g. "1280x1024x24".
    explicit XvfbServer(const std::string& screen);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

}  // namespace zor::platform::test
