#pragma once

// A suite on one private X server (Xvfb, 800x600x24) that lives as long as
// the suite: each test runs with DISPLAY naming it and xlogo windows to open
// on it, and is skipped where the server did not start. `Base`, the suite's
// own fixture, is set up once the display is named and torn down before the
// windows close.

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "ScopedDisplay.h"
#include "XlogoWindows.h"
#include "XvfbServer.h"

namespace zor::mediaengine::test {

template <class Base = ::testing::Test>
class XlogoDesktopTest : public Base {
protected:
    static void SetUpTestSuite() {
        s_server = std::make_unique<zor::platform::test::XvfbServer>("800x600x24");
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        if (s_server->Display().empty()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        m_display.emplace(s_server->Display());
        m_windows.emplace(s_server->Display());
        Base::SetUp();
    }
    void TearDown() override {
        Base::TearDown();
        m_windows.reset();
        m_display.reset();
    }

    static inline std::unique_ptr<zor::platform::test::XvfbServer> s_server;
    std::optional<ScopedDisplay> m_display;
    std::optional<XlogoWindows> m_windows;
};

}  // namespace zor::mediaengine::test
