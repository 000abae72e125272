#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zor::sip::test {
class PeerProcess;
}

namespace zor::mediaengine::test {

// xlogo windows (black figure on white) on one X display, each run as a peer
// program and ended with the object.
class XlogoWindows {
public:
    explicit XlogoWindows(std::string display);
    ~XlogoWindows();
    XlogoWindows(const XlogoWindows&) = delete;
    XlogoWindows& operator=(const XlogoWindows&) = delete;

    // Opens one titled `title` at an X geometry ("200x150+10+10") and waits,
    // bounded, until it is shown; its window id, 0 when it did not show.
    unsigned long Open(const std::string& title, const std::string& geometry);
    // Runs an X tool (xdotool ...) on the display; its output. A failure is
    // a test failure.
    std::string Tool(const std::string& command);

private:
    std::string m_display;
    std::vector<std::unique_ptr<zor::sip::test::PeerProcess>> m_windows;
};

}  // namespace zor::mediaengine::test
