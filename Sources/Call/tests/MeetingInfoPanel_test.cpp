// The meeting panel over a fake session: which tab opens and whether the
// strip shows, tab changes by mouse, keys and assistive technology, the
// participants caption, close and invitation link, and a chat that starts
// with the conference reaching the open panel both ways.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <PixelRules.h>
#include <ReaderAction.h>

#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/ZVTextManager.h"
#include "Call/ChatPanel.h"
#include "Call/MeetingInfoPanel.h"
#include "Core/Base/AppClock.h"
#include "EnglishCatalog.h"
#include "FakeMeetingInfoSession.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/TabControlView.h"

namespace orvo {
namespace {

// Both callbacks write to one list, so a test can check their order as well as that they came.
struct Heard final : MeetingInfoCoordinatorDelegate {
    void didSelectCloseMeetingInfo() override { seen.push_back("close"); }
    void didSelectInviteLink() override { seen.push_back("link"); }
    std::vector<std::string> seen;
};

// Keeps the texts it is asked to send and does nothing else with them: a sent text does not come
// back as a chat message. The other operations return a default result and leave no trace.
class Engine final : public ZVTextManagerEditingManager {
public:
    ZVTextResult sendMessage(const QString& text) override {
        sent.push_back(text);
        return {};
    }
    ZVTextResult replaceMessageWithID(std::int64_t, const QString&) override { return {}; }
    ZVTextResult deleteMessageWithID(std::int64_t) override { return {}; }
    ZVTextResult clear() override { return {}; }
    std::vector<QString> sent;
};

struct Panel {
    // The argument is moved into the member, so the body has to go through the member; the
    // parameter is null by then. The link is set here so that the participants' link button has
    // something to copy.
    explicit Panel(std::shared_ptr<test::FakeMeetingInfoSession> fake) : session(std::move(fake)) {
        session->people.inviteLink = QStringLiteral("https://meet.example/abc");
    }
    // Separate from the constructor, so that a test can still change the session before the panel
    // reads it. The root is shown because Qt reports a child of a hidden window as not visible,
    // which would make the visibility checks meaningless.
    void open(int tabType) {
        coordinator = std::make_shared<MeetingInfoCoordintor>(session, clock);
        coordinator->setDelegate(heard);
        root.reset(coordinator->createRootViewControllerWithTabType(tabType));
        root->resize(360, 480);
        root->show();
    }
    // "chat", "participants" or "none", checking the other tab is hidden.
    std::string shown() const {
        QWidget* chat = coordinator->chatViewController();
        QWidget* people = coordinator->participantsViewController();
        MeetingInfoTabViewController* current = root->currentTabViewController();
        if (current == nullptr) {
            return chat->isVisible() || people->isVisible() ? "stray" : "none";
        }
        if (current->tabView() == chat) {
            return people->isVisible() || !chat->isVisible() ? "stray" : "chat";
        }
        return chat->isVisible() || !people->isVisible() ? "stray" : "participants";
    }
    TabControlView& strip() const { return *root->tabControlView(); }
    // Index 0 is the participants tab and 1 the chat tab. These differ from the tab types passed
    // to open(), where 1 is participants and 2 is chat.
    QWidget* tab(int index) const { return strip().tabs()[index]->clickArea(); }

