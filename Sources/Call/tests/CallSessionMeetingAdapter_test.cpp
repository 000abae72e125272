// The meeting panel over a real call session controller and an engine
// conference fake: joins, leaves, mutes, mute all and the room lock reach
// the rows, caption and buttons, and the panel's requests reach the engine;
// chat goes both ways and captions reach the speech-to-text panel once the
// conference transcribes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVCallSession.h"
#include "App/Bridge/ZVConference.h"
#include "BridgeTestEngine.h"
#include "Call/CallCoordinator.h"
#include "Call/CallSessionController.h"
#include "Call/CallViewController.h"
#include "Call/CallSessionMeetingAdapter.h"
#include "Call/ChatPanel.h"
#include "Call/MeetingInfoPanel.h"
#include "Call/SpeechToTextPanel.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/NotificationCenter.h"
#include "EnglishCatalog.h"
#include "FakeEngineMeeting.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/TabControlView.h"

namespace orvo {
namespace {

using Strings = std::vector<std::string>;

// Wires a whole meeting from the fake engine up to the panel. Member order matters: each
// initialiser uses members declared above it, so the engine and call exist before the conference,
// the conference before the session, and so on up to the coordinator. Destruction runs the other
// way, and the clock, which the controller and coordinator are given, outlives both.
struct Meeting {
    Meeting() {
        // The session is marked as a conference before the coordinator builds its views, so the
        // panel is created over a session that already counts as a meeting.
        session->setIsConferenceCall(true);
        coordinator->createRootViewControllerWithTabType(1);
        // The fixture takes ownership of the root view here. As root is the last member it is
        // deleted first, while the coordinator and adapter behind it still exist.
        root.reset(coordinator->rootViewController());
        root->resize(360, 600);
        root->show();
    }
    // The destructor body runs before any member goes, so the conference is shut down while the
    // session, controller and panel are all still alive.
    ~Meeting() { conference->shutdown(); }

    ParticipantsViewController& panel() const { return *coordinator->participantsViewController(); }
    // The shown rows, "*" after a muted one.
    Strings rows() const {
        Strings shown;
        ParticipantsTableView& table = *panel().tableView();
        for (qint64 row = 0; row < table.numberOfRows(); ++row) {
            // A row without a cell gives "(not shown)" and keeps its place in the list, so a
            // mismatch prints which row is absent and the later rows are still compared in their
            // own positions.
            ParticipantTableCellView* cell = table.visibleCell(row);
            if (cell == nullptr) {
                shown.push_back("(not shown)");
                continue;
            }
            shown.push_back(cell->nameLabel()->text().toStdString() + (cell->isMuted() ? "*" : ""));
        }
        return shown;
    }
    // Rows count from 0 and row 0 is our own, so in the order of joining used below 1 is Ann and 2
    // is Bob. The row must have a visible cell, since unlike rows() this does not check for null.
    void pressMute(qint64 row) const {
        QTest::mouseClick(panel().tableView()->visibleCell(row)->muteButton(), Qt::LeftButton);
    }

