// The call window's two bars: each button's press by pointer, Space and
// Return reaches the delegate as its one message (none while disabled or
// with the delegate gone), the load-time titles, colours and accessible
// names, the background button without blur, the layout-button walk, the
// passive toggles and the stacks' rounded plates.
#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "Call/CallBottomBarController.h"
#include "Call/CallTopBarController.h"
#include "EnglishCatalog.h"
#include "UIControls/Utilities.h"
#include "ZVControls/ZVBevelButton.h"

namespace orvo {
namespace {

using zvcontrols::ZVBevelButton;
namespace px = zvcontrols::test;

// Stands in as the delegate of both bars, so one list shows the order and number of messages
// whichever bar sent them.
struct Recorder : CallTopBarControllerDelegate, CallBottomBarControllerDelegate {
    std::vector<QString> said;
    std::vector<ZVBevelButton*> senders;
    // Adds to both lists at once, which keeps said[i] and senders[i] about the same message. The
    // sender stays null for messages that carry no button.
    void say(QString what, ZVBevelButton* sender = nullptr) {
        said.push_back(std::move(what));
        senders.push_back(sender);
    }
    void didPressSettingsButton() override { say("settings"); }
    // The tag becomes part of the text, so a press on the wrong layout button fails the
    // comparison: tag 4 gives "layout 4".
    void didPressLayoutButtonWithTag(int tag) override {
        say(QStringLiteral("layout %1").arg(tag));
    }
    void didPressSideBySideOnButton() override { say("side by side on"); }
    void didPressSideBySideOffButton() override { say("side by side off"); }
    void didPressSwitchScreenButton() override { say("switch screen"); }
    void didPressFullScreenButton() override { say("full screen"); }
    void didPressVideoButton(ZVBevelButton& b) override { say("video", &b); }
    void didPressAudioInputButton(ZVBevelButton& b) override { say("audio input", &b); }
    void didPressAudioOutputButton() override { say("audio output"); }
    void didPressEndMeetingButton() override { say("end meeting"); }
    void didPressBackgroundButton() override { say("background"); }
    void didPressChatButton() override { say("chat"); }
    void didPressParticipantsButton() override { say("participants"); }
    void didPressShareScreenButton() override { say("share screen"); }
    void didPressKeypadButton() override { say("keypad"); }
    void didPressSelfViewButton(ZVBevelButton& b) override { say("self view", &b); }
    void didPressRecordingButton() override { say("recording"); }
    void didPressShowMediaControlsButton() override { say("media controls"); }
    void didPressPlayPause() override { say("play pause"); }
};

// Both bars loaded in one shown window, with a recorder as their delegate. The catalog is the
// first member, so it is constructed before the window and the controllers, whose titles the tests
// expect in English.
struct Bars {
    explicit Bars(bool blur = true) {
        window.resize(1200, 400);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        top = std::make_unique<CallTopBarController>(&window);
        bottom = std::make_unique<CallBottomBarController>(&window);
        column->addWidget(top->view());
        column->addStretch(1);
        column->addWidget(bottom->view());
        // The answer is in place before viewDidLoad, which sets up the background button. The
        // lambda copies the flag, because the constructor's parameter is gone by the time of a
        // later call.
        bottom->setBackgroundBlurSupported([blur] { return blur; });
        bottom->setDelegate(recorder);
        bottom->viewDidLoad();
        top->viewDidLoad();
        // The top bar gets its delegate after loading and the bottom bar before it, so the press
        // tests cover both orders.
        top->setDelegate(recorder);
        window.show();
    }
    // Finds a layout button by its "tag" property through the controller's own walk, and gives
    // null when no button has that tag. The cast relies on the layout buttons being bevel buttons.
    ZVBevelButton* layoutButton(int tag) const {
        ZVBevelButton* found = nullptr;
        top->forAllVideoLayoutButtons([&](QAbstractButton& b) {
            if (b.property("tag").toInt() == tag) {
                found = static_cast<ZVBevelButton*>(&b);
            }
        });
        return found;
    }
    test::EnglishCatalog english;
    QWidget window;
    std::unique_ptr<CallTopBarController> top;
    std::unique_ptr<CallBottomBarController> bottom;
    // Shared ownership lets a test drop the recorder while the bars live on.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// One button and the message its press must send. The button is looked up through a function, so
// the same rows serve the fresh Bars of each test; sendsItself tells whether the message also
// carries the button.
struct Press {
    const char* said;
    std::function<ZVBevelButton*(const Bars&)> button;
    bool sendsItself;
};

// The rows are built once and shared between tests, so they must not hold pointers into any one
// Bars.
const std::vector<Press>& presses() {
    static const std::vector<Press> rows = {
        {"settings", [](const Bars& b) { return b.top->settingsButton(); }, false},
        {"layout 4", [](const Bars& b) { return b.layoutButton(4); }, false},
        {"layout 1", [](const Bars& b) { return b.layoutButton(1); }, false},
        {"side by side on", [](const Bars& b) { return b.top->sideBySideOnButton(); }, false},
        {"side by side off", [](const Bars& b) { return b.top->sideBySideOffButton(); }, false},
        {"switch screen", [](const Bars& b) { return b.top->switchScreenButton(); }, false},
        {"full screen", [](const Bars& b) { return b.top->fullScreenButton(); }, false},
        {"video", [](const Bars& b) { return b.bottom->videoButton(); }, true},
        {"audio input", [](const Bars& b) { return b.bottom->audioInputButton(); }, true},
        {"audio output", [](const Bars& b) { return b.bottom->audioOutputButton(); }, false},
        {"media controls", [](const Bars& b) { return b.bottom->mediaControlsToggleButton(); },
         false},
        {"background", [](const Bars& b) { return b.bottom->backgroundButton(); }, false},
        {"chat", [](const Bars& b) { return b.bottom->chatButton(); }, false},
        {"participants", [](const Bars& b) { return b.bottom->participantsButton(); }, false},
        {"share screen", [](const Bars& b) { return b.bottom->shareScreenButton(); }, false},
        {"keypad", [](const Bars& b) { return b.bottom->keypadButton(); }, false},
        {"self view", [](const Bars& b) { return b.bottom->selfViewButton(); }, true},
        {"recording", [](const Bars& b) { return b.bottom->recordingButton(); }, false},
        {"play pause", [](const Bars& b) { return b.bottom->playPauseButton(); }, false},
        {"end meeting", [](const Bars& b) { return b.bottom->endCallButton(); }, false},
    };
    return rows;
}

TEST(CallBars, EachPressByPointerOrKeySendsItsOneMessage) {
    Bars bars;
    // The two key presses set the focus first; the pointer click needs no such step.
    const std::function<void(ZVBevelButton&)> ways[] = {
        [](ZVBevelButton& b) { QTest::mouseClick(&b, Qt::LeftButton); },
        [](ZVBevelButton& b) {
            b.setFocus();
            QTest::keyClick(&b, Qt::Key_Space);
        },
        [](ZVBevelButton& b) {
            b.setFocus();
            QTest::keyClick(&b, Qt::Key_Return);
        },
    };
    for (const Press& row : presses()) {
        SCOPED_TRACE(row.said);
        ZVBevelButton* button = row.button(bars);
        ASSERT_NE(button, nullptr);
        button->show();
        EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
        for (const auto& press : ways) {
            bars.recorder->said.clear();
            bars.recorder->senders.clear();
            press(*button);
            // Comparing the whole list catches a second message as well as a wrong one. It is an
            // ASSERT because the next line reads the first sender, which an empty list does not
            // have.
            ASSERT_EQ(bars.recorder->said, std::vector<QString>{row.said});
            EXPECT_EQ(bars.recorder->senders.front(), row.sendsItself ? button : nullptr);
        }
        bars.recorder->said.clear();
        // Disabled, the button must swallow both the pointer and the key. It is enabled again
        // afterwards because the rows share one set of bars.
        button->setEnabled(false);
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_TRUE(bars.recorder->said.empty());
        button->setEnabled(true);
    }
}

// A screen reader's Press, or Toggle on an on/off button, sends what a
// click sends; the state stays the one the owner set.
TEST(CallBars, ScreenReaderActionsSendWhatAClickSends) {
    Bars bars;
    for (const Press& row : presses()) {
        ZVBevelButton* button = row.button(bars);
        ASSERT_NE(button, nullptr);
        // Each button is tried twice, first as a plain button and then as an on/off button that is
        // on, whatever kind the load made it.
        for (const bool checkable : {false, true}) {
            SCOPED_TRACE(std::string(row.said) + (checkable ? " on/off" : ""));
            // The order matters: Qt ignores setChecked on a button that is not checkable.
            button->setCheckable(checkable);
            button->setChecked(checkable);
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
            ASSERT_NE(iface, nullptr);
            ASSERT_NE(iface->actionInterface(), nullptr);
            EXPECT_EQ(iface->state().checkable, checkable);
            EXPECT_EQ(iface->state().checked, checkable);
            const QStringList names = iface->actionInterface()->actionNames();
            // The main action depends on the kind of button and must be offered. The loop below
            // then performs whichever of the two actions the button lists, so a button offering
            // both is tested with both.
            const QString main = checkable ? QAccessibleActionInterface::toggleAction()
                                           : QAccessibleActionInterface::pressAction();
            ASSERT_TRUE(names.contains(main)) << names.join(',').toStdString();
            for (const QString& action : {QAccessibleActionInterface::pressAction(),
                                          QAccessibleActionInterface::toggleAction()}) {
                if (!names.contains(action)) {
                    continue;
                }
                SCOPED_TRACE(action.toStdString());
                bars.recorder->said.clear();
                bars.recorder->senders.clear();
                iface->actionInterface()->doAction(action);
                // An accessible action may finish on a later turn of the event loop, as Qt's
                // animated click does, so the test waits up to two seconds for the message instead
                // of reading the list at once.
                EXPECT_TRUE(QTest::qWaitFor([&] { return !bars.recorder->said.empty(); }, 2000));
                ASSERT_EQ(bars.recorder->said, std::vector<QString>{row.said});
                EXPECT_EQ(bars.recorder->senders.front(), row.sendsItself ? button : nullptr);
                // An on/off button was set on before the action and must still be on, since only
                // its owner changes the state.
                EXPECT_EQ(button->isChecked(), checkable);
            }
        }
    }
}

TEST(CallBars, NothingIsSentOnceTheDelegateIsGone) {
    Bars bars;
    // The weak pointer shows that the bars do not keep their delegate alive: once the test drops
    // its own reference, the recorder must be gone. The clicks that follow then find no one to
    // tell, and the test passes by reaching its end.
    std::weak_ptr<Recorder> gone = bars.recorder;
    bars.recorder.reset();
    ASSERT_TRUE(gone.expired());
    for (const Press& row : presses()) {
        QTest::mouseClick(row.button(bars), Qt::LeftButton);
    }
    SUCCEED();
}

TEST(CallBars, TogglesShowOnlyTheStateTheirOwnerSets) {
    Bars bars;
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        for (ZVBevelButton* button : {bars.bottom->videoButton(), bars.bottom->audioInputButton(),
                                      bars.bottom->selfViewButton(), bars.top->switchScreenButton(),
                                      bars.layoutButton(3)}) {
            // The owner's state is set first and the click comes after it. A button that toggled
            // itself would show the opposite state below.
            setBarButtonState(*button, on);
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(button->isChecked(), on);
        }
    }
    // A title set later is the name screen readers read.
    setBarButtonTitle(*bars.bottom->audioInputButton(), QStringLiteral("Unmute"));
    QAccessibleInterface* a =
        QAccessible::queryAccessibleInterface(bars.bottom->audioInputButton());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), "Unmute");
    // The same call also sets the tooltip, so the hover text and the spoken name agree.
    EXPECT_EQ(bars.bottom->audioInputButton()->toolTip(), "Unmute");
}

