// The statistics window over the call-center controller of a real engine
// called by baresip: empty before the call, the call's audio figures while it
// runs, empty again once it ends.
#include <gtest/gtest.h>

#include <QTableWidget>

#include <chrono>
#include <memory>

#include "App/Bridge/ZVCallCenter.h"
#include "BridgeBaresipFixture.h"
#include "Call/CallCenterController.h"
#include "Call/CallSessionController.h"
#include "Call/StatisticsCoordinator.h"
#include "Core/Base/AppClock.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// A missing item reads as an empty string, so a poll may ask for a cell before the table has any
// rows; such a cell also differs from "n/a" and "0.00", which is why emptiness is tested
// separately below.
QString cell(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// Every row, its cells separated by "|".
std::string rows(const QTableWidget* table) {
    std::string text;
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
            text += cell(table, r, c).toStdString() + "|";
        }
        text += "\n";
    }
    return text;
}

class StatisticsWindowBaresipRealPeer : public test::BridgeBaresipFixture {
protected:
    ManualAppClock clock;
    // The statistics' own, so their ticks move no call-center timer.
    ManualAppClock statisticsClock;
    // Members go in reverse order, so the controller, which was handed a raw pointer to the
    // center, is destroyed before it, and both before the clocks.
    std::unique_ptr<ZVCallCenter> center;
    std::unique_ptr<CallCenterController> controller;
};

TEST_F(StatisticsWindowBaresipRealPeer, FollowsTheCurrentCall) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startPeers("OrvoStatistics"));
    center = std::make_unique<ZVCallCenter>(endpoint, nullptr, clock);
    controller = std::make_unique<CallCenterController>(clock);
    controller->setupWithCallCenter(center.get(), nullptr);
    auto statistics = std::make_unique<StatisticsCoordinator>();
    // Set before the window shows, so that the refreshes run on this manual clock and happen only
    // when the test advances it.
    statistics->setClock(&statisticsClock);
    statistics->setCallCenterController(controller.get());
    statistics->showWindow();
    const QTableWidget* stat = statistics->window()->statTableView();
    const QTableWidget* info = statistics->window()->infoTableView();
    EXPECT_EQ(stat->rowCount(), 0);
    EXPECT_EQ(info->rowCount(), 0);
    const auto tick = [&] { statisticsClock.advance(100ms); };

    ASSERT_TRUE(peer->Dial(ourUri()).ok) << logs();
    ASSERT_TRUE(waitUntil([&] { return controller->isHasIncomingCall(); }, kWaitMs)) << logs();
    controller->acceptIncomingCallWithAudioOnly(true);
    peerEvent("CALL_ESTABLISHED");
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto session = controller->callSessionController();
            return session && session->isCallActive();
        },
        kWaitMs))
        << logs();

    // The audio row's codec and a sent rate once media flows.
    const auto flowing = [&] {
        // Without this advance the tables would stay as they are, however long the poll waits. The
        // codec cell must be neither empty (no item) nor "n/a" (no codec yet).
        tick();
        return info->rowCount() == 13 && !cell(info, 8, 1).isEmpty() &&
               cell(info, 8, 1) != u"n/a" && cell(stat, 1, 1) != u"0.00";
    };
    ASSERT_TRUE(waitUntil(flowing, kWaitMs)) << rows(stat) << rows(info);
    EXPECT_EQ(stat->rowCount(), 10);
    EXPECT_NE(cell(info, 6, 1), "n/a");
    // The address is shown as user@host; the absence of any colon proves that both the scheme and
    // the port were cut off.
    const QString local = cell(info, 6, 2);
    EXPECT_EQ(cell(info, 3, 2), local);
    EXPECT_TRUE(local.contains(u'@') && !local.contains(u':')) << local.toStdString();
    EXPECT_NE(cell(info, 7, 1), "n/a");
    EXPECT_EQ(cell(info, 5, 1), "n/a");
    EXPECT_EQ(cell(info, 0, 1), "0.0");
    // The call was accepted with audio only, so the total column has nothing to add to the audio
    // column.
    EXPECT_EQ(cell(stat, 1, 4), cell(stat, 1, 1));

    ASSERT_TRUE(peer->Hangup().ok) << logs();
    peerEvent("CALL_CLOSED");
    ASSERT_TRUE(waitUntil([&] { return controller->callSessionController() == nullptr; }, kWaitMs));
    // The session is gone by now, but the tables still hold its figures until the next refresh.
    tick();
    EXPECT_EQ(stat->rowCount(), 0);
    EXPECT_EQ(info->rowCount(), 0);

    // Users go before what they use: the statistics hold a raw pointer to the controller, the
    // controller one to the center, and the center stands on the fixture's endpoint.
    statistics.reset();
    controller.reset();
    center.reset();
}

}  // namespace
}  // namespace orvo