    const test::EnglishCatalog english;
    ManualAppClock clock;
    std::shared_ptr<test::FakeEngineConference> engine =
        std::make_shared<test::FakeEngineConference>();
    std::shared_ptr<test::FakeEngineCall> call = std::make_shared<test::FakeEngineCall>();
    // The lambda reads engine and call through this, which works because both are declared
    // earlier. The call is attached before the conference is handed on, so the session below is
    // never created over a conference without one.
    std::shared_ptr<ZVConference> conference = [this] {
        auto meeting = std::make_shared<ZVConference>(engine);
        meeting->setConferenceZVCall(std::make_shared<ZVCall>(call));
        return meeting;
    }();
    ZVCallSessionPtr session =
        ZVCallSession::create(nullptr, ZVConferenceCallRoom::create(conference));
    std::shared_ptr<CallSessionController> controller =
        std::make_shared<CallSessionController>(session, nullptr, clock);
    std::shared_ptr<CallSessionMeetingAdapter> adapter =
        std::make_shared<CallSessionMeetingAdapter>(controller);
    std::shared_ptr<MeetingInfoCoordintor> coordinator =
        std::make_shared<MeetingInfoCoordintor>(adapter, clock);
    std::unique_ptr<MeetingInfoViewController> root;
};

TEST(CallSessionMeetingAdapter, CarriesTheMeetingBothWays) {
    Meeting meeting;
    // The steps share one meeting and build on each other, so their order is part of the test:
    // Bob's "*" from "we mute Bob" is still expected four steps later, after Ann has left. A step
    // put in the middle changes what the following ones must expect.
    const struct Step {
        const char* name;
        std::function<void()> act;
        Strings rows;
        const char* caption;
        const char* muteAll;
        const char* lock;
        // Just what this step sent to the engine. Changes that come from the engine, such as Ann
        // muting herself or another host unlocking, expect an empty list: showing them must not
        // echo a request back.
        Strings requests;
    } steps[] = {
        {"we join",
         [&] { meeting.engine->join("me", "Me", true); },
         {"Me (Me)"},
         "Participants (1)",
         "Mute All",
         "Lock Room",
         {}},
        {"Ann joins",
         [&] { meeting.engine->join("ann", "Ann"); },
         {"Me (Me)", "Ann"},
         "Participants (2)",
         "Mute All",
         "Lock Room",
         {}},
        {"Bob joins",
         [&] { meeting.engine->join("bob", "Bob"); },
         {"Me (Me)", "Ann", "Bob"},
         "Participants (3)",
         "Mute All",
         "Lock Room",
         {}},
        {"Ann mutes herself",
         [&] { meeting.engine->setMuted("ann", true); },
         {"Me (Me)", "Ann*", "Bob"},
         "Participants (3)",
         "Mute All",
         "Lock Room",
         {}},
        {"we unmute Ann",
         [&] { meeting.pressMute(1); },
         {"Me (Me)", "Ann", "Bob"},
         "Participants (3)",
         "Mute All",
         "Lock Room",
         {"unmute ann"}},
        {"we mute Bob",
         [&] { meeting.pressMute(2); },
         {"Me (Me)", "Ann", "Bob*"},
         "Participants (3)",
         "Mute All",
         "Lock Room",
         {"mute bob"}},
        {"we mute all",
         [&] { QTest::mouseClick(meeting.panel().muteAllButton(), Qt::LeftButton); },
         {"Me (Me)", "Ann", "Bob*"},
         "Participants (3)",
         "Unmute All",
         "Lock Room",
         {"mute all"}},
        {"we lock the room",
         [&] { QTest::mouseClick(meeting.panel().lockRoomButton(), Qt::LeftButton); },
         {"Me (Me)", "Ann", "Bob*"},
         "Participants (3)",
         "Unmute All",
         "Unlock Room",
         {"lock"}},
        {"another host unlocks",
         [&] { meeting.engine->setLockedByHost(false); },
         {"Me (Me)", "Ann", "Bob*"},
         "Participants (3)",
         "Unmute All",
         "Lock Room",
         {}},
        {"Ann leaves",
         [&] { meeting.engine->leave("ann"); },
         {"Me (Me)", "Bob*"},
         "Participants (2)",
         "Unmute All",
         "Lock Room",
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared before the act, so the comparison at the end sees this step's requests alone.
        // Without it "mute bob" would also carry the earlier "unmute ann".
        meeting.engine->requests.clear();
        step.act();
        // Posted work is drained before the panel is read, as a change may reach the rows and
        // captions through the event loop and not within act() itself.
        test::drainPosted();
        EXPECT_EQ(meeting.rows(), step.rows);
        // The first tab's label carries the head count: 3 once Bob has joined, 2 after Ann leaves.
        // Muted people count too, since Ann's and Bob's mutes leave it at 3.
        EXPECT_EQ(meeting.root->tabControlView()->tabs()[0]->label()->text().toStdString(),
                  step.caption);
        EXPECT_EQ(meeting.panel().muteAllButton()->text().toStdString(), step.muteAll);
        EXPECT_EQ(meeting.panel().lockRoomButton()->text().toStdString(), step.lock);
        EXPECT_EQ(meeting.engine->requests, step.requests);
    }
}

// One incoming text stream feeds two views, the chat list and the transcript, while a message we
// send goes to the call alone. The feed is declared after the coordinator it fills and so is
// destroyed before it.
TEST(CallSessionMeetingAdapter, ChatAndCaptionsBothWays) {
    Meeting meeting;
    ASSERT_TRUE(meeting.root->tabControlView()->isVisible());
    SpeechToTextCoordinator captions(meeting.clock);
    SpeechToTextViewController* transcript = captions.createRootViewController();
    transcript->resize(300, 220);
    transcript->show();
    CallSessionCaptionsFeed feed(meeting.controller, captions);
    // Neither creating the transcript view nor attaching the feed yields a caption interface. It
    // is expected once the conference has become active with transcription on.
    EXPECT_EQ(captions.speechToTextInterface(), nullptr);
    captions.start();
    // The conference starts transcribing when it becomes active.
    meeting.engine->transcribed = true;
    // The test posts the activation itself, with the session as sender. The engine's transcribed
    // flag is set first, so whoever reacts to the notification already finds it true.
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kZVCallSessionConferenceDidBecomeActiveNotification),
        meeting.session.get(), {});
    test::drainPosted();
    ASSERT_NE(captions.speechToTextInterface(), nullptr);