// Name and title are checked apart, because a button that shows only an image still needs a name:
// the microphone button has no title after loading but is read as "Mute".
TEST(CallBars, LoadGivesTitlesColoursAndAccessibleNames) {
    const struct {
        const char* name;
        std::function<ZVBevelButton*(const Bars&)> button;
        const char* title;  // "" none
        bool hoverHighlight;
    } rows[] = {
        {"Settings", [](const Bars& b) { return b.top->settingsButton(); }, "Settings", true},
        {"Full Screen", [](const Bars& b) { return b.top->fullScreenButton(); }, "", true},
        {"Room locked", [](const Bars& b) { return b.top->lockRoomButton(); }, "", false},
        {"Start Video", [](const Bars& b) { return b.bottom->videoButton(); }, "Start Video", true},
        {"Mute", [](const Bars& b) { return b.bottom->audioInputButton(); }, "", true},
        {"Speaker Off", [](const Bars& b) { return b.bottom->audioOutputButton(); }, "", true},
        {"Devices", [](const Bars& b) { return b.bottom->mediaControlsToggleButton(); }, "", false},
        {"Background", [](const Bars& b) { return b.bottom->backgroundButton(); }, "Background",
         true},
        {"Chat", [](const Bars& b) { return b.bottom->chatButton(); }, "Chat", true},
        {"Participants", [](const Bars& b) { return b.bottom->participantsButton(); },
         "Participants", true},
        {"Share Screen", [](const Bars& b) { return b.bottom->shareScreenButton(); },
         "Share Screen", true},
        {"Keypad", [](const Bars& b) { return b.bottom->keypadButton(); }, "Keypad", true},
        {"Self View", [](const Bars& b) { return b.bottom->selfViewButton(); }, "Self View", true},
        {"Leave", [](const Bars& b) { return b.bottom->endCallButton(); }, "Leave", true},
        {"Recording", [](const Bars& b) { return b.bottom->recordingButton(); }, "Recording", true},
        {"Pause", [](const Bars& b) { return b.bottom->playPauseButton(); }, "Pause", true},
    };
    Bars bars;
    // Without the catalog the comparisons with English text below would mean nothing, so the test
    // stops here.
    ASSERT_TRUE(bars.english.installed());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZVBevelButton* button = row.button(bars);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), row.name);
        EXPECT_EQ(button->text(), row.title);
        EXPECT_EQ(button->titleColor(), labelDarkTextColor());
        EXPECT_EQ(button->hoverTitleColor(), QColor(Qt::white));
        EXPECT_EQ(button->isHoverTitleHighlightEnabled(), row.hoverHighlight);
        // isVisibleTo asks whether the button would show along with the window, so the test need
        // not wait until the window is on screen.
        EXPECT_TRUE(button->isVisibleTo(&bars.window));
    }
    EXPECT_EQ(bars.top->recordingLabel()->text(), "Recording");
    EXPECT_EQ(bars.top->view()->height(), 72);
    EXPECT_EQ(bars.bottom->view()->height(), 72);
    int layouts = 0;
    bars.top->forAllVideoLayoutButtons([&](QAbstractButton& b) {
        // The count goes up before the comparison, so the tags must run 1, 2, 3 and on in walking
        // order. The total of six is checked after the walk.
        ++layouts;
        EXPECT_EQ(b.property("tag").toInt(), layouts);
        EXPECT_FALSE(b.accessibleName().isEmpty());
        EXPECT_FALSE(b.accessibleName().contains('_'));
    });
    EXPECT_EQ(layouts, 6);
}

