// The participants panel over a fake call session: the rows it builds, how
// joins, leaves and mutes reach the rows, cells and caption, the row and
// room buttons with their requests, the copied guest link, keys and
// accessible names.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "Call/ParticipantsViewController.h"
#include "CapturedLog.h"
#include "EnglishCatalog.h"
#include "FakeParticipantsSession.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"

namespace orvo {
namespace {

using test::FakeParticipantsSession;

// Gives the record the id "id-" plus the name, so person("Bob") has the id "id-Bob". Tests look
// people up and match requests by that id, so names within one list have to differ.
ConferenceParticipantRecord person(const char* name, bool muted = false, bool self = false,
                                   bool shareOnly = false) {
    // The record is filled by position: name, id, self, muted, share only. The parameters take
    // muted before self, and swapping two of these booleans would still compile.
    return {QString::fromUtf8(name), QStringLiteral("id-") + QString::fromUtf8(name), self, muted,
            shareOnly};
}

// A shown panel over a session that the test keeps hold of, so a test can change the session and
// tell its observers after the view is built. The view is declared after the session and is
// therefore destroyed first.
struct Panel {
    explicit Panel(std::vector<ConferenceParticipantRecord> people) {
        // The list is filled before the model is made, because the constructor sends no
        // notification that would make the model read it later.
        session->people = std::move(people);
        view = std::make_unique<ParticipantsViewController>(
            std::make_unique<ParticipantsViewModel>(session));
        // Only rows on screen have cells, so the view needs a size and has to be shown before a
        // test asks for one.
        view->resize(320, 400);
        view->show();
    }
    ParticipantsViewModel& model() const { return *view->viewModel(); }
    // Takes the count from the model but the text from the cells, so a list that matches proves
    // both. A row without a cell gives "?", which fails the comparison instead of dereferencing
    // null; it suits lists short enough to fit the view.
    std::vector<std::string> names() const {
        std::vector<std::string> shown;
        for (qint64 i = 0; i < model().numberOfParticipants(); ++i) {
            auto* cell = view->tableView()->visibleCell(i);
            shown.push_back(cell ? cell->nameLabel()->text().toStdString() : "?");
        }
        return shown;
    }
    std::shared_ptr<FakeParticipantsSession> session = std::make_shared<FakeParticipantsSession>();
    std::unique_ptr<ParticipantsViewController> view;
};

TEST(ParticipantsPanel, RowsFromTheSession) {
    // The four flags of an expected row are muted, enabled, own row and share only. A row's button
    // needs the right for the opposite of its present state: with canMute true and canUnmute
    // false, muted Bob is disabled and unmuted Cy is enabled. Ann's own row takes its mute from
    // microphoneMuted, not from her record, and stays enabled under mute all.
    const struct {
        const char* what;
        std::vector<ConferenceParticipantRecord> people;
        bool muteAll, canMute, canUnmute, microphoneMuted;
        std::vector<ParticipantInfo> rows;
    } cases[] = {
        {"not a conference", {}, false, true, true, false, {}},
        {"own row from the microphone, others as the conference gives",
         {person("Ann", false, true), person("Bob", true), person("Cy")},
         false,
         true,
         true,
         true,
         {{"Ann (Me)", "id-Ann", true, true, true, false},
          {"Bob", "id-Bob", true, true, false, false},
          {"Cy", "id-Cy", false, true, false, false}}},
        {"mute all disables every other row",
         {person("Ann", false, true), person("Bob", true), person("Cy")},
         true,
         true,
         true,
         false,
         {{"Ann (Me)", "id-Ann", false, true, true, false},
          {"Bob", "id-Bob", true, false, false, false},
          {"Cy", "id-Cy", false, false, false, false}}},
        {"muted needs unmute rights, unmuted needs mute rights",
         {person("Bob", true), person("Cy")},
         false,
         true,
         false,
         false,
         {{"Bob", "id-Bob", true, false, false, false},
          {"Cy", "id-Cy", false, true, false, false}}},
        {"and the other way round",
         {person("Bob", true), person("Cy")},
         false,
         false,
         true,
         false,
         {{"Bob", "id-Bob", true, true, false, false},
          {"Cy", "id-Cy", false, false, false, false}}},
        {"share only",
         {person("Screen", false, false, true)},
         false,
         true,
         true,
         false,
         {{"Screen", "id-Screen", false, true, false, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own session and view, so no flag or row carries over. All flags are
        // set before the view is built, since nothing is told afterwards.
        auto session = std::make_shared<FakeParticipantsSession>();
        session->people = c.people;
        session->muteAll = c.muteAll;
        session->mayMuteOthers = c.canMute;
        session->mayUnmuteOthers = c.canUnmute;
        session->microphoneMuted = c.microphoneMuted;
        ParticipantsViewController view(std::make_unique<ParticipantsViewModel>(session));
        view.resize(320, 400);
        view.show();
        // Compares the whole list, so a missing, extra or reordered row fails as well as a wrong
        // field. The first case expects no rows at all.
        EXPECT_EQ(view.viewModel()->participants(), c.rows);
        // The row count is the first index past the end: 3 for Ann, Bob and Cy, and 0 for the
        // empty list. Both ends of the range give null, not a neighbouring row.
        EXPECT_EQ(view.viewModel()->participantAtIndex(static_cast<qint64>(c.rows.size())),
                  nullptr);
        EXPECT_EQ(view.viewModel()->participantAtIndex(-1), nullptr);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            auto* cell = view.tableView()->visibleCell(static_cast<qint64>(i));
            // Guards the dereferences below. A failure here leaves the whole test, so the later
            // cases do not run.
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->nameLabel()->text(), c.rows[i].name);
            EXPECT_EQ(cell->isMuted(), c.rows[i].isMuted);
            EXPECT_EQ(cell->cellMuteButton()->isEnabled(), c.rows[i].isEnabled);
            // Hidden and disabled are separate states: the button of the share only row is hidden,
            // yet line for line with the table it still counts as enabled.
            EXPECT_EQ(cell->isMuteButtonHidden(), c.rows[i].isShareOnly);
            EXPECT_FALSE(cell->overlayView()->isVisible());
        }
    }
}

TEST(ParticipantsPanel, JoinsLeavesAndMutesReachRowsAndCaption) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    Panel panel({person("Ann", false, true), person("Bob")});
    std::vector<std::string> titles;
    // Set after the panel is built, so titles holds only what later changes send, and the first
    // step has to produce one.
    panel.model().setTitleHandler([&](const QString& t) { titles.push_back(t.toStdString()); });
    // The steps share one panel and build on each other: two people, then three with Cy, then two
    // without Bob. Moving a step changes the names and count that the following ones expect.
    const struct {
        const char* what;
        std::function<void(FakeParticipantsSession&)> change;
        std::vector<std::string> names;
        std::string title;
    } steps[] = {
        {"Cy joins",
         [](FakeParticipantsSession& s) {
             s.people.push_back(person("Cy"));
             // The list changes first and the observers are told second. The callback carries no
             // data, so the model has to read the session, and telling first would leave it with
             // the old list.
             s.tell([](ParticipantsSessionObserver& o) {
                 o.callSessionControllerDidChangeParticipantState();
             });
         },
         {"Ann (Me)", "Bob", "Cy"},
         "Participants (3)"},
        {"Bob leaves",
         [](FakeParticipantsSession& s) {
             // Index 1 is Bob only while the list is Ann, Bob, Cy, as the step before left it.
             s.people.erase(s.people.begin() + 1);
             s.tell([](ParticipantsSessionObserver& o) {
                 o.callSessionControllerDidChangeConferenceParticipant(0, 0);
             });
         },
         {"Ann (Me)", "Cy"},
         "Participants (2)"},
        {"Cy is muted",
         [](FakeParticipantsSession& s) {
             // The result of find is used unchecked, so Cy has to have joined by now.
             s.find(QStringLiteral("id-Cy"))->isMuted = true;
             s.tell([](ParticipantsSessionObserver& o) {
                 o.callSessionControllerDidChangeConferenceParticipant(1, 0);
             });
         },
         {"Ann (Me)", "Cy"},
         "Participants (2)"},
        {"our microphone is muted elsewhere",
         [](FakeParticipantsSession& s) {
             // The own row follows the microphone, so Ann's record is left alone. Names and
             // caption stay as they were; the mute itself is checked on the second panel below.
             s.microphoneMuted = true;
             s.tell([](ParticipantsSessionObserver& o) {
                 o.callSessionControllerDidChangeAudioMuteState(true);
             });
         },
         {"Ann (Me)", "Cy"},
         "Participants (2)"},
        {"everybody leaves",
         [](FakeParticipantsSession& s) {
             // With nobody left the caption drops the count altogether and reads "Participants",
             // not "Participants (0)".
             s.people.clear();
             s.tell([](ParticipantsSessionObserver& o) {
                 o.callSessionControllerDidChangeParticipantState();
             });
         },
         {},
         "Participants"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(*panel.session);
        EXPECT_EQ(panel.names(), step.names);
        // Calling back() on an empty vector is undefined, so this has to stop the test. Only the
        // latest title is compared, which leaves open how many a step sends: three steps in a row
        // expect "Participants (2)".
        ASSERT_FALSE(titles.empty());
        EXPECT_EQ(titles.back(), step.title);
        EXPECT_EQ(panel.model().participantsTitle().toStdString(), step.title);
    }
    // The mutes shown by the cells and their accessible names (checked
    // before everybody left).
    Panel again({person("Ann", false, true), person("Cy", true)});
    // Cy is muted by the record, Ann only by this flag. The panel is already built, so the flag
    // has to be followed by the notification.
    again.session->microphoneMuted = true;
    again.session->tell([](ParticipantsSessionObserver& o) {
        o.callSessionControllerDidChangeAudioMuteState(true);
    });
    for (qint64 i : {0, 1}) {
        auto* cell = again.view->tableView()->visibleCell(i);
        ASSERT_NE(cell, nullptr);
        EXPECT_TRUE(cell->isMuted());
        // The name tells what a press would do, not the present state, so a muted row reads
        // "Unmute".
        EXPECT_EQ(
            QAccessible::queryAccessibleInterface(cell->cellMuteButton())->text(QAccessible::Name),
            QStringLiteral("Unmute ") + (i == 0 ? "Ann (Me)" : "Cy"));
    }
}

TEST(ParticipantsPanel, RowButtonsAskTheSessionAndShowWhatItReports) {
    test::CapturedLog log;
    Panel panel({person("Ann", false, true), person("Bob"), person("Cy", true)});
    // The session turns down requests for this id, which makes the last press below the failing
    // one.
    panel.session->refusing = QStringLiteral("id-Cy");
    int rebuilds = 0;
    // The title handler serves as the rebuild counter. It is set after construction, so the first
    // build is not counted.
    panel.model().setTitleHandler([&](const QString&) { ++rebuilds; });
    // The presses run in order on one panel. Bob starts unmuted, so his first press asks for mute
    // and his second, from the state the first left, for unmute. The own row asks for the
    // microphone and names no participant.
    const struct {
        qint64 row;
        std::string request;
        bool muted;
    } presses[] = {
        {0, "microphone off", true},
        {1, "mute id-Bob", true},
        {1, "unmute id-Bob", false},
        // Refused: the row keeps what the session reports.
        {2, "unmute id-Cy", true},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.request);
        // Cleared before each press, so the exact comparison below shows that one click makes one
        // request and no more.
        panel.session->requests.clear();
        auto* cell = panel.view->tableView()->visibleCell(press.row);
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell->cellMuteButton(), Qt::LeftButton);
        EXPECT_EQ(panel.session->requests, std::vector<std::string>{press.request});
        // The model's row and the cell are both read straight after the click, so the new state
        // has to reach them without the event loop running.
        EXPECT_EQ(panel.model().participantAtIndex(press.row)->isMuted, press.muted);
        EXPECT_EQ(cell->isMuted(), press.muted);
    }
    // The own mute's notification rebuilt nothing.
    EXPECT_EQ(rebuilds, 0);
    // One of the four presses is refused, so the error appears once, together with the index of
    // Cy's row.
    EXPECT_EQ(log.count("ERROR: refused"), 1);
    EXPECT_EQ(log.count("Index: 2"), 1);
    // A session that tells of the change from inside the request rebuilds
    // the rows under the press.
    panel.session->tellsWhileMuting = true;
    // Bob was left unmuted, so this press mutes him. The cell is fetched again for the check
    // below, since the rows are rebuilt during the click and a pointer from before may no longer
    // be row 1.
    QTest::mouseClick(panel.view->tableView()->visibleCell(1)->cellMuteButton(), Qt::LeftButton);
    EXPECT_TRUE(panel.model().participantAtIndex(1)->isMuted);
    EXPECT_TRUE(panel.view->tableView()->visibleCell(1)->isMuted());
    // Rows past the list do nothing.
    panel.session->requests.clear();
    // The valid rows are 0 to 2, so 3 and -1 are the nearest indexes outside on either side.
    panel.model().didPressMuteButtonForParticipantAtIndex(3);
    panel.model().didPressMuteButtonForParticipantAtIndex(-1);
    EXPECT_TRUE(panel.session->requests.empty());
}

TEST(ParticipantsPanel, RoomButtonsTitlesAndRequests) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    Panel panel({person("Ann", false, true)});
    // Both pointers are kept through all the notifications below, so the view has to update these
    // buttons in place and not replace them.
    HVNFlatButton* muteAll = panel.view->muteAllButton();
    HVNFlatButton* lock = panel.view->lockRoomButton();
    EXPECT_EQ(muteAll->text(), QStringLiteral("Mute All"));
    EXPECT_EQ(lock->text(), QStringLiteral("Lock Room"));
    // Lock shows its new title at once; mute all only when the conference
    // reports it.
    QTest::mouseClick(lock, Qt::LeftButton);
    QTest::mouseClick(muteAll, Qt::LeftButton);
    // The list keeps the order of the clicks, lock first.
    EXPECT_EQ(panel.session->requests, (std::vector<std::string>{"lock", "mute all"}));
    EXPECT_EQ(lock->text(), QStringLiteral("Unlock Room"));
    EXPECT_EQ(lock->state(), 1);
    EXPECT_EQ(muteAll->text(), QStringLiteral("Mute All"));
    panel.session->muteAll = true;
    // Once everyone is muted the button offers unmuting, so this right decides whether it is
    // enabled.
    panel.session->mayUnmuteAll = false;
    panel.session->tell([](ParticipantsSessionObserver& o) {
        o.callSessionControllerDidChangeConferenceMuteAllState();
    });
    EXPECT_EQ(muteAll->text(), QStringLiteral("Unmute All"));
    EXPECT_EQ(muteAll->state(), 1);
    EXPECT_FALSE(muteAll->isEnabled());
    // The title has to go back to the session's value here although nobody pressed the button
    // again.
    panel.session->locked = false;
    panel.session->tell([](ParticipantsSessionObserver& o) {
        o.callSessionControllerDidChangeConferenceLockState();
    });
    EXPECT_EQ(lock->text(), QStringLiteral("Lock Room"));
    // Enablement follows the session on each participant change.
    panel.session->mayLock = false;
    panel.session->selfConnected = false;
    panel.session->tell(
        [](ParticipantsSessionObserver& o) { o.callSessionControllerDidChangeParticipantState(); });
    EXPECT_FALSE(lock->isEnabled());
    EXPECT_FALSE(panel.view->linkButton()->isEnabled());
}

