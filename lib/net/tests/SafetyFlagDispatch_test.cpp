#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <functional>
#include <memory>
#include <vector>

#include "DispatcherFixture.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/Timer.h"
#include "zor/net/DeadlineTimer.h"

namespace zor::net {
namespace {

using namespace std::chrono_literals;
using boost::system::error_code;
using zor::base::SafetyFlag;

// The owner of the work: guarded handlers touch its members, so one that ran
// after its destruction is a use of freed memory under ASan.
struct Target {
    explicit Target(std::atomic<int>& counter) : runs(counter) {}
    ~Target() { safety.SetNotAlive(); }

    void Ran() {
        ++ownRuns;
        ++runs;
    }

    std::atomic<int>& runs;
    int ownRuns = 0;
    SafetyFlag safety;
};

struct DispatchCase {
    const char* name;
    // Hands the target's work to the dispatcher, on its thread; what carries
    // the work (timers, sockets) goes to `keep`, which outlives the target.
    std::function<void(IOChannelDispatcher&, Target&, std::vector<std::shared_ptr<void>>& keep)>
        arm;
    std::chrono::milliseconds due;  // clock time until the work is due
    friend void PrintTo(const DispatchCase& c, std::ostream* out) { *out << c.name; }
};

class SafetyFlagDispatchTest : public test::DispatcherFixture,
                               public ::testing::WithParamInterface<DispatchCase> {
protected:
    void TearDown() override {
        m_dispatcher->SyncCall([&] { m_keep.clear(); });
    }

    // Arms the case on the dispatcher's thread; with `destroy`, the target
    // goes there in the same turn, its work still pending.
    void Arm(std::unique_ptr<Target>& target, bool destroy) {
        m_dispatcher->SyncCall([&] {
            GetParam().arm(*m_dispatcher, *target, m_keep);
            if (destroy) {
                target.reset();
            }
        });
    }

    std::atomic<int> m_runs{0};
    std::vector<std::shared_ptr<void>> m_keep;
};

TEST_P(SafetyFlagDispatchTest, WorkRunsForALiveOwnerAndNotAfterItsDestruction) {
    auto target = std::make_unique<Target>(m_runs);
    Arm(target, false);
    Advance(GetParam().due);
    EXPECT_EQ(m_runs.load(), 1);
    EXPECT_EQ(target->ownRuns, 1);

    Arm(target, true);
    Advance(GetParam().due);
    Advance(1s);
    EXPECT_EQ(m_runs.load(), 1);
}

const DispatchCase kCases[] = {
    {"asio_post",
     [](IOChannelDispatcher& d, Target& t, auto&) {
         boost::asio::post(d, t.safety.Guard([&t] { t.Ran(); }));
     },
     0ms},
    {"dispatcher_post",
     [](IOChannelDispatcher& d, Target& t, auto&) { d.Post(t.safety.Guard([&t] { t.Ran(); })); },
     0ms},
    {"deadline_timer_wait",
     [](IOChannelDispatcher& d, Target& t, auto& keep) {
         auto timer = std::make_shared<DeadlineTimer>(d);
         timer->expires_after(20ms);
         timer->async_wait(t.safety.Guard([&t](const error_code& error) {
             EXPECT_FALSE(error);
             t.Ran();
         }));
         keep.push_back(timer);
     },
     20ms},
    {"engine_timer",
     [](IOChannelDispatcher& d, Target& t, auto& keep) {
         auto callback = t.safety.Guard([&t] { t.Ran(); });
         auto timer =
             std::make_shared<base::function_timer<decltype(callback)>>(d, std::move(callback));
         timer->Start(30);
         keep.push_back(timer);
     },
     30ms},
    {"async_write_completion",
     [](IOChannelDispatcher& d, Target& t, auto& keep) {
         // A write into an empty socket buffer completes on the next turn.
         using socket = boost::asio::local::stream_protocol::socket;
         auto pair = std::make_shared<std::pair<socket, socket>>(socket(d), socket(d));
         boost::asio::local::connect_pair(pair->first, pair->second);
         static const char kBytes[] = "ping";
         boost::asio::async_write(pair->first, boost::asio::buffer(kBytes, 4),
                                  t.safety.Guard([&t](const error_code& error, std::size_t bytes) {
                                      EXPECT_FALSE(error);
                                      EXPECT_EQ(bytes, 4u);
                                      t.Ran();
                                  }));
         keep.push_back(pair);
     },
     0ms},
};

INSTANTIATE_TEST_SUITE_P(Carriers, SafetyFlagDispatchTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::net
