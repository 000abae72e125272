// The presentation manager's window check against a real X server: a shared
// window that closes during a hold ends the outgoing presentation on resume.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "CallFakes.h"
#include "ScopedDisplay.h"
#include "XlogoDesktop.h"
#include "XlogoWindows.h"
#include "XvfbServer.h"
#include "endpoint/DesktopPresentationManager.h"
#include "zor/medialib/X11ScreenCaptureFilter.h"

namespace {

using endpoint::DesktopPresentationManager;
using zor::mediaengine::test::FakeEndpointCall;
using zor::mediaengine::test::FakeMediaControls;

using DesktopPresentationManagerRealPeer = zor::mediaengine::test::XlogoDesktopTest<>;

TEST_F(DesktopPresentationManagerRealPeer, WindowClosedDuringHoldEndsThePresentation) {
    const unsigned long window = m_windows->Open("SharedDocument", "200x150+10+10");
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

    m_windows->Tool("xdotool windowclose " + std::to_string(window));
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
