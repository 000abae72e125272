// The presentation manager's window check against a real X server: a shared
// window that closes during a hold ends the outgoing presentation on resume.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CallFakes.h"
#include "PeerProcess.h"
#include "TestFiles.h"
#include "XvfbServer.h"
#include "endpoint/DesktopPresentationManager.h"
#include "zor/medialib/X11ScreenCaptureFilter.h"

namespace {

using endpoint::DesktopPresentationManager;
using zor::mediaengine::test::FakeEndpointCall;
using zor::mediaengine::test::FakeMediaControls;

class DesktopPresentationManagerRealPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = std::make_unique<zor::platform::test::XvfbServer>("800x600x24");
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        if (s_server->Display().empty()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        if (const char* d = std::getenv("DISPLAY")) {
            m_savedDisplay = d;
            m_hadDisplay = true;
        }
        ::setenv("DISPLAY", s_server->Display().c_str(), 1);
    }
    void TearDown() override {
        if (m_hadDisplay) {
            ::setenv("DISPLAY", m_savedDisplay.c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }

    std::string Tool(const std::string& command) {
        auto r = zor::test::RunTool("env DISPLAY=" + s_server->Display() + " " + command, 20);
        EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
        return r.output;
    }

    unsigned long Window(const std::string& title) {
        m_windows.push_back(std::make_unique<zor::sip::test::PeerProcess>(
            std::vector<std::string>{"env", "DISPLAY=" + s_server->Display(), "xlogo", "-title",
                                     title, "-geometry", "200x150+10+10"},
            120, "", ""));
        const std::string out =
            Tool("xdotool search --sync --onlyvisible --name '^" + title + "$'");
        const unsigned long id = std::strtoul(out.c_str(), nullptr, 10);
        EXPECT_NE(id, 0u) << out;
        return id;
    }

    static std::unique_ptr<zor::platform::test::XvfbServer> s_server;
    std::vector<std::unique_ptr<zor::sip::test::PeerProcess>> m_windows;
    std::string m_savedDisplay;
    bool m_hadDisplay = false;
};

std::unique_ptr<zor::platform::test::XvfbServer> DesktopPresentationManagerRealPeer::s_server;

TEST_F(DesktopPresentationManagerRealPeer, WindowClosedDuringHoldEndsThePresentation) {
    const unsigned long window = Window("SharedDocument");
    ASSERT_NE(window, 0u);
    FakeEndpointCall call{zor::sip::ESTABLISHED};
    FakeMediaControls controls;
    DesktopPresentationManager manager(&call, &controls);
    ASSERT_TRUE(manager.StartWindowPresentation(long(window)));
    manager.SetOutgoingPresentationState(KDPS_ACTIVE, KDPR_Success);
    call.presentationChanges.clear();

    manager.onPrepareActiveState();  // the window is there
    EXPECT_TRUE(call.presentationChanges.empty());
    EXPECT_EQ(manager.GetOutgoingPresentationState(), KDPS_ACTIVE);

    Tool("xdotool windowclose " + std::to_string(window));
    // The destroy request came from another client: wait, bounded, until the
    // server has carried it out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (zor::screencapturelib::IsValidWindow(window) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(zor::screencapturelib::IsValidWindow(window));
    manager.onPrepareActiveState();
    ASSERT_EQ(call.presentationChanges.size(), 1u);
    EXPECT_EQ(call.presentationChanges[0].state, KDPS_INACTIVE);
    EXPECT_EQ(manager.GetPresentationType(), DesktopPresentationManager::none);
    EXPECT_EQ(manager.GetWindowHandle(), long(window));
}

}  // namespace