    ChatViewController& chat = *meeting.coordinator->chatViewController();
    // Two arrivals from Ann must end as a single row in the chat and a single row in the
    // transcript, not two. The rows are counted after a second on the manual clock, so text held
    // back for a moment has had time to land.
    meeting.call->text->arrive("Ann", 4, "hello all");
    meeting.call->text->arrive("Ann", -1, "hello everyone");
    meeting.clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(chat.tableView()->model()->rowCount(), 1);
    EXPECT_EQ(transcript->rowCount(), 1);

    QTest::mouseClick(meeting.root->tabControlView()->tabs()[1]->clickArea(), Qt::LeftButton);
    // An assertion and not an expectation, because the typing and sending below make sense only if
    // the click really brought the chat view forward.
    ASSERT_EQ(meeting.root->currentTabViewController()->tabView(), &chat);
    chat.messageTextField()->setPlainText(QStringLiteral("hi Ann"));
    QTest::mouseClick(chat.sendButton(), Qt::LeftButton);
    EXPECT_EQ(meeting.call->text->sent, Strings{"hi Ann"});
    // Still the one row from Ann: our own "hi Ann" went out through the call but did not become a
    // caption.
    EXPECT_EQ(transcript->rowCount(), 1);
}

// Once the conference transcribes, the call window's transcript sits in
// its right side bar behind the show/hide toggle, and leaves it when the
// conference stops transcribing.
TEST(CallSessionMeetingAdapter, TheTranscriptSitsInTheCallWindowsSideBar) {
    Meeting meeting;
    // Declared after the meeting and before the view, so the view goes first, then this
    // coordinator, and the clock and controller it was given go last.
    CallCoordinator calls;
    calls.setClock(&meeting.clock);
    calls.setCallSessionController(meeting.controller);
    std::unique_ptr<CallViewController> view(calls.createRootViewController());
    view->resize(800, 600);
    view->show();
    QAbstractButton* toggle = view->rightSideBarShowHideToggleButton();
    meeting.engine->transcribed = true;
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kZVCallSessionConferenceDidBecomeActiveNotification),
        meeting.session.get(), {});
    test::drainPosted();
    // The coordinator is told by hand that the participants' state changed. The same call further
    // down, with the flag off, is what makes it take the transcript out again.
    calls.didUpdateParticipantState();
    ASSERT_NE(calls.speechToTextCoordinator(), nullptr);
    QWidget* transcript = calls.speechToTextCoordinator()->rootViewController();
    ASSERT_NE(transcript, nullptr);
    // The transcript is already inside the side bar while that is still closed: the toggle is
    // enabled and offers to show it. Opening therefore reveals a panel that is in place.
    EXPECT_TRUE(view->rightSideBarContentView()->isAncestorOf(transcript));
    EXPECT_TRUE(toggle->isVisible());
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Show transcript"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    // A caption while the side bar opens paints its row once it is open.
    meeting.call->text->arrive("Ann Lee", -1, "hello everyone");
    meeting.clock.advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(view->isSpeechToTextPanelVisible());
    EXPECT_TRUE(transcript->isVisible());
    // The side bar takes the panel's own width, at the window's right edge.
    EXPECT_EQ(view->rightSideBarContentView()->geometry(), QRect(800 - 272, 72, 272, 600 - 144));
    QListView& table = *calls.speechToTextCoordinator()->rootViewController()->tableView();
    ASSERT_EQ(table.model()->rowCount(), 1);
    // As the window shows it, whatever lies over the rows included.
    const QRect row = table.visualRect(table.model()->index(0, 0))
                          .translated(table.viewport()->mapTo(view.get(), QPoint()));
    EXPECT_GT(row.height(), 20);
    const QImage image = view->grab().toImage();
    // The list's empty part below the row.
    const QPoint below = table.viewport()->mapTo(view.get(), QPoint(2, table.viewport()->height() - 3));
    // The sample point must lie under the row. Otherwise the blank colour could be taken from the
    // row itself and the count below would mean nothing.
    ASSERT_GT(below.y(), row.bottom());
    const QColor blank = image.pixelColor(below);
    // Counts the pixels in the row that differ from the empty list's colour. A row that exists in
    // the model but was not painted, or is hidden under something plain, would leave this near
    // zero. QRect's right and bottom are inclusive, hence the <= in both loops.
    int marked = 0;
    for (int y = row.top(); y <= row.bottom() && y < image.height(); ++y) {
        for (int x = row.left(); x <= row.right() && x < image.width(); ++x) {
            marked += image.pixelColor(x, y) != blank ? 1 : 0;
        }
    }
    EXPECT_GT(marked, 100);

    meeting.engine->transcribed = false;
    calls.didUpdateParticipantState();
    EXPECT_FALSE(view->rightSideBarContentView()->isAncestorOf(transcript));
    EXPECT_FALSE(toggle->isEnabled());
}

}  // namespace
}  // namespace orvo
