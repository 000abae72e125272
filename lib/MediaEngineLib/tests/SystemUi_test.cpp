// The process's idle inhibition on a logind mock and a screen saver mock,
// each on a private bus: on and off, once each however often asked.

#include "MediaEngineLib/SystemUi.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MediaEngineLib/LogindIdle.h"
#include "MockLogind.h"
#include "TestFiles.h"

namespace {

using zor::test::MockLogind;
using zor::test::MockScreenSaver;
using namespace std::chrono_literals;

// Runs `work` on a thread of its own; true when it returned before `pending`
// went by (the thread is joined either way, after `resume`).
class Caller {
public:
    // The future is taken before the task moves into the thread, as a moved-from task has no state
    // to give one. An exception thrown by the work is stored in the future instead of ending the
    // process.
    explicit Caller(std::function<void()> work) {
        std::packaged_task<void()> task(std::move(work));
        m_done = task.get_future();
        m_thread = std::thread(std::move(task));
    }
    // Blocks until the work is done, so a test that stopped a service must resume it before the
    // Caller leaves its scope.
    ~Caller() { m_thread.join(); }
    // A false result does not cancel the work; it goes on running in its thread.
    bool Returned(std::chrono::seconds pending) const {
        return m_done.wait_for(pending) == std::future_status::ready;
    }

private:
    std::future<void> m_done;
    std::thread m_thread;
};

// The screen saver methods in `calls`, in the order called.
std::string Methods(const std::string& calls) {
    std::string methods;
    // Each "', " marks the end of a quoted word, and the search back from there finds its opening
    // quote. In "('Inhibit', 'x')" the closing quote is at 9 and the opening one at 1, so the name
    // is the 7 characters from 2. Other quoted words are passed over.
    for (auto at = calls.find("', "); at != std::string::npos; at = calls.find("', ", at + 1)) {
        const auto start = calls.rfind('\'', at - 1);
        const std::string name = calls.substr(start + 1, at - start - 1);
        if (name == "Inhibit" || name == "UnInhibit") {
            methods += (methods.empty() ? "" : " ") + name;
        }
    }
    return methods;
}

// Polls (bounded) until logind lists `count` idle locks of ours.
bool WaitForLocks(const MockLogind& logind, int count) {
    // 400 rounds of 50 ms give about 20 seconds before giving up.
    for (int i = 0; i < 400; ++i) {
        // The count must match exactly, so a call with 0 waits for the locks to go away.
        if (static_cast<int>(zor::test::CountOf(logind.Inhibitors(), "('idle', 'Velmora'")) ==
            count) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Polls (bounded) until the inhibitor's worker thread waits in poll, as a
// bus call does for its answer.
bool WaitForBusCall() {
    for (int i = 0; i < 400; ++i) {
        // Each thread of this process has a directory here. Its comm file holds the thread's name,
        // and its syscall file starts with the number of the system call the thread is blocked in.
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            long number = -1;
            // For a thread that is running, the file holds a word instead of a number. The read
            // then fails and the value matches neither poll call.
            std::ifstream(task.path() / "syscall") >> number;
            if (name == "idle-inhibit" && (number == SYS_ppoll || number == SYS_poll)) {
                return true;
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The instance is shared by the whole process, so each test starts and ends with a shutdown to
// keep its state from reaching the next one.
class SystemUiRealPeer : public ::testing::Test {
protected:
    void SetUp() override { SystemUi::Shutdown(); }
    void TearDown() override { SystemUi::Shutdown(); }
};

TEST_F(SystemUiRealPeer, RepeatedRequestsTakeAndReleaseOneLockAndOneCookie) {
    MockLogind logind;
    MockScreenSaver screenSaver;
    // A mock that could not start on this machine skips the test instead of failing it.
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

    // The second request must add nothing: one lock and one Inhibit call are expected below.
    ui->InhibitIdle();
    ui->InhibitIdle();
    EXPECT_TRUE(ui->IsIdleInhibited());
    // The lock is taken in the background, so the test waits for it before counting.
    ASSERT_TRUE(logind.WaitForInhibitor("Velmora", true)) << logind.Inhibitors();
    EXPECT_EQ(zor::test::CountOf(logind.Inhibitors(), "('idle', 'Velmora'"), 1u)
        << logind.Inhibitors();
    ASSERT_TRUE(screenSaver.WaitForCalls("Inhibit", 1)) << screenSaver.Calls();
    EXPECT_NE(screenSaver.Calls().find("'Velmora'"), std::string::npos) << screenSaver.Calls();
    // The mock may have recorded the call before its answer was handled here, so the holding flag
    // is read only once the request is fully applied.
    ASSERT_TRUE(ui->WaitUntilApplied());
    // A borrowed pointer, used again after the release below; it relies on the instance keeping
    // the same object until Shutdown.
    const auto* idle = dynamic_cast<const LogindIdle*>(ui->GetIdle().get());
    ASSERT_NE(idle, nullptr);
    EXPECT_TRUE(idle->IsHoldingScreenSaver());

    ui->UninhibitIdle();
    ui->UninhibitIdle();
    EXPECT_FALSE(ui->IsIdleInhibited());
    EXPECT_TRUE(logind.WaitForInhibitor("Velmora", false)) << logind.Inhibitors();
    ASSERT_TRUE(screenSaver.WaitForCalls("UnInhibit", 1)) << screenSaver.Calls();
    // The release must hand back the cookie that the mock gave out for the take.
    EXPECT_NE(screenSaver.Calls().find("uint32 " + std::to_string(MockScreenSaver::kCookie)),
              std::string::npos)
        << screenSaver.Calls();
    EXPECT_EQ(screenSaver.CallCount("Inhibit"), 1) << screenSaver.Calls();
    ASSERT_TRUE(ui->WaitUntilApplied());
    EXPECT_FALSE(idle->IsHoldingScreenSaver());

    // Shutting down while inhibited lets both go.
    ui->InhibitIdle();
    // The mock counts calls from its start, so this second take makes the total 2, as does the
    // release below.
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
        // Nothing listens at this path in a new directory, so connecting to it fails.
        std::string address = "unix:path=" + dir.Path() + "/none";
        // Declared outside the inner block so that the private bus outlives the session setting
        // that points to it.
        std::optional<zor::test::PrivateBus> bus;
        if (c.bus) {
            bus.emplace();
            ASSERT_FALSE(bus->Address().empty()) << bus->Problem();
            address = bus->Address();
        }
        {
            zor::test::ScopedSessionBus session(address);
            // No shutdown comes between the two cases, so the second one reuses the instance that
            // the first one released.
            SystemUi* ui = SystemUi::Instance();
            ui->InhibitIdle();
            ASSERT_TRUE(logind.WaitForInhibitor("Velmora", true)) << logind.Inhibitors();
            // Without this wait, the false below could just mean that the screen saver had not
            // been tried yet.
            ASSERT_TRUE(ui->WaitUntilApplied());
            const auto* idle = dynamic_cast<const LogindIdle*>(ui->GetIdle().get());
            ASSERT_NE(idle, nullptr);
            EXPECT_FALSE(idle->IsHoldingScreenSaver());
            ui->UninhibitIdle();
            EXPECT_TRUE(logind.WaitForInhibitor("Velmora", false)) << logind.Inhibitors();
        }
    }
}

// A service that does not answer (its process stopped) holds no caller:
// requests return while it is stopped, the switch answers what was asked,
// and once it answers again it sees the take and the release in order.
TEST_F(SystemUiRealPeer, AServiceThatDoesNotAnswerHoldsNoCaller) {
    MockLogind logind;
    MockScreenSaver screenSaver;
    if (!logind.Problem().empty() || !screenSaver.Problem().empty()) {
        GTEST_SKIP() << logind.Problem() << screenSaver.Problem();
    }
    struct Case {
        const char* name;
        bool logindStopped;
    };
    for (const Case& c : {Case{"logind", true}, Case{"screen saver", false}}) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new instance and an empty call list, so the counts of 2 and the
        // order checked below belong to this case alone.
        SystemUi::Shutdown();
        ASSERT_TRUE(screenSaver.ClearCalls());
        // Stops or resumes the service this case is about; the other one keeps answering.
        const auto pause = [&](bool paused) {
            c.logindStopped ? logind.Pause(paused) : screenSaver.Pause(paused);
        };
        SystemUi* ui = SystemUi::Instance();

        // Take, release, take.
        pause(true);
        {
            // The requests run on another thread, so a blocked request shows up as a failed
            // expectation and not as a hung test.
            Caller caller([ui] {
                ui->InhibitIdle();
                ui->UninhibitIdle();
                ui->InhibitIdle();
            });
            const bool returned = caller.Returned(20s);
            EXPECT_TRUE(returned) << "the caller waited for the stopped service";
            // If the caller is still stuck, its last request may not have been made, so the switch
            // is not worth asking.
            if (returned) {
                EXPECT_TRUE(ui->IsIdleInhibited());
            }
            // Has to come before the block ends: the Caller's destructor joins, and a blocked
            // request could need the service to finish.
            pause(false);
        }
        EXPECT_TRUE(ui->IsIdleInhibited());
        // Requests made during the stop are not merged into the last one: both takes reach the
        // screen saver, while logind ends up with a single lock.
        ASSERT_TRUE(screenSaver.WaitForCalls("Inhibit", 2)) << screenSaver.Calls();
        EXPECT_TRUE(WaitForLocks(logind, 1)) << logind.Inhibitors();

        // Release.
        pause(true);
        {
            Caller caller([ui] { ui->UninhibitIdle(); });
            const bool returned = caller.Returned(20s);
            EXPECT_TRUE(returned) << "the caller waited for the stopped service";
            if (returned) {
                EXPECT_FALSE(ui->IsIdleInhibited());
            }
            pause(false);
        }
        EXPECT_TRUE(WaitForLocks(logind, 0)) << logind.Inhibitors();
        ASSERT_TRUE(screenSaver.WaitForCalls("UnInhibit", 2)) << screenSaver.Calls();
        const std::string calls = screenSaver.Calls();
        // Compares the whole sequence, since the right number of calls in the wrong order could
        // leave the screen saver inhibited.
        EXPECT_EQ(Methods(calls), "Inhibit UnInhibit Inhibit UnInhibit") << calls;
        EXPECT_EQ(zor::test::CountOf(calls, "uint32 " + std::to_string(MockScreenSaver::kCookie)),
                  2u)
            << calls;

        // A shutdown while a take waits for the service ends within the
        // call's timeout, and the take does not outlive it.
        pause(true);
        {
            Caller request([ui] { ui->InhibitIdle(); });
            EXPECT_TRUE(request.Returned(20s)) << "the caller waited for the stopped service";
        }
        // Makes sure the take is really in progress; a shutdown that came earlier would not meet a
        // waiting call.
        EXPECT_TRUE(WaitForBusCall()) << "no bus call waits";
        {
            Caller shutdown([] { SystemUi::Shutdown(); });
            // The service is still stopped here, so the shutdown has to return without its answer.
            // Only then is the service resumed.
            EXPECT_TRUE(shutdown.Returned(20s)) << "the shutdown waited for the stopped service";
            pause(false);
        }
        // The resumed service may still handle the take that was waiting; no lock may be left from
        // it.
        EXPECT_TRUE(WaitForLocks(logind, 0)) << logind.Inhibitors();
    }
}

// Threads asking for the instance at once get one.
TEST(SystemUi, ConcurrentFirstCallsMakeOneInstance) {
    // Drops any earlier instance, so that the calls below really are the first ones.
    SystemUi::Shutdown();
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<SystemUi*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            // A spinning barrier: no thread goes on until all eight have counted themselves, which
            // brings their calls close together.
            while (ready.load() < kThreads) {
            }
            // Each thread writes its own slot of a vector sized beforehand, and the slots are read
            // after the joins, so no lock is needed.
            seen[i] = SystemUi::Instance();
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (SystemUi* ui : seen) {
        EXPECT_EQ(ui, seen[0]);
    }
    // Eight null pointers would also be equal, so this check is needed as well.
    EXPECT_NE(seen[0], nullptr);
    EXPECT_FALSE(seen[0]->IsIdleInhibited());
    SystemUi::Shutdown();
}

}  // namespace
