// The process's idle inhibition on a logind mock and a screen saver mock,
// each on a private bus: on and off, once each however often asked.

#include "MediaEngineLib/SystemUi.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "MediaEngineLib/LogindIdle.h"
#include "MockLogind.h"
#include "TestFiles.h"

namespace {

using zor::test::MockLogind;
using zor::test::MockScreenSaver;

class SystemUiRealPeer : public ::testing::Test {
protected:
    void SetUp() override { SystemUi::Shutdown(); }
    void TearDown() override { SystemUi::Shutdown(); }
};

TEST_F(SystemUiRealPeer, RepeatedRequestsTakeAndReleaseOneLockAndOneCookie) {
    MockLogind logind;
    MockScreenSaver screenSaver;
    if (!logind.Problem().empty() || !screenSaver.Problem().empty()) {
        GTEST_SKIP() << logind.Problem() << screenSaver.Problem();
    }
    SystemUi* ui = SystemUi::Instance();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(SystemUi::Instance(), ui);

    // Releasing before anything was taken does nothing.
    ui->UninhibitIdle();
    EXPECT_FALSE(ui->IsIdleInhibited());
    EXPECT_EQ(screenSaver.CallCount("UnInhibit"), 0) << screenSaver.Calls();

    ui->InhibitIdle();
    ui->InhibitIdle();
    EXPECT_TRUE(ui->IsIdleInhibited());
    ASSERT_TRUE(logind.WaitForInhibitor("Velmora", true)) << logind.Inhibitors();
    EXPECT_EQ(zor::test::CountOf(logind.Inhibitors(), "('idle', 'Velmora'"), 1u)
        << logind.Inhibitors();
    ASSERT_TRUE(screenSaver.WaitForCalls("Inhibit", 1)) << screenSaver.Calls();
    EXPECT_NE(screenSaver.Calls().find("'Velmora'"), std::string::npos) << screenSaver.Calls();
    const auto* idle = dynamic_cast<const LogindIdle*>(ui->GetIdle().get());
    ASSERT_NE(idle, nullptr);
    EXPECT_TRUE(idle->IsHoldingScreenSaver());

    ui->UninhibitIdle();
    ui->UninhibitIdle();
    EXPECT_FALSE(ui->IsIdleInhibited());
    EXPECT_TRUE(logind.WaitForInhibitor("Velmora", false)) << logind.Inhibitors();
    ASSERT_TRUE(screenSaver.WaitForCalls("UnInhibit", 1)) << screenSaver.Calls();
    EXPECT_NE(screenSaver.Calls().find("uint32 " + std::to_string(MockScreenSaver::kCookie)),
              std::string::npos)
        << screenSaver.Calls();
    EXPECT_EQ(screenSaver.CallCount("Inhibit"), 1) << screenSaver.Calls();
    EXPECT_FALSE(idle->IsHoldingScreenSaver());

    // Shutting down while inhibited lets both go.
    ui->InhibitIdle();
    ASSERT_TRUE(screenSaver.WaitForCalls("Inhibit", 2)) << screenSaver.Calls();
    SystemUi::Shutdown();
    EXPECT_TRUE(logind.WaitForInhibitor("Velmora", false)) << logind.Inhibitors();
    EXPECT_TRUE(screenSaver.WaitForCalls("UnInhibit", 2)) << screenSaver.Calls();
}

TEST_F(SystemUiRealPeer, WithoutAScreenSaverOnTheSessionBusTheLogindLockStillHolds) {
    MockLogind logind;
    if (!logind.Problem().empty()) {
        GTEST_SKIP() << logind.Problem();
    }
    struct Case {
        const char* name;
        bool bus;
    };
    for (const Case& c : {Case{"no session bus", false}, Case{"a bus without the service", true}}) {
        SCOPED_TRACE(c.name);
        zor::test::TempDir dir;
        std::string address = "unix:path=" + dir.Path() + "/none";
        int busPid = 0;
        if (c.bus) {
            const auto bus =
                zor::test::RunTool("dbus-daemon --session --fork --print-address=1 --print-pid=1", 20);
            const auto newline = bus.output.find('\n');
            ASSERT_NE(newline, std::string::npos) << bus.output;
            address = bus.output.substr(0, newline);
            busPid = std::atoi(bus.output.c_str() + newline + 1);
        }
        {
            zor::test::ScopedSessionBus session(address);
            SystemUi* ui = SystemUi::Instance();
            ui->InhibitIdle();
            ASSERT_TRUE(logind.WaitForInhibitor("Velmora", true)) << logind.Inhibitors();
            const auto* idle = dynamic_cast<const LogindIdle*>(ui->GetIdle().get());
            ASSERT_NE(idle, nullptr);
            EXPECT_FALSE(idle->IsHoldingScreenSaver());
            ui->UninhibitIdle();
            EXPECT_TRUE(logind.WaitForInhibitor("Velmora", false)) << logind.Inhibitors();
        }
        if (busPid > 0) {
            kill(busPid, SIGTERM);
        }
    }
}

// Threads asking for the instance at once get one.
TEST(SystemUi, ConcurrentFirstCallsMakeOneInstance) {
    SystemUi::Shutdown();
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<SystemUi*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            seen[i] = SystemUi::Instance();
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (SystemUi* ui : seen) {
        EXPECT_EQ(ui, seen[0]);
    }
    EXPECT_NE(seen[0], nullptr);
    EXPECT_FALSE(seen[0]->IsIdleInhibited());
    SystemUi::Shutdown();
}

}  // namespace
