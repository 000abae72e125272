/*
 * Checks that the idle object takes a logind idle lock while inhibiting and lets it go on release
 * or destruction. One test compares against the inhibitor list of a mock logind; the other points
 * the system bus at a missing socket and reads the captured log.
 */
#include "MediaEngineLib/LogindIdle.h"

#include <gtest/gtest.h>

#include <string>

#include "LogCapture.h"
#include "MockLogind.h"
#include "TestFiles.h"

namespace {

using zor::test::MockLogind;

TEST(LogindIdleRealPeer, AnIdleBlockInhibitorIsHeldWhileInhibiting) {
    MockLogind logind;
    // Without a working mock there is nothing to compare with, so the test is skipped with the
    // reason instead of failing.
    if (!logind.Problem().empty()) {
        GTEST_SKIP() << logind.Problem();
    }
    auto idle = CreateSystemIdle();
    ASSERT_TRUE(idle);
    EXPECT_FALSE(idle->inhibited);
    EXPECT_EQ(logind.Inhibitors().find("'Velmora'"), std::string::npos);

    idle->OnInhibit();
    ASSERT_TRUE(logind.WaitForInhibitor("Velmora", true)) << logind.Inhibitors();
    const std::string held = logind.Inhibitors();
    EXPECT_NE(held.find("('idle', 'Velmora'"), std::string::npos) << held;
    EXPECT_NE(held.find("'block'"), std::string::npos) << held;

    idle->OnUninhibit();
    EXPECT_TRUE(logind.WaitForInhibitor("Velmora", false)) << logind.Inhibitors();
    // A second release does nothing.
    idle->OnUninhibit();

    // Destroying an inhibiting object lets go of the lock.
    idle->OnInhibit();
    ASSERT_TRUE(logind.WaitForInhibitor("Velmora", true)) << logind.Inhibitors();
    idle.reset();
    EXPECT_TRUE(logind.WaitForInhibitor("Velmora", false)) << logind.Inhibitors();
}

TEST(LogindIdle, WithoutASystemBusTheFailureIsLogged) {
    zor::test::TempDir dir;
    // The directory is fresh and nothing creates "none" in it, so connecting must fail.
    zor::test::ScopedSystemBus bus("unix:path=" + dir.Path() + "/none");
    zor::net::test::LogCapture log("LogindIdle");
    LogindIdle idle;
    idle.OnInhibit();
    EXPECT_FALSE(idle.IsHoldingLock());
    const auto errors = log.Messages(zor::log::Priority::Error);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 is a prefix test, which leaves the rest of the message free to vary.
    EXPECT_EQ(errors[0].rfind("OnInhibit: idle inhibitor not taken: system bus not available", 0),
              0u)
        << errors[0];
    // Releasing after a failed take must be harmless, as no lock is held.
    idle.OnUninhibit();
}

}  // namespace