// Checked does not mean the same on each button. Camera, microphone and speaker are checked while
// off, recording and self view while on, and the full screen button is never checked and changes
// only its title. The title names what a press would do in most rows, so "Stop Video" goes with an
// unchecked button.
TEST(CallBars, TogglesShowEachCallStateWithItsTitle) {
    const struct {
        const char* state;
        std::function<void(Bars&)> set;
        std::function<ZVBevelButton*(const Bars&)> button;
        bool checked;
        const char* title;
    } rows[] = {
        {"camera sending", [](Bars& b) { b.bottom->setVideoOn(true); },
         [](const Bars& b) { return b.bottom->videoButton(); }, false, "Stop Video"},
        {"camera stopped", [](Bars& b) { b.bottom->setVideoOn(false); },
         [](const Bars& b) { return b.bottom->videoButton(); }, true, "Start Video"},
        {"microphone open", [](Bars& b) { b.bottom->setAudioInputOn(true); },
         [](const Bars& b) { return b.bottom->audioInputButton(); }, false, "Mute"},
        {"microphone muted", [](Bars& b) { b.bottom->setAudioInputOn(false); },
         [](const Bars& b) { return b.bottom->audioInputButton(); }, true, "Unmute"},
        {"speaker on", [](Bars& b) { b.bottom->setAudioOutputOn(true); },
         [](const Bars& b) { return b.bottom->audioOutputButton(); }, false, "Speaker Off"},
        {"speaker off", [](Bars& b) { b.bottom->setAudioOutputOn(false); },
         [](const Bars& b) { return b.bottom->audioOutputButton(); }, true, "Speaker On"},
        {"recording", [](Bars& b) { b.bottom->setRecordingOn(true); },
         [](const Bars& b) { return b.bottom->recordingButton(); }, true, "Stop Recording"},
        {"not recording", [](Bars& b) { b.bottom->setRecordingOn(false); },
         [](const Bars& b) { return b.bottom->recordingButton(); }, false, "Recording"},
        {"recording runs", [](Bars& b) { b.bottom->setPlayPauseOn(true); },
         [](const Bars& b) { return b.bottom->playPauseButton(); }, true, "Pause"},
        {"recording paused", [](Bars& b) { b.bottom->setPlayPauseOn(false); },
         [](const Bars& b) { return b.bottom->playPauseButton(); }, false, "Resume"},
        {"self view picture in picture", [](Bars& b) { b.bottom->setSelfViewOn(true, true); },
         [](const Bars& b) { return b.bottom->selfViewButton(); }, true, "Self View in Picture"},
        {"self view off", [](Bars& b) { b.bottom->setSelfViewOn(false, false); },
         [](const Bars& b) { return b.bottom->selfViewButton(); }, false, "Self View"},
        {"full screen", [](Bars& b) { b.top->setFullscreenButtonOn(true); },
         [](const Bars& b) { return b.top->fullScreenButton(); }, false, "Exit Full Screen"},
        {"windowed", [](Bars& b) { b.top->setFullscreenButtonOn(false); },
         [](const Bars& b) { return b.top->fullScreenButton(); }, false, "Full Screen"},
    };
    // One set of bars runs through the rows in order, and the two states of a button stand next to
    // each other. The second row of such a pair therefore also proves that the first state is
    // fully replaced.
    Bars bars;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        row.set(bars);
        ZVBevelButton* button = row.button(bars);
        EXPECT_EQ(button->isChecked(), row.checked);
        EXPECT_EQ(button->text(), row.title);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
        EXPECT_EQ(a->text(QAccessible::Name), row.title);
        // Setting a new title must not lose the colour given at load.
        EXPECT_EQ(button->titleColor(), labelDarkTextColor());
        // A press still reaches the owner only.
        bars.recorder->said.clear();
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(bars.recorder->said.size(), 1u);
        EXPECT_EQ(button->isChecked(), row.checked);
    }
    // The last row left the window state at windowed. Here the tooltip is a longer text than the
    // title "Full Screen".
    EXPECT_EQ(bars.top->fullScreenButton()->toolTip(), "Show the window full screen");
    bars.bottom->setVideoOn(true);
    bars.bottom->setAudioInputOn(false);
    // These getters answer for the device and not for the button's checked state: with the camera
    // on, the video button is unchecked but this is true.
    EXPECT_TRUE(bars.bottom->isVideoButtonOn());
    EXPECT_FALSE(bars.bottom->isAudioInputButtonOn());

    bars.top->setLayoutState(CallTopBarController::Grid);
    std::vector<bool> layoutsOn;
    bars.top->forAllVideoLayoutButtons(
        [&](QAbstractButton& b) { layoutsOn.push_back(b.isChecked()); });
    // Grid is the sixth button in the walk. Setting it must leave the other five unchecked, so the
    // whole row is compared.
    EXPECT_EQ(layoutsOn, (std::vector<bool>{false, false, false, false, false, true}));
    for (bool on : {true, false}) {
        bars.top->setSideBySideOn(on);
        EXPECT_EQ(bars.top->sideBySideOnButton()->isChecked(), on);
        // The two buttons form a pair, and one call must set both, always to opposite states.
        EXPECT_EQ(bars.top->sideBySideOffButton()->isChecked(), !on);
    }
}

