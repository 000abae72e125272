// The muted-state popup: its title and buttons for each mute case, the
// keys that close it (and those that reach the application), the 60 s close
// on the test clock, nothing after it has gone, the box written at once, a
// fresh popup per showing, its colours at scale 1 and 2, and its names.
#include <gtest/gtest.h>

#include <PixelRules.h>
#include <QAccessible>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "App/Bridge/AppSettings.h"
#include "Call/MuteStatusPopupCoordinator.h"
#include "EnglishCatalog.h"
#include "UIControls/Utilities.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

// Only counts requests. The popup asks to be closed and does not take itself down, so a test that
// wants it gone must hide or destroy it.
struct Closes final : MuteStatusPopupCoordinatorDelegate {
    void muteStatusPopupShouldClose() override { ++count; }
    int count = 0;
};

// Key releases that reach it.
struct Receiver final : QWidget {
    // Keeps the key but not its modifiers, and sees releases only: a key press leaves no trace
    // here.
    void keyReleaseEvent(QKeyEvent* event) override { released.push_back(event->key()); }
    std::vector<int> released;
};

// One popup with its own settings file and clock, so no state passes from one case to the next.
// The order of the members matters: the view is last and is destroyed first, while the
// coordinator, clock and settings are still there, and the temporary directory goes last.
struct Popup {
    // The first two arguments are true when the device is muted; audioOnly marks a call without
    // video.
    Popup(bool audio = true, bool video = true, bool audioOnly = false)
        : settings(dir.filePath(QStringLiteral("Orvo.conf"))), coordinator(&settings, &clock) {
        coordinator.setDelegate(closes);
        // The coordinator hands out a plain pointer and the caller owns the view, so it goes
        // straight into the unique_ptr.
        view.reset(coordinator.createRootViewController(audio, video, audioOnly));
    }
    QTemporaryDir dir;
    AppSettings settings;
    ManualAppClock clock;
    MuteStatusPopupCoordinator coordinator;
    std::shared_ptr<Closes> closes = std::make_shared<Closes>();
    std::unique_ptr<MuteStatusPopupViewController> view;
};

// Sends one event at once, without the matching press that QTest::keyClick would add. Going
// through the application lets event filters installed there see it before the target does.
void release(QWidget& to, int key, Qt::KeyboardModifiers modifiers,
             QEvent::Type type = QEvent::KeyRelease) {
    QKeyEvent event(type, key, modifiers);
    QApplication::sendEvent(&to, &event);
}

TEST(MuteStatusPopup, TitleAndButtonsForEachMuteCase) {
    const test::EnglishCatalog english;
    // qtTrId returns the id itself when no catalogue is loaded, so without this the text checks
    // could match on raw ids.
    ASSERT_TRUE(english.installed());
    const struct {
        bool audio, video, audioOnly;
        const char* title;
        // audioOnly overrides the video state. In the last row nothing is muted, yet the title is
        // still the microphone one, the video button is hidden and the audio button shows the on
        // state.
        bool twoButtons, audioOn, videoOn;
    } rows[] = {
        {true, true, false, "Muted_State_Alert_Mic_Video_Message", true, false, false},
        {false, true, false, "Muted_State_Alert_Video_Message", true, true, false},
        {true, false, false, "Muted_State_Alert_Mic_Message", true, false, true},
        {true, true, true, "Muted_State_Alert_Mic_Message", false, false, false},
        {false, false, true, "Muted_State_Alert_Mic_Message", false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.title) + (row.audioOnly ? " audio only" : ""));
        Popup p(row.audio, row.video, row.audioOnly);
        p.view->show();
        EXPECT_EQ(p.view->titleLabel()->text(), qtTrId(row.title));
        EXPECT_EQ(p.view->messageLabel()->text(), qtTrId("Muted_State_Alert_Mic_Video_Subnote"));
        // isVisible is true only when the parents are shown as well, which is why the popup is
        // shown before it is checked.
        EXPECT_EQ(p.view->videoButton()->isVisible(), row.twoButtons);
        EXPECT_EQ(p.view->audioButton()->text(),
                  qtTrId(row.audioOn ? "Muted_State_Alert_Audio_On_Button_Title"
                                     : "Muted_State_Alert_Audio_Off_Button_Title"));
        EXPECT_EQ(p.view->audioImageName(), row.audioOn ? QStringLiteral("unmuted_status_audio")
                                                        : QStringLiteral("muted_status_audio"));
        if (row.twoButtons) {
            EXPECT_EQ(p.view->videoButton()->text(),
                      qtTrId(row.videoOn ? "Muted_State_Alert_Video_On_Button_Title"
                                         : "Muted_State_Alert_Video_Off_Button_Title"));
            EXPECT_EQ(p.view->videoImageName(), row.videoOn ? QStringLiteral("unmuted_status_video")
                                                            : QStringLiteral("muted_status_video"));
        }
        // They only show the state.
        QTest::mouseClick(p.view->audioButton(), Qt::LeftButton);
        EXPECT_EQ(p.closes->count, 0);
    }
}

