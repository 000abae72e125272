// The controls' device list: read on the GUI thread when it changes, handed
// as a copy to the worker that asks. The participants, layouts and loss
// figures are read from a real session over an engine meeting fake.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVCallSession.h"
#include "App/Bridge/ZVConference.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "Call/CallControlsSource.h"
#include "Call/CallSessionController.h"
#include "CallStatisticsFakes.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/NotificationCenter.h"
#include "FakeEngineMeeting.h"

namespace orvo {
namespace {

// Checks what a call controls source reports, each source being built over a device lister passed
// in as a function. The first test changes the devices, posts engine notifications and asks from a
// worker thread. The others wire a fake engine meeting and call through a real session and
// controller, fill the fakes, build a source on that controller and compare participant count,
// layout states and packet loss with a table row. The last test takes the call record, the session
// and the controller away in turn.
TEST(CallControlsSource, WorkerGetsTheListReadOnTheGuiThreadAtItsLastChange) {
    QStringList devices{QStringLiteral("Built-in")};
    int listings = 0;
    int offGuiListings = 0;
    CallControlsSource source(nullptr, nullptr, [&] {
        ++listings;
        if (QThread::currentThread() != qApp->thread()) {
            ++offGuiListings;
        }
        return devices;
    });
    const auto onWorker = [&] {
        QStringList names;
        // The join blocks the GUI thread until the worker has its answer, so a source that passed
        // the question back to the GUI thread would hang here. It also means devices is not
        // changed while a worker runs.
        std::thread([&] { names = source.enumerateAllAvailableDeviceNames(); }).join();
        return names;
    };
    EXPECT_EQ(onWorker(), QStringList{QStringLiteral("Built-in")});
    devices.push_back(QStringLiteral("Headset"));
    // The new headset is not seen yet: no notification was posted, so the worker still gets the
    // one name read earlier.
    EXPECT_EQ(onWorker().size(), 1);
    const struct {
        const char* notification;
    } rows[] = {{ZVEngineDeviceListChangedNotification},
                {ZVEngineDeviceSelectionChangedNotification}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.notification);
        // No events are processed between the post and the worker's question, so the list has to
        // be read again before post returns.
        NotificationCenter::defaultCenter().post(QString::fromLatin1(row.notification));
        EXPECT_EQ(onWorker(), devices);
        // Makes the next row's list differ from the one just read. The first row expects two names
        // and the second three; the name added after the second row is not read.
        devices.push_back(QString::fromLatin1(row.notification));
    }
    // One reading before the first question and one for each of the two notifications. The four
    // questions from workers add none.
    EXPECT_EQ(listings, 3);
    EXPECT_EQ(offGuiListings, 0);
    // Without a session or media controls the controls read as idle.
    EXPECT_FALSE(source.isConferenceActive());
    EXPECT_FALSE(source.isSendingVideo());
    EXPECT_FALSE(source.enableAudioInputLevel());
    EXPECT_EQ(source.audioInputLevel(), -100);
}

// A meeting session as the call screens get it.
struct Meeting {
    // The conference room is attached whatever the flag says, so a row with false differs from a
    // meeting only in what the session calls itself.
    explicit Meeting(bool conference) {
        auto meeting = std::make_shared<ZVConference>(engine);
        meeting->setConferenceZVCall(std::make_shared<ZVCall>(call));
        session = ZVCallSession::create(nullptr, ZVConferenceCallRoom::create(meeting));
        session->setIsConferenceCall(conference);
        controller = std::make_shared<CallSessionController>(session, nullptr, clock);
    }
    // Members are destroyed in reverse order, so this controller pointer and the session are let
    // go before the clock the controller was built with.
    ManualAppClock clock;
    std::shared_ptr<test::FakeEngineConference> engine =
        std::make_shared<test::FakeEngineConference>();
    std::shared_ptr<test::FakeEngineCall> call = std::make_shared<test::FakeEngineCall>();
    ZVCallSessionPtr session;
    std::shared_ptr<CallSessionController> controller;
};

QStringList noDevices() {
    return {};
}

using Names = std::vector<std::string>;

TEST(CallControlsSource, ParticipantsAndLayoutsAreTheMeetingsOwn) {
    // Listed so that the names match the states 1 to 6 as a set. AUTO is among them here, while
    // other rows expect the automatic state without its name being offered.
    const Names allSix{"AUTO", "SINGLE", "TWO_BY_TWO", "ONE_PLUS_FIVE", "ONE_WITH_THREE_BELOW",
                       "GRID"};
    // One recognised name is enough to add the automatic state: PANORAMA and SINGLE give single
    // and auto. Unrecognised names are skipped, and lower-case grid is one of them, so that row
    // ends empty, without even auto.
    const struct {
        const char* name;
        bool conference;
        int people;
        Names layouts;
        QSet<int> states;
    } rows[] = {
        {"grid alone", true, 3, {"GRID"}, {LayoutStateGrid, LayoutStateAuto}},
        {"all six", true, 1, allSix, {1, 2, 3, 4, 5, 6}},
        {"unknown names only", true, 2, {"MOSAIC", "grid", ""}, {}},
        {"one known", true, 2, {"PANORAMA", "SINGLE"}, {LayoutStateSingle, LayoutStateAuto}},
        {"none offered", true, 0, {}, {}},
        {"not a meeting", false, 4, {"GRID"}, {LayoutStateGrid, LayoutStateAuto}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Meeting meeting(row.conference);
        meeting.engine->layouts = row.layouts;
        for (int i = 0; i < row.people; ++i) {
            meeting.engine->join("p" + std::to_string(i), "P" + std::to_string(i), i == 0);
        }
        CallControlsSource source(meeting.controller, nullptr, noDevices);
        // The flag decides the count but not the layouts: in the last row four people have joined
        // and the count is 0, yet GRID still gives its two states.
        EXPECT_EQ(source.participantCount(), row.conference ? row.people : 0);
        EXPECT_EQ(source.availableLayoutStates(), row.states);
    }
}

TEST(CallControlsSource, PacketLossIsTheCallsLastAudioAndVideoStreams) {
    const auto stream = [](const char* type, double received, double sent) {
        test::FakeStream s;
        s.mediaType = type;
        s.receiving.packetLossFraction = received;
        s.sending.packetLossFraction = sent;
        return s;
    };
    // Received and sent audio, received and sent video.
    using Loss = std::array<double, 4>;
    // A later stream of the same type replaces the earlier one, with no sum or maximum: 0.5 and
    // 0.5 followed by 0.02 and 0 gives 0.02 and 0. A data stream at 0.9 leaves all four figures
    // alone.
    const struct {
        const char* name;
        std::vector<test::FakeStream> streams;
        Loss loss;
    } rows[] = {
        {"both",
         {stream("audio", 0.01, 0.02), stream("video", 0.03, 0.1)},
         {0.01, 0.02, 0.03, 0.1}},
        {"audio only", {stream("audio", 0.005, 0)}, {0.005, 0, 0, 0}},
        {"the last audio", {stream("audio", 0.5, 0.5), stream("audio", 0.02, 0)}, {0.02, 0, 0, 0}},
        {"slides left out", {stream("data", 0.9, 0.9), stream("video", 0, 0.04)}, {0, 0, 0, 0.04}},
        {"no streams", {}, {0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Meeting meeting(true);
        test::FakeCallRecord record;
        record.streams = row.streams;
        meeting.call->info = std::make_shared<test::FakeCallInfo>(record);
        const auto loss =
            CallControlsSource(meeting.controller, nullptr, noDevices).packetLostFractionData();
        // A record without streams still gives a sample, made of zeros. The assertion also ends
        // the test before an empty optional could be dereferenced below.
        ASSERT_TRUE(loss.has_value());
        // The inner parentheses keep the macro from splitting the braced list at its commas. Exact
        // comparison of doubles works because the fractions are expected unchanged; scaling them
        // to percent would fail every row that has a loss.
        EXPECT_EQ(
            (Loss{loss->rxAudioValue, loss->txAudioValue, loss->rxVideoValue, loss->txVideoValue}),
            row.loss);
    }
}

// No call record, no session, no controller: no sample, and nothing of a
// meeting.
TEST(CallControlsSource, WithoutACallThereIsNothingToRead) {
    // The fake call's info is left as it was built, which is the only difference from the packet
    // loss rows.
    Meeting withoutRecord(true);
    EXPECT_FALSE(
        CallControlsSource(withoutRecord.controller, nullptr, noDevices).packetLostFractionData());
    ManualAppClock clock;
    // Here the controller exists but holds no session, so a check of the controller pointer alone
    // would not be enough.
    CallControlsSource noSession(std::make_shared<CallSessionController>(nullptr, nullptr, clock),
                                 nullptr, noDevices);
    EXPECT_FALSE(noSession.packetLostFractionData());
    EXPECT_EQ(noSession.participantCount(), 0);
    EXPECT_TRUE(noSession.availableLayoutStates().isEmpty());
    CallControlsSource noController(nullptr, nullptr, noDevices);
    EXPECT_FALSE(noController.packetLostFractionData());
    EXPECT_EQ(noController.participantCount(), 0);
    EXPECT_TRUE(noController.availableLayoutStates().isEmpty());
}

}  // namespace
}  // namespace orvo