    // Declared first, so the English texts are in place before a widget is built and stay until
    // all are gone.
    const test::EnglishCatalog english;
    std::shared_ptr<test::FakeMeetingInfoSession> session;
    ManualAppClock clock;
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    std::shared_ptr<MeetingInfoCoordintor> coordinator;
    // Declared last, so the widgets are destroyed before the coordinator, the clock and the
    // session they work with.
    std::unique_ptr<MeetingInfoViewController> root;
};

std::shared_ptr<test::FakeMeetingInfoSession> session(bool call, bool chat, bool presentationOnly) {
    auto fake = std::make_shared<test::FakeMeetingInfoSession>();
    fake->call = call;
    fake->chatEnabled = chat;
    fake->presentationOnly = presentationOnly;
    return fake;
}

TEST(MeetingInfoPanel, OpensTheAskedTabUnlessTheCallHasNoChat) {
    // Types other than 1 and 2 open no page but leave the strip up. In a call without chat, or
    // with presentation only, the asked type is overruled: participants opens and the strip is
    // hidden. Before there is a call those two flags are not applied, so the last row still opens
    // chat.
    const struct Row {
        const char* name;
        int tabType;
        bool call, chat, presentationOnly;
        const char* shown;
        bool strip;
        qsizetype selected;
    } rows[] = {
        {"chat", 2, true, true, false, "chat", true, 1},
        {"participants", 1, true, true, false, "participants", true, 0},
        {"unknown type", 3, true, true, false, "none", true, 0},
        {"no type", 0, true, true, false, "none", true, 0},
        {"chat, none in the call", 2, true, false, false, "participants", false, 0},
        {"participants, none in the call", 1, true, false, false, "participants", false, 0},
        {"chat, presentation only", 2, true, true, true, "participants", false, 0},
        {"no call yet", 2, false, false, true, "chat", true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Panel panel(session(row.call, row.chat, row.presentationOnly));
        panel.open(row.tabType);
        EXPECT_EQ(panel.shown(), row.shown);
        EXPECT_EQ(panel.strip().isVisible(), row.strip);
        // Exactly one title: the strip or the plain one.
        EXPECT_EQ(panel.root->spareParticipantsTitleLabel()->isVisible(), !row.strip);
        EXPECT_EQ(panel.strip().selectedItemIndex(), row.selected);
        EXPECT_EQ(panel.root->titleLabel()->text(), QStringLiteral("Meeting Information"));
        EXPECT_EQ(panel.root->accessibleName(), QStringLiteral("Meeting information"));
        // The panel paints its own white behind the header (over black).
        const QImage image = zvcontrols::test::renderAt(*panel.root, 1, Qt::black);
        const QRect title = panel.root->titleLabel()->geometry();
        EXPECT_TRUE(zvcontrols::test::regionIs(
            image, QRectF(title.right() - 30, title.top() + 1, 24, title.height() - 2), Qt::white));
        EXPECT_EQ(panel.strip().tabs()[1]->label()->text(), QStringLiteral("Chat"));
    }
}

TEST(MeetingInfoPanel, TabsChangeByMouseKeysAndAssistiveTechnology) {
    Panel panel(session(true, true, false));
    panel.open(1);
    ChatViewController& chat = *panel.coordinator->chatViewController();
    chat.messageTextField()->setPlainText(QStringLiteral("draft"));
    // Presses the tab through its accessibility interface, as a screen reader would, with no mouse
    // or key event involved.
    const auto press = [&panel](int index) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(panel.tab(index));
        zvcontrols::test::readerAction(iface, QAccessibleActionInterface::pressAction());
    };
    // The steps build on each other: each starts from the tab the last one left, so they cannot be
    // reordered freely. The repeated presses check that choosing the shown tab neither hides it
    // nor switches away.
    const struct Step {
        const char* name;
        std::function<void()> act;
        const char* shown;
    } steps[] = {
        {"click chat", [&] { QTest::mouseClick(panel.tab(1), Qt::LeftButton); }, "chat"},
        {"click chat again", [&] { QTest::mouseClick(panel.tab(1), Qt::LeftButton); }, "chat"},
        {"left arrow", [&] { QTest::keyClick(panel.tab(1), Qt::Key_Left); }, "participants"},
        {"right arrow", [&] { QTest::keyClick(panel.tab(0), Qt::Key_Right); }, "chat"},
        {"space on the first", [&] { QTest::keyClick(panel.tab(0), Qt::Key_Space); },
         "participants"},
        {"accessible press", [&] { press(1); }, "chat"},
        {"accessible press on the shown", [&] { press(1); }, "chat"},
        {"click participants", [&] { QTest::mouseClick(panel.tab(0), Qt::LeftButton); },
         "participants"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(panel.shown(), step.shown);
        // The strip's selection must move along with the page, whichever way the change was made.
        EXPECT_EQ(panel.strip().selectedItemIndex(), std::string(step.shown) == "chat" ? 1 : 0);
    }
    // The hidden tab kept its state.
    EXPECT_EQ(chat.messageTextField()->toPlainText(), QStringLiteral("draft"));
    // The chat page is the same object as before the changes: pages are hidden and shown, not
    // built anew.
    EXPECT_EQ(panel.coordinator->chatViewController(), &chat);
}

TEST(MeetingInfoPanel, CaptionFollowsJoinsAndLeaves) {
    using People = std::vector<ConferenceParticipantRecord>;
    const ConferenceParticipantRecord ann{QStringLiteral("Ann"), QStringLiteral("a"), true};
    const ConferenceParticipantRecord bob{QStringLiteral("Bob"), QStringLiteral("b")};
    // The count is in the caption only while someone is there: no people gives the bare word and
    // not "(0)".
    const struct Row {
        const char* name;
        People people;
        const char* caption;
    } rows[] = {
        {"nobody", {}, "Participants"},
        {"one joins", {ann}, "Participants (1)"},
        {"another joins", {ann, bob}, "Participants (2)"},
        {"one leaves", {bob}, "Participants (1)"},
        {"all leave", {}, "Participants"},
    };
    // The chat tab is asked for both times. With chat, the participants page is hidden while
    // people join, and the caption must still follow; without chat, the plain title takes the
    // strip's place.
    for (bool chat : {true, false}) {
        Panel panel(session(true, chat, false));
        panel.open(2);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (chat ? " (strip)" : " (plain title)"));
            // The list is replaced before the observers are told: the callback carries no data, so
            // the panel reads the session during the call and would otherwise show the old count.
            panel.session->people.people = row.people;
            panel.session->people.tell([](ParticipantsSessionObserver& o) {
                o.callSessionControllerDidChangeParticipantState();
            });
            const QString caption = QString::fromUtf8(row.caption);
            // Tab, accessible name and plain title are checked in both runs, so the one that is
            // hidden must be kept current too, ready for when the strip appears or goes.
            EXPECT_EQ(panel.strip().tabs()[0]->label()->text(), caption);
            EXPECT_EQ(QAccessible::queryAccessibleInterface(panel.tab(0))->text(QAccessible::Name),
                      caption);
            EXPECT_EQ(panel.root->spareParticipantsTitleLabel()->text(), caption);
            EXPECT_EQ(panel.coordinator->participantsViewController()->tableView()->numberOfRows(),
                      static_cast<qint64>(row.people.size()));
        }
    }
}

TEST(MeetingInfoPanel, CloseAndCopiedLinkReachTheDelegate) {
    Panel panel(session(true, true, false));
    panel.open(1);
    QTest::mouseClick(panel.coordinator->participantsViewController()->linkButton(),
                      Qt::LeftButton);
    EXPECT_EQ(panel.heard->seen, (std::vector<std::string>{"link"}));
    EXPECT_FALSE(panel.root->closeButton()->accessibleName().isEmpty());
    // Closing is done from the keyboard, which needs the button to take the focus and react to
    // Space.
    panel.root->closeButton()->setFocus();
    QTest::keyClick(panel.root->closeButton(), Qt::Key_Space);
    // The list was not cleared, so the link's entry is still in front and close was reported
    // exactly once.
    EXPECT_EQ(panel.heard->seen, (std::vector<std::string>{"link", "close"}));
}

// The session has no chat model until its conference is active: the open
// panel then lists and sends through the new one, and the strip follows
// the call's chat state.
TEST(MeetingInfoPanel, ChatThatStartsWithTheConference) {
    auto fake = session(true, false, false);
    Panel panel(fake);
    // Chat is asked for, but the call has none yet, so the participants page opens without the
    // strip.
    panel.open(2);
    ASSERT_FALSE(panel.strip().isVisible());
    ChatViewController& chat = *panel.coordinator->chatViewController();
    // The chat page and its list model exist even without a chat, with no rows, so the reference
    // taken above stays good when the chat arrives.
    EXPECT_EQ(chat.tableView()->model()->rowCount(), 0);

    auto communicator = std::make_shared<ZVTextManagerCommunicator>();
    auto engine = std::make_shared<Engine>();
    communicator->setEditingManager(engine);
    // This message is there before the panel learns of the chat, so the row found later shows that
    // earlier messages are listed too and not only new ones.
    communicator->addMessageWithID(1, QStringLiteral("Ann"), QStringLiteral("hello"), 0);
    // The chat and its flag are set before the session tells the panel, which reads them while
    // handling the news.
    fake->chat = communicator;
    fake->chatEnabled = true;
    fake->tellConferenceActive();
    EXPECT_TRUE(panel.strip().isVisible());
    EXPECT_FALSE(panel.root->spareParticipantsTitleLabel()->isVisible());
    // The strip appears, but the page does not jump: participants stays selected although chat was
    // asked for at opening, and the test has to click to get there.
    EXPECT_EQ(panel.strip().selectedItemIndex(), 0);
    QTest::mouseClick(panel.tab(1), Qt::LeftButton);
    ASSERT_EQ(panel.shown(), "chat");
    EXPECT_EQ(chat.tableView()->model()->rowCount(), 1);

    chat.messageTextField()->setPlainText(QStringLiteral("hi Ann"));
    QTest::mouseClick(chat.sendButton(), Qt::LeftButton);
    EXPECT_EQ(engine->sent, (std::vector<QString>{QStringLiteral("hi Ann")}));
    communicator->addMessageWithID(2, QStringLiteral("Bob"), QStringLiteral("and me"), 0);
    // Two rows, not three: the text sent above went to the engine alone, and rows come only from
    // messages added to the communicator.
    EXPECT_EQ(chat.tableView()->model()->rowCount(), 2);
}

}  // namespace
}  // namespace orvo
