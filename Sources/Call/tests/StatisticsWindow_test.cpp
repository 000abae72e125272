/*
 * Drives the statistics coordinator and its two tables with a manual clock and a fake provider
 * that counts how often it is asked for the current call. A test changes the provider's call,
 * advances the clock or shows the window, then reads the cells back as text. The tables follow a
 * change only at a refresh, so the read count tells a refresh from a call that did nothing. The
 * timer's rules come first, then the cells' layout and texts, and last a clock that runs on after
 * the coordinator is gone.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableWidget>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>

#include "Call/StatisticsCoordinator.h"
#include "Call/tests/support/CallStatisticsFakes.h"
#include "Core/Base/AppClock.h"
#include "EnglishCatalog.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;
using test::FakeCallInfo;
using test::FakeCallRecord;
using test::FakeStream;

// Stands for whatever call is current at the moment of asking; a null info means that there is
// none. The counter is mutable because the interface asks through a const method.
class Provider final : public StatisticsCallInfoProvider {
public:
    std::shared_ptr<ZVMECallInfo> currentCallInfo() const override {
        ++reads;
        return info;
    }
    std::shared_ptr<FakeCallInfo> info;
    mutable int reads = 0;
};

FakeCallRecord record(double audioRate) {
    FakeCallRecord r;
    r.localURL = "sip:alice@192.0.2.1:5060";
    FakeStream audio;
    audio.mediaType = "audio";
    audio.receiving.codec = "opus";
    audio.receiving.payloadDataRate = audioRate;
    // The largest 64-bit count, 18446744073709551615: a signed integer or a double on the way to
    // the cell would show another number.
    audio.totalReceiving.lostPackets = std::numeric_limits<std::uint64_t>::max();
    r.streams = {audio};
    return r;
}

QString cell(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

class StatisticsWindowTest : public ::testing::Test {
protected:
    // The window is not shown here, so each test decides when the first refresh happens.
    StatisticsWindowTest() {
        provider_->info = std::make_shared<FakeCallInfo>(record(64));
        coordinator_.setClock(&clock_);
        coordinator_.setCallInfoProvider(provider_);
    }
    QTableWidget* stat() const { return coordinator_.window()->statTableView(); }
    QTableWidget* info() const { return coordinator_.window()->infoTableView(); }
    // The audio column of the received-rate row.
    QString audioRate() const { return cell(stat(), 0, 1); }
    // Replaces the record inside the same call object, as a running call's figures change. It
    // needs a current call, since it dereferences info.
    void setAudioRate(double rate) { provider_->info->record() = record(rate); }

    // Declaration order matters: the catalog and the clock are built before the coordinator and
    // outlive it, and the coordinator keeps the clock's address.
    const test::EnglishCatalog english_;
    ManualAppClock clock_;
    std::shared_ptr<Provider> provider_ = std::make_shared<Provider>();
    StatisticsCoordinator coordinator_;
};

TEST_F(StatisticsWindowTest, OpensFilledAndRefreshesTenTimesASecond) {
    coordinator_.showWindow();
    ASSERT_EQ(stat()->rowCount(), 10);
    ASSERT_EQ(info()->rowCount(), 13);
    EXPECT_EQ(audioRate(), "64.00");
    setAudioRate(128);
    clock_.advance(99ms);
    // At 99 ms the old figure must still stand; the one millisecond that follows completes the 100
    // ms period.
    EXPECT_EQ(audioRate(), "64.00");
    clock_.advance(1ms);
    EXPECT_EQ(audioRate(), "128.00");
    const int reads = provider_->reads;
    // A single long advance has to run each refresh that falls due within it: 1000 ms / 100 ms =
    // 10 reads.
    clock_.advance(1000ms);
    EXPECT_EQ(provider_->reads, reads + 10);
}

TEST_F(StatisticsWindowTest, ClosingStopsAndReopeningRefreshesAtOnce) {
    coordinator_.showWindow();
    coordinator_.hideWindow();
    EXPECT_FALSE(coordinator_.window()->isVisible());
    const int reads = provider_->reads;
    setAudioRate(256);
    clock_.advance(1000ms);
    // Hiding stops the reads but does not clear the tables, so the cell keeps 64.00 although the
    // record already says 256.
    EXPECT_EQ(provider_->reads, reads);
    EXPECT_EQ(audioRate(), "64.00");
    coordinator_.showWindow();
    EXPECT_EQ(audioRate(), "256.00");
    const int reopened = provider_->reads;
    clock_.advance(100ms);
    // Exactly one more read: two would mean that the timer from before the closing was running
    // beside the new one.
    EXPECT_EQ(provider_->reads, reopened + 1);
}

TEST_F(StatisticsWindowTest, ShowingAVisibleWindowNeitherRefreshesNorAddsATimer) {
    coordinator_.showWindow();
    const int reads = provider_->reads;
    coordinator_.showWindow();
    EXPECT_EQ(provider_->reads, reads);
    clock_.advance(100ms);
    // A second timer would show up here as two reads within one period.
    EXPECT_EQ(provider_->reads, reads + 1);
}

TEST_F(StatisticsWindowTest, EndedCallEmptiesBothTablesWithinATick) {
    coordinator_.showWindow();
    // Only the call goes; the window stays open and its timer keeps asking, which is how the next
    // call is picked up without showing the window again.
    provider_->info = nullptr;
    clock_.advance(100ms);
    EXPECT_EQ(stat()->rowCount(), 0);
    EXPECT_EQ(info()->rowCount(), 0);
    provider_->info = std::make_shared<FakeCallInfo>(record(32));
    clock_.advance(100ms);
    EXPECT_EQ(audioRate(), "32.00");
}

TEST_F(StatisticsWindowTest, CellsFollowTheirColumns) {
    coordinator_.showWindow();
    struct Cell {
        const QTableWidget* table;
        int row;
        int column;
        const char* identifier;
        const char* text;
        Qt::Alignment alignment;
    };
    const Cell cells[] = {
        {stat(), 0, 0, "statistics_cell", "Average Data Received (kb/s)", Qt::AlignLeft},
        {stat(), 0, 1, "audio_cell", "64.00", Qt::AlignHCenter},
        {stat(), 0, 2, "video_cell", "0.00", Qt::AlignHCenter},
        {stat(), 0, 3, "data_cell", "0.00", Qt::AlignHCenter},
        {stat(), 0, 4, "total_cell", "64.00", Qt::AlignHCenter},
        {stat(), 4, 1, "audio_cell", "18446744073709551615", Qt::AlignHCenter},
        {stat(), 4, 4, "total_cell", "18446744073709551615", Qt::AlignHCenter},
        {info(), 8, 0, "item_cell", "Audio Codec", Qt::AlignLeft},
        {info(), 8, 1, "received_cell", "opus", Qt::AlignRight},
        {info(), 6, 2, "sent_cell", "alice@192.0.2.1", Qt::AlignRight},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.text);
        // The column's identifier is kept in the header item under Qt::UserRole, apart from the
        // visible header text.
        EXPECT_EQ(c.table->horizontalHeaderItem(c.column)->data(Qt::UserRole).toString(),
                  c.identifier);
        ASSERT_NE(c.table->item(c.row, c.column), nullptr);
        EXPECT_EQ(c.table->item(c.row, c.column)->text(), c.text);
        // The mask drops the vertical alignment bits, so only the horizontal part is compared.
        EXPECT_EQ(Qt::Alignment(c.table->item(c.row, c.column)->textAlignment()) &
                      Qt::AlignHorizontal_Mask,
                  c.alignment);
    }
}

TEST_F(StatisticsWindowTest, TextsAreEnglish) {
    ASSERT_TRUE(english_.installed());
    coordinator_.showWindow();
    StatisticsWindow* window = coordinator_.window();
    EXPECT_EQ(window->windowTitle(), "Statistics");
    EXPECT_EQ(stat()->accessibleName(), "Statistic");
    EXPECT_EQ(info()->accessibleName(), "Items");
    QStringList headers;
    // The statistics table's five headers come first and the item table's three after them, which
    // gives the order of the joined text.
    for (const QTableWidget* table : {stat(), info()}) {
        for (int c = 0; c < table->columnCount(); ++c) {
            headers << table->horizontalHeaderItem(c)->text();
        }
    }
    EXPECT_EQ(headers.join(u','), "Statistic,Audio,Video,Data,Total,Items,Received,Sent");
}

TEST(StatisticsWindowLifetime, TimerOutlivingTheWindowDoesNothing) {
    ManualAppClock clock;
    auto provider = std::make_shared<Provider>();
    {
        // The inner scope destroys the coordinator with its window still shown and its timer
        // running, while the clock and the provider live on.
        StatisticsCoordinator coordinator;
        coordinator.setClock(&clock);
        coordinator.setCallInfoProvider(provider);
        coordinator.showWindow();
    }
    const int reads = provider->reads;
    // Ten periods pass; a callback left in the clock must neither reach the destroyed coordinator
    // nor ask the provider.
    clock.advance(1000ms);
    EXPECT_EQ(provider->reads, reads);
}

}  // namespace
}  // namespace orvo