// What the popup says, in English, for the microphone alone, the camera
// alone and both: each sentence agrees with the devices it is about.
TEST(MuteStatusPopup, TheTextsAgreeWithTheMutedDevices) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    const QString note =
        QStringLiteral("You can change this at any time with the buttons of the call window.");
    // Literal English instead of ids, so a changed or wrong catalogue entry fails here even though
    // the test above would still pass. The second row drops the camera from the sentence because
    // the call is audio only.
    const struct {
        bool audio, video, audioOnly;
        const char* title;
    } rows[] = {
        {true, false, false, "Your microphone is muted"},
        {true, true, true, "Your microphone is muted"},
        {false, true, false, "Your camera is muted"},
        {true, true, false, "Your microphone and camera are muted"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        Popup p(row.audio, row.video, row.audioOnly);
        p.view->show();
        EXPECT_EQ(p.view->titleLabel()->text(), QString::fromUtf8(row.title));
        EXPECT_EQ(p.view->messageLabel()->text(), note);
    }
}

TEST(MuteStatusPopup, PlainEscapeSpaceOrReturnReleaseClosesAndIsSwallowed) {
    // A release closes for Escape, Space and Return, bare or with Meta. Shift, Alt or Control let
    // it through, and so does the press itself. Enter on the keypad has a different key code from
    // Return and is not among the closing keys.
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QEvent::Type type;
        bool closes;
    } rows[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, QEvent::KeyRelease, true},
        {"Space", Qt::Key_Space, Qt::NoModifier, QEvent::KeyRelease, true},
        {"Return", Qt::Key_Return, Qt::NoModifier, QEvent::KeyRelease, true},
        {"Meta+Escape", Qt::Key_Escape, Qt::MetaModifier, QEvent::KeyRelease, true},
        {"Shift+Escape", Qt::Key_Escape, Qt::ShiftModifier, QEvent::KeyRelease, false},
        {"Alt+Return", Qt::Key_Return, Qt::AltModifier, QEvent::KeyRelease, false},
        {"Ctrl+Space", Qt::Key_Space, Qt::ControlModifier, QEvent::KeyRelease, false},
        {"Escape down", Qt::Key_Escape, Qt::NoModifier, QEvent::KeyPress, false},
        {"A", Qt::Key_A, Qt::NoModifier, QEvent::KeyRelease, false},
        {"Enter", Qt::Key_Enter, Qt::NoModifier, QEvent::KeyRelease, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Popup p;
        // A control of the window the popup is in.
        QWidget window;
        Receiver besides;
        besides.setParent(&window);
        // The popup becomes a sibling of the receiver in one window, so the key is aimed at
        // another widget and the popup still has to notice it.
        p.view->setParent(&window);
        window.show();
        release(besides, row.key, row.modifiers, row.type);
        EXPECT_EQ(p.closes->count, row.closes ? 1 : 0);
        // The receiver does not record presses, so the one press row is taken as passed on, and
        // only its close count really tests it.
        const bool reached = !besides.released.empty() || row.type == QEvent::KeyPress;
        EXPECT_EQ(reached, !row.closes);
        // The window is destroyed before the popup struct and deletes its children. Left inside,
        // the view would be deleted there and then a second time by its unique_ptr.
        p.view->setParent(nullptr);
    }
}