// Counts the calls instead of setting flags, so a call made twice, or missed once, shows in the
// number.
struct Copies final : ParticipantsCoordinatorDelegate {
    void didCopyLink() override { ++copies; }
    void didSelectCloseParticipants() override { ++closes; }
    int copies = 0, closes = 0;
};

TEST(ParticipantsPanel, CopyLinkWritesTheLinkAndAlwaysTells) {
    auto session = std::make_shared<FakeParticipantsSession>();
    auto coordinator = std::make_shared<ParticipantsCoordinator>();
    auto delegate = std::make_shared<Copies>();
    coordinator->setDelegate(delegate);
    // Delegate and session are both handed over before the view is created, so the panel is built
    // over a complete coordinator.
    coordinator->setCallSessionController(session);
    // The test owns the view, which lets it destroy the panel below while session and coordinator
    // live on.
    std::unique_ptr<ParticipantsViewController> view(coordinator->createRootViewController());
    EXPECT_EQ(coordinator->rootViewController(), view.get());
    view->show();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known text goes in first, so a click that cleared the clipboard can be told from one that
    // left it alone.
    clipboard->setText(QStringLiteral("before"));
    // No link: the clipboard stays as it was.
    QTest::mouseClick(view->linkButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
    // The link holds percent escapes, and the clipboard has to carry them unchanged; decoding them
    // would fail the comparison.
    session->inviteLink = QStringLiteral("https://meet.example/join?c=cm9vbQ%3D%3D");
    QTest::mouseClick(view->linkButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard->text(), session->inviteLink);
    // Two clicks, two calls: the first one counts although there was no link to copy.
    EXPECT_EQ(delegate->copies, 2);
    coordinator->didSelectCloseParticipants();
    EXPECT_EQ(delegate->closes, 1);
    // The model leaves the session's observers with the panel.
    EXPECT_EQ(session->observers.size(), 1u);
    // Destroying the view destroys its model, which has to take itself off the session's list, as
    // the session outlives it here.
    view.reset();
    EXPECT_TRUE(session->observers.empty());
}

TEST(ParticipantsPanel, KeysAndAccessibleNames) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    std::vector<ConferenceParticipantRecord> many{person("Ann", false, true)};
    for (int i = 0; i < 50; ++i) {
        // Ann is row 0, so P0 is row 1 and P49 is row 50. Even numbers are muted, which makes row
        // 1 an "Unmute" button. The temporary string lives until the call ends, and person copies
        // its text.
        many.push_back(person(("P" + std::to_string(i)).c_str(), i % 2 == 0));
    }
    Panel panel(many);
    // Rows 0 and 1 are dereferenced unchecked, which relies on the table starting at the top.
    const struct {
        QWidget* button;
        const char* name;
    } named[] = {
        {panel.view->muteAllButton(), "Mute All"},
        {panel.view->lockRoomButton(), "Lock Room"},
        {panel.view->linkButton(), "Copy Guest Link"},
        {panel.view->tableView()->visibleCell(0)->cellMuteButton(), "Mute Ann (Me)"},
        {panel.view->tableView()->visibleCell(1)->cellMuteButton(), "Unmute P0"},
        {panel.view->tableView()->visibleCell(1)->broadcastButton(), "Broadcast P0"},
        {panel.view->tableView(), "Participants"},
    };
    for (const auto& row : named) {
        SCOPED_TRACE(row.name);
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(row.button);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->text(QAccessible::Name), QString::fromUtf8(row.name));
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(panel.view->linkButton())
                  ->text(QAccessible::Description),
              QStringLiteral("Anyone with this link can join the meeting as a guest."));
    // Space on a focused row button presses it.
    auto* cell = panel.view->tableView()->visibleCell(1);
    // P0 is muted, so the key asks for unmute. Nothing was pressed earlier in this test, so the
    // list holds this single request.
    cell->cellMuteButton()->setFocus();
    QTest::keyClick(cell->cellMuteButton(), Qt::Key_Space);
    EXPECT_EQ(panel.session->requests, std::vector<std::string>{"unmute id-P0"});
    // End scrolls to the last rows, Home back; only visible rows have cells.
    ParticipantsTableView* table = panel.view->tableView();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_End);
    // Row 0 has lost its cell by scrolling away, so cells are asked for again after each move and
    // not kept from before.
    EXPECT_EQ(table->visibleCell(0), nullptr);
    ASSERT_NE(table->visibleCell(50), nullptr);
    EXPECT_EQ(table->visibleCell(50)->nameLabel()->text(), QStringLiteral("P49"));
    QTest::keyClick(table, Qt::Key_Home);
    ASSERT_NE(table->visibleCell(0), nullptr);
    EXPECT_EQ(table->visibleCell(0)->nameLabel()->text(), QStringLiteral("Ann (Me)"));
    QTest::keyClick(table, Qt::Key_Down);
    // Home left the bar at 0, so its value after one Down is exactly the height of one row.
    EXPECT_EQ(table->verticalScrollBar()->value(), ParticipantsTableView::kRowHeight);
}

}  // namespace
}  // namespace orvo
