// The engine's desktop endpoint: made once on request, taken down by
// Terminate, and the delayed system-environment log. Each engine life runs
// in a child process of its own.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "MediaEngineEndpointChild.h"

namespace {

using zor::test::EngineChildHome;

TEST(MediaEngineEndpointTest, OneEndpointPerLifeAndTerminateFromAnotherThreadTakesItDown) {
    EngineChildHome child;
    const zor::test::ToolResult first = child.Run("endpoint", "Orvo");
    ASSERT_EQ(first.status, 0) << first.output;
    // Both requests give the same endpoint; handler and certificate made;
    // after Terminate on another thread: endpoint, handler and codec kit
    // gone, and the early Terminate kept the environment log from running.
    EXPECT_EQ(first.output,
              "endpoint 1 1 handler 1 mode 0 generated 1\n"
              "terminated 1 0 0 0 0 sysenv 0 quick 1\n");
    // The next life reads the stored identity and generates nothing.
    EXPECT_EQ(child.Run("endpoint", "Orvo").output,
              "endpoint 1 1 handler 1 mode 0 generated 0\n"
              "terminated 1 0 0 0 0 sysenv 0 quick 1\n");
    EXPECT_TRUE(zor::test::RunTool("flock -n " + zor::test::ShellQuote(child.Profile("Profile.lck")) +
                                   " true")
                    .status == 0);
}

TEST(MediaEngineEndpointTest, EachLifeAfterTerminateMakesItsOwnEndpoint) {
    EngineChildHome child;
    // The first endpoint is gone before the second is made.
    EXPECT_EQ(child.Run("endpoint-cycle", "Orvo").output, "cycle 2 1\n");
}

TEST(MediaEngineEndpointTest, BeforeInitializeThereIsNoEndpointAndNoHandler) {
    EngineChildHome child;
    EXPECT_EQ(child.Run("endpoint-early", "Orvo").output, "early 0 handler 0\n");
}

TEST(MediaEngineEndpointTest, TheEndpointGetsTheModeConstraint) {
    for (const char* mode : {"1", "2"}) {
        EngineChildHome child;
        const std::string output =
            child.Run("endpoint", "Orvo", std::string("MEDIAENGINE_CHILD_MODE=") + mode).output;
        EXPECT_EQ(output.substr(0, output.find('\n')),
                  std::string("endpoint 1 1 handler 1 mode ") + mode + " generated 1")
            << mode;
    }
}

// The calls' sound devices are the platform's while an engine runs, unless
// the process installed its own, which the engine leaves in place.
TEST(MediaEngineEndpointTest, AnEngineInstallsThePlatformsSoundDevicesUnlessTheProcessHasItsOwn) {
    EngineChildHome child;
    const zor::test::ToolResult result = child.Run("sound", "Orvo");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "sound none platform none own own own\n");
}

TEST(MediaEngineEndpointTest, SystemEnvironmentIsLoggedTenSecondsAfterTheEndpoint) {
    // On a simulated clock: nothing after 9 s, the log after 10 s.
    EngineChildHome child;
    EXPECT_EQ(child.Run("sysenv", "Orvo").output, "before 0\nafter 1\n");
}

TEST(MediaEngineEndpointTest, DestructionGivesBackThreadsAndSocketsAndListensNowhere) {
    EngineChildHome child;
    const zor::test::ToolResult result = child.Run("endpoint-counts", "Orvo");
    ASSERT_EQ(result.status, 0) << result.output;
    std::istringstream counts(result.output);
    std::string word;
    int tasksBefore = 0, tasksDuring = 0, tasksAfter = 0, socketsBefore = 0, socketsAfter = 0;
    int ours = -1;
    counts >> word >> tasksBefore >> tasksDuring >> tasksAfter >> socketsBefore >> socketsAfter;
    ASSERT_EQ(word, "counts") << result.output;
    counts >> word >> ours;
    ASSERT_EQ(word, "ours") << result.output;
    EXPECT_GT(tasksDuring, tasksBefore) << result.output;
    EXPECT_EQ(tasksAfter, tasksBefore) << result.output;
    EXPECT_EQ(socketsAfter, socketsBefore) << result.output;
    EXPECT_EQ(ours, 0) << result.output;  // ss lists no socket of the process after destruction
}

}  // namespace
