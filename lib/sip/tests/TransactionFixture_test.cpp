// The end-of-test check of the transaction fixture catches what a test
// leaves behind.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <functional>
#include <memory>

#include "TransactionFixture.h"
#include "zor/base/Timer.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipRequest.h"

namespace zor::sip::test {
namespace {

using LeftoverCheck = TransactionFixture;

TEST_F(LeftoverCheck, ReportsATransactionStillRunning) {
    OnLoop([&] {
        auto request = std::static_pointer_cast<SipRequest>(Parse(RequestText("OPTIONS")));
        (new SipClientGenericTransaction(request, MakeHop(SipTransportType::UDP), nullptr, nullptr))
            ->Start();
    });
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        ExpectNothingLeft(),
        "client transaction OPTIONS, CSeq 7 still runs at the end of the test");
    OnLoop([&] { EXPECT_TRUE(env->clients.empty()); });
}

TEST_F(LeftoverCheck, ReportsATimerStillArmed) {
    int fired = 0;
    auto timer = OnLoop([&] {
        auto t = std::make_unique<zor::base::function_timer<std::function<void()>>>(
            *m_dispatcher, [&] { ++fired; });
        t->Start(3600 * 1000);
        return t;
    });
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(ExpectNothingLeft(),
                                           "timers still armed at the end of the test");
    EXPECT_EQ(fired, 1);
    OnLoop([&] { timer.reset(); });
}

TEST_F(LeftoverCheck, ReportsHandlersStillQueued) {
    // A handler that keeps posting itself: the loop never drains.
    std::atomic<bool> stop{false};
    std::function<void()> again = [&] {
        if (!stop) {
            boost::asio::post(*m_dispatcher, again);
        }
    };
    OnLoop(again);
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(ExpectNothingLeft(),
                                           "handlers still queued at the end of the test");
    stop = true;
    Settle();
}

}  // namespace
}  // namespace zor::sip::test