// A dialog over the call: Space pressed and released on its focused button
// clicks it, and the popup stays; so for the other keys.
TEST(MuteStatusPopup, KeysForAnotherWindowAreThatWindowsAndLeaveItShown) {
    Popup p;
    p.view->show();
    QPushButton quit(QStringLiteral("Quit"));
    int clicked = 0;
    QObject::connect(&quit, &QPushButton::clicked, [&] { ++clicked; });
    quit.show();
    // A push button clicks on the release. If the popup swallowed it, there would be no click and
    // the button would stay down, which the next two checks would show.
    QTest::keyClick(&quit, Qt::Key_Space);
    EXPECT_EQ(clicked, 1);
    EXPECT_FALSE(quit.isDown());
    Receiver elsewhere;
    for (const int key : {Qt::Key_Escape, Qt::Key_Return}) {
        release(elsewhere, key, Qt::NoModifier);
    }
    EXPECT_EQ(elsewhere.released, (std::vector<int>{Qt::Key_Escape, Qt::Key_Return}));
    EXPECT_EQ(p.closes->count, 0);
    // Its window's own QWindow, as the platform's keys first reach it.
    QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    // The native window exists only after show, and the next line dereferences it.
    ASSERT_NE(p.view->windowHandle(), nullptr);
    QCoreApplication::sendEvent(p.view->windowHandle(), &space);
    // Exactly one: the event may travel on from the window to its widget, but a single release
    // must not be counted twice.
    EXPECT_EQ(p.closes->count, 1);
}

TEST(MuteStatusPopup, ClosesAfterSixtySecondsAndNothingAfterItHasGone) {
    Popup p;
    p.view->show();
    // 59999 ms and then 1 ms pin the limit to exactly 60 seconds, with no waiting in real time.
    p.clock.advance(59999ms);
    EXPECT_EQ(p.closes->count, 0);
    p.clock.advance(1ms);
    EXPECT_EQ(p.closes->count, 1);
    // The call window takes it down.
    p.view->hide();
    Receiver elsewhere;
    for (const int key : {Qt::Key_Escape, Qt::Key_Space, Qt::Key_Return}) {
        release(elsewhere, key, Qt::NoModifier);
    }
    EXPECT_EQ(elsewhere.released,
              (std::vector<int>{Qt::Key_Escape, Qt::Key_Space, Qt::Key_Return}));
    // Hidden before its time: the timer is gone too.
    Popup early;
    early.view->show();
    early.view->hide();
    // Twice the limit, so a timer that was left running or started late would have fired by now.
    early.clock.advance(120s);
    EXPECT_EQ(early.closes->count, 0);
    // Released while shown: the filter goes with it.
    Popup released;
    released.view->show();
    // Destroys the view while it is still shown, without hiding it first. Whatever it registered
    // has to be undone by its destructor, or the next key release would reach a dead object.
    released.view.reset();
    release(elsewhere, Qt::Key_Escape, Qt::NoModifier);
    released.clock.advance(120s);
    EXPECT_EQ(released.closes->count, 0);
    // The last key from the loop above was Return, so finding Escape at the end proves that this
    // release arrived.
    EXPECT_EQ(elsewhere.released.back(), Qt::Key_Escape);
}