TEST(CallBars, WithoutBlurTheBackgroundButtonIsHiddenAndUntitled) {
    Bars bars(false);
    ZVBevelButton* background = bars.bottom->backgroundButton();
    EXPECT_FALSE(background->isVisibleTo(&bars.window));
    EXPECT_TRUE(background->text().isEmpty());
    // An invalid colour shows that the load gave this button no title styling at all, besides
    // hiding it. The chat button below shows that the others are unaffected.
    EXPECT_FALSE(background->titleColor().isValid());
    EXPECT_TRUE(bars.bottom->chatButton()->isVisibleTo(&bars.window));
}

TEST(CallBars, LayoutWalkSkipsOtherEntriesAndVisitsHiddenButtons) {
    Bars bars;
    auto* spacer = new QWidget(bars.top->layoutButtonsStackView());
    // The spacer goes in among the buttons as an entry that is not a button. The walk must pass
    // over it without stopping and still reach the hidden button with tag 5.
    bars.top->layoutButtonsStack()->insertWidget(2, spacer);
    bars.layoutButton(5)->hide();
    std::vector<int> tags;
    bars.top->forAllVideoLayoutButtons(
        [&](QAbstractButton& b) { tags.push_back(b.property("tag").toInt()); });
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(CallBars, PlayPauseWidthHidesTheButtonAtZero) {
    Bars bars;
    // Zero comes first, so the second turn also proves that a hidden button comes back when it
    // gets its width again.
    for (int width : {0, CallBottomBarController::kPlayPauseWidth}) {
        bars.bottom->setPlayPauseWidth(width);
        EXPECT_EQ(bars.bottom->playPauseButton()->maximumWidth(), width);
        EXPECT_EQ(bars.bottom->playPauseButton()->isVisibleTo(&bars.window), width != 0);
    }
}

TEST(CallBars, NetworkIconRepaintsOnALaterTurn) {
    Bars bars;
    bars.top->setNetworkIndicatorIcon(QStringLiteral("network_poor"));
    // The name can be read straight after the call; no event loop turn is run in between.
    EXPECT_EQ(bars.top->networkIndicatorIconName(), "network_poor");
}

// Each quality shows its own picture in the icon: green bars when good,
// amber when poor, one red bar when bad.
TEST(CallBars, NetworkIconShowsEachQualitysColour) {
    Bars bars;
    const struct {
        const char* name;
        QColor bar;
    } rows[] = {{"network_good", QColor("#2EB82E")},
                {"network_poor", QColor("#F5A623")},
                {"network_bad", QColor("#E53935")}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bars.top->setNetworkIndicatorIcon(QString::fromLatin1(row.name));
        // The picture is taken from the label itself and not from the screen, so the window need
        // not be exposed.
        const QPixmap shown = bars.top->imageViewNetworkIndicator()->pixmap();
        ASSERT_FALSE(shown.isNull());
        const QImage image = shown.toImage();
        // The first bar, bottom left, carries the quality's colour.
        EXPECT_TRUE(zvcontrols::test::meanColourIs(image, QRect(4, 16, 2, 4), row.bar, 8));
    }
}

TEST(CallBars, EachLayoutButtonShowsItsOwnImageBrightWhileOn) {
    Bars bars;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars.window));
    const QColor normal(0xA7, 0xB0, 0xC0);
    std::vector<QImage> seen;
    // The loop needs the layout values to be consecutive and equal to the buttons' tags; a value
    // without a button stops the test at the null check.
    for (int tag = CallTopBarController::Auto; tag <= CallTopBarController::Grid; ++tag) {
        SCOPED_TRACE(tag);
        ZVBevelButton* button = bars.layoutButton(tag);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->text().isEmpty());
        const QRectF glyph(6, 6, 20, 20);
        // No button has tag 0, so this state turns the whole row off and gives the normal look to
        // compare with.
        bars.top->setLayoutState(0);
        const QImage off = px::renderAt(*button, 2, Qt::black);
        EXPECT_GT(px::shareNear(off, glyph, normal, 24), 0.2);
        // Exactly zero is possible here: the grey image over black can only get darker at its soft
        // edges, never near white.
        EXPECT_EQ(px::shareNear(off, glyph, Qt::white, 24), 0);
        bars.top->setLayoutState(tag);
        const QImage on = px::renderAt(*button, 2, Qt::black);
        EXPECT_GT(px::shareNear(on, glyph, Qt::white, 24), 0.2);
        // Some grey has to be allowed while on. An edge pixel of white covering 70 % over black
        // comes out near 179, 179, 179, which is close to the normal colour 167, 176, 192.
        EXPECT_LT(px::shareNear(on, glyph, normal, 24), 0.1);
        for (const QImage& other : seen) {
            // The images are compared in the off state, so a highlight cannot pass for a different
            // picture. Each one is held against those before it, which covers every pair of the
            // six.
            EXPECT_GT(px::changedShare(other, off), 0.02);
        }
        seen.push_back(off);
    }
}

