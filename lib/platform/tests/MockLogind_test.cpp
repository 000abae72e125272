#include "MockLogind.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace {

// This process adopts what its children leave running (it is their
// subreaper) while it lives.
class AdoptOrphans {
public:
    AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

// Whether this process has no child, running or ended and unreaped.
bool NoChildLeft() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// The mocks run their bus and mock processes as children of the test and
// reap them when they go: a pid they signal is never another's, and none
// of their processes outlives them (orphans would be adopted here).
TEST(DbusMocks, TheirProcessesAreChildrenReapedWhenTheyGo) {
    const AdoptOrphans adopt;
    ASSERT_TRUE(NoChildLeft());
    struct Row {
        const char* name;
        std::function<std::string()> run;  // what kept it from starting
    };
    const std::vector<Row> rows = {
        {"bus",
         [] {
             const zor::test::PrivateBus bus;
             return bus.Problem();
         }},
        {"logind",
         [] {
             const zor::test::MockLogind logind;
             return logind.Problem();
         }},
        {"paused logind",
         [] {
             const zor::test::MockLogind logind;
             logind.Pause(true);
             return logind.Problem();
         }},
        {"screen saver",
         [] {
             const zor::test::MockScreenSaver saver;
             return saver.Problem();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string problem = row.run();
        if (!problem.empty()) {
            GTEST_SKIP() << problem;
        }
        EXPECT_TRUE(NoChildLeft());
    }
}

}  // namespace