TEST(MuteStatusPopup, CloseButtonAndTheBoxWrittenAtOnce) {
    Popup p;
    p.view->show();
    EXPECT_FALSE(p.view->skipMediaMutedWarningButton()->isChecked());
    QTest::mouseClick(p.view->skipMediaMutedWarningButton(), Qt::LeftButton);
    EXPECT_TRUE(p.settings.isSkipMediaMutedWarning());
    // Stored before the popup closes: another reader sees it.
    EXPECT_TRUE(AppSettings(p.settings.filePath()).isSkipMediaMutedWarning());
    EXPECT_EQ(p.closes->count, 0);
    QTest::mouseClick(p.view->closeButton(), Qt::LeftButton);
    EXPECT_EQ(p.closes->count, 1);
    // The next popup is new and shows the stored box.
    std::unique_ptr<MuteStatusPopupViewController> next(
        p.coordinator.createRootViewController(true, false, false));
    // The first view is still alive in p, so the new one cannot share its address and the pointers
    // tell whether it was made afresh. Being declared after p, it is also destroyed before p's
    // coordinator.
    EXPECT_NE(next.get(), p.view.get());
    EXPECT_EQ(p.coordinator.rootViewController(), next.get());
    EXPECT_TRUE(next->skipMediaMutedWarningButton()->isChecked());
    // A delegate set later reaches the newest popup.
    auto later = std::make_shared<Closes>();
    p.coordinator.setDelegate(later);
    QTest::mouseClick(next->closeButton(), Qt::LeftButton);
    EXPECT_EQ(later->count, 1);
}

TEST(MuteStatusPopup, WhiteRoundedSheetWithItsFooterAtBothScalesAndNamedControls) {
    const test::EnglishCatalog english;
    Popup p;
    p.view->resize(312, 268);
    p.view->show();
    // Read after show, once the layout has placed the footer; it is the same at both scales
    // because it is in logical pixels.
    const QRect footer = p.view->footerView()->geometry();
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        // Black behind a white sheet makes any unpainted spot stand out. The far corner squares
        // start at 312 - 5 = 307 and 268 - 5 = 263, which depends on the size set above.
        const QImage image = zvcontrols::test::renderAt(*p.view, dpr, Qt::black);
        EXPECT_TRUE(zvcontrols::test::regionIs(image, QRectF(16, 20, 40, 20), Qt::white));
        EXPECT_TRUE(
            zvcontrols::test::regionIs(image, QRectF(footer.right() - 40, footer.top() + 4, 16, 10),
                                       customAlertFooterColor()));
        // Corner radius 16: the corners show what lies behind.
        for (const QPointF corner :
             {QPointF(0, 0), QPointF(307, 0), QPointF(0, 263), QPointF(307, 263)}) {
            EXPECT_TRUE(zvcontrols::test::regionIs(image, QRectF(corner, QSizeF(5, 5)), Qt::black))
                << corner.x() << ", " << corner.y();
        }
        EXPECT_TRUE(zvcontrols::test::textContrasts(image, QRectF(p.view->titleLabel()->geometry()),
                                                    Qt::white));
    }
    for (QWidget* control : std::initializer_list<QWidget*>{
             p.view->closeButton(), p.view->skipMediaMutedWarningButton(), p.view->audioButton(),
             p.view->videoButton()}) {
        const QString name =
            QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << control->metaObject()->className();
        // Message ids are written with underscores, so one in a name means an untranslated id
        // would be read out to the user.
        EXPECT_FALSE(name.contains(u'_')) << name.toStdString();
    }
    // Tab reaches the box; Shift+Space (a release the popup lets pass) ticks it.
    p.view->closeButton()->setFocus();
    QTest::keyClick(p.view->closeButton(), Qt::Key_Tab);
    // focusWidget reports the focus inside the popup even if its window is not the active one, so
    // the check does not depend on the desktop.
    ASSERT_EQ(p.view->focusWidget(), p.view->skipMediaMutedWarningButton());
    // A plain Space release would be taken as a request to close before the box received it, so
    // the box could not be ticked that way. With Shift the key passes, and the count below stays
    // at 0.
    QTest::keyClick(p.view->skipMediaMutedWarningButton(), Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_TRUE(p.settings.isSkipMediaMutedWarning());
    EXPECT_EQ(p.closes->count, 0);
}

}  // namespace
}  // namespace orvo