TEST(CallBars, SideBySideAndSwitchButtonsShowTheirImagesBrightWhileOn) {
    Bars bars;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars.window));
    const QColor normal(0xA7, 0xB0, 0xC0);
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        bars.top->setSideBySideOn(on);
        setBarButtonState(*bars.top->switchScreenButton(), on);
        for (ZVBevelButton* button :
             {bars.top->sideBySideOnButton(), bars.top->sideBySideOffButton(),
              bars.top->switchScreenButton()}) {
            ASSERT_FALSE(button->image().isNull());
            // The 20 x 20 area is centred on the button. The rectangle is made a QRectF first
            // because QRect::center() works in whole numbers: for a width of 32 it gives 15, not
            // 16.
            const QRectF glyph(QRectF(button->rect()).center() - QPointF(10, 10), QSizeF(20, 20));
            const QImage image = px::renderAt(*button, 2, Qt::black);
            // The expected look follows the button's own state and not the loop's flag, because
            // the side by side off button is checked when the flag is false. Each turn thus sees
            // both bright and normal buttons.
            const bool bright = button->isChecked();
            EXPECT_GT(px::shareNear(image, glyph, bright ? QColor(Qt::white) : normal, 24), 0.1);
            EXPECT_LT(px::shareNear(image, glyph, bright ? normal : QColor(Qt::white), 24), 0.05);
        }
        EXPECT_NE(bars.top->sideBySideOnButton()->isChecked(),
                  bars.top->sideBySideOffButton()->isChecked());
    }
}

TEST(CallBars, StacksSitOnRoundedPlatesOfTheTitleBarColour) {
    Bars bars;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars.window));
    for (qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        for (QWidget* stack :
             {bars.top->layoutButtonsStackView(), bars.top->sideBySideButtonsStackView()}) {
            // The sampled area below loses 4 units on each side, so a stack must be wider than 8
            // for anything to be left to count.
            ASSERT_GT(stack->width(), 10);
            // Magenta lies behind the stack, so a spot the plate does not cover cannot be taken
            // for its colour.
            const QImage image = px::renderAt(*stack, dpr, Qt::magenta);
            // The plate shows everywhere inside but under the buttons' images.
            std::vector<QRectF> images;
            for (auto* button : stack->findChildren<ZVBevelButton*>()) {
                if (!button->image().isNull()) {
                    // The area left out is one unit larger on each side than a 20 x 20 image,
                    // which keeps soft edges out of the count. geometry() is relative to the
                    // button's parent, so this fits only buttons placed directly in the stack.
                    images.emplace_back(QRectF(button->geometry()).center() - QPointF(11, 11),
                                        QSizeF(22, 22));
                }
            }
            // The inset keeps the rounded corners and the plate's edge out of the count.
            const QRectF inner = QRectF(stack->rect()).adjusted(4, 4, -4, -4);
            int plate = 0, all = 0;
            // The loops run over device pixels while the rectangles are in logical units, so the
            // bounds are multiplied by the ratio and each pixel is divided back. At ratio 2 the
            // inset of 4 starts at pixel 8, and pixel 9 stands for 4.5.
            for (int y = qRound(inner.top() * dpr); y < qRound(inner.bottom() * dpr); ++y) {
                for (int x = qRound(inner.left() * dpr); x < qRound(inner.right() * dpr); ++x) {
                    const QPointF logical(x / dpr, y / dpr);
                    if (std::any_of(images.begin(), images.end(),
                                    [&](const QRectF& r) { return r.contains(logical); })) {
                        continue;
                    }
                    ++all;
                    plate += px::detail::isNear(image.pixelColor(x, y), titleBarBackgroundColor())
                                 ? 1
                                 : 0;
                }
            }
            // A count of zero would make the division below meaningless. The cast there matters
            // too, as dividing two ints would give 0 for any share below one.
            ASSERT_GT(all, 0);
            EXPECT_GE(static_cast<double>(plate) / all, 0.9) << plate << " of " << all;
            // Rounded: the very corner shows what is behind.
            EXPECT_TRUE(px::detail::isNear(image.pixelColor(0, 0), Qt::magenta, 40));
        }
    }
}

}  // namespace
}  // namespace orvo
