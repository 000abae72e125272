// The share panel window (offscreen): every button's press reaches its view
// model method, the states the call sets show on the buttons, the panel's
// set-up, its widths when expanded, collapsed and with the pause button,
// the levels of following, and its look.
#include "ScreenSharing/SharePanelWindowController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <PixelRules.h>
#include "EnglishCatalog.h"
#include "UIControls/ColoredView.h"
#include "ZVControls/ZVBevelButton.h"
#include "ZVControls/ZVClickablePanel.h"

namespace orvo {
namespace {

using Log = std::vector<std::string>;
using zvcontrols::ZVBevelButton;

// Records each press with the pressed buttons' states at that moment.
class Model final : public SharePanelViewModelType {
public:
    explicit Model(Log& log) : log_(log) {}
    // Logged so that a test can tell when the window was loaded, and that it was loaded once.
    void didLoadView() override { log_.push_back("load"); }
    void didPressVideoButton() override { log_.push_back("video"); }
    void didPressAudioInputButton() override { log_.push_back("audio input"); }
    void didPressAudioOutputButton() override { log_.push_back("audio output"); }
    void didPressAnnotationButton() override { log_.push_back("annotation"); }
    void didPressRecordingButton() override { log_.push_back("recording"); }
    void didPressPlayPause() override { log_.push_back("play pause"); }
    void didPressShareScreenButton() override { log_.push_back("share screen"); }
    void didPressHangupButton() override { log_.push_back("hangup"); }
    void didPressPIPButton() override { log_.push_back("pip"); }
    void didPressParticipantsButton() override {
        // The probe is read while the press is being handled, so the entry holds the button's
        // state at that moment, not after the click is over. Without a probe it logs 0.
        log_.push_back(std::string("participants, on ") + (probe && probe() ? "1" : "0"));
    }
    void didPressKeypadButton() override {
        log_.push_back(std::string("keypad, on ") + (probe && probe() ? "1" : "0"));
    }
    // The fake keeps no delegate and so never calls back into the panel. Whatever changes on the
    // buttons comes from the controller or from the test itself.
    SharePanelViewModelViewDelegate* viewDelegate() const override { return nullptr; }
    void setViewDelegate(SharePanelViewModelViewDelegate*) override {}

    // Set by a test to read the button being clicked. The closure may refer to the test's locals,
    // so it has to be replaced before a press made after they have gone.
    std::function<bool()> probe;

private:
    Log& log_;
};

// A loaded panel with an empty log. The view model is set before window() because the load reports
// to it, and the "load" entry that follows is cleared so tests see only their own presses.
struct Panel {
    Panel() {
        controller.setViewModel(model);
        controller.window();
        log.clear();
    }
    const test::EnglishCatalog english;
    // The model writes to this log through a reference, so it is declared first and destroyed
    // after the controller and the model.
    Log log;
    std::shared_ptr<Model> model = std::make_shared<Model>(log);
    SharePanelWindowController controller;
};

TEST(SharePanelWindowController, EveryButtonSendsItsViewModelPress) {
    Panel p;
    p.controller.window()->show();
    // Expanding and showing the pause button bring every button in the table on screen at once.
    // Participants and keypad have a test of their own, because they also change state.
    p.controller.expandSharePanel(true);
    p.controller.showPauseButton(true);
    auto& c = p.controller;
    const struct {
        ZVBevelButton* button;
        std::string press;
    } rows[] = {
        {c.videoButton(), "video"},
        {c.audioInputButton(), "audio input"},
        {c.audioOutputButton(), "audio output"},
        {c.shareScreenButton(), "share screen"},
        {c.annotationButton(), "annotation"},
        {c.recordingButton(), "recording"},
        {c.playPauseButton(), "play pause"},
        {c.endCallButton(), "hangup"},
        {c.PIPButton(), "pip"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.press);
        // Stops here if the button is hidden, so that a missing press below means broken wiring
        // and not a click that had nothing to land on.
        ASSERT_TRUE(row.button->isVisible());
        p.log.clear();
        QTest::mouseClick(row.button, Qt::LeftButton, {}, row.button->rect().center());
        EXPECT_EQ(p.log, Log{row.press});
    }
}

// Participants and keypad turn their own state off before the press goes on.
TEST(SharePanelWindowController, ParticipantsAndKeypadTurnOffBeforeThePress) {
    Panel p;
    p.controller.window()->show();
    p.controller.expandSharePanel(true);
    const struct {
        ZVBevelButton* button;
        std::string press;
    } rows[] = {
        {p.controller.participantsButton(), "participants, on 0"},
        {p.controller.keypadButton(), "keypad, on 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.press);
        // Both starting states matter. A checkable Qt button flips itself when clicked, so one
        // that starts off would reach the view model as on unless the panel turned it off first;
        // one that starts on is flipped off by the click alone.
        for (const bool before : {false, true}) {
            row.button->setChecked(before);
            // The closure refers to this pass's row and is replaced on each pass before the click
            // that uses it.
            p.model->probe = [&] { return row.button->isChecked(); };
            p.log.clear();
            QTest::mouseClick(row.button, Qt::LeftButton, {}, row.button->rect().center());
            EXPECT_EQ(p.log, Log{row.press});
            // Still off after the click is finished, so nothing turns the button back on once the
            // press has been passed on.
            EXPECT_FALSE(row.button->isChecked());
        }
    }
}

// More expands and less collapses: both widths from the layout, the rows
// shown in full when expanded, and a cycle returns the collapsed width.
TEST(SharePanelWindowController, ExpandAndCollapseReturnTheSameWidth) {
    Panel p;
    auto& c = p.controller;
    QWidget* window = c.window();
    // Placed away from the screen's corner, so the position checks below can notice a resize that
    // also moves the window.
    window->move(40, 30);
    window->show();
    // The reference width, read once the window is shown. It is compared and not written as a
    // number because it follows from the layout and its texts.
    const int collapsed = window->width();
    EXPECT_FALSE(c.isExpanded());
    EXPECT_EQ(c.moreLeading(), 0);
    EXPECT_TRUE(c.moreButton()->isVisible());
    EXPECT_FALSE(c.moreButtonsContainerView()->isVisible());
    EXPECT_FALSE(c.hangupButtonsContainer()->isVisible());
    EXPECT_FALSE(c.rightEarView()->isVisible());

    // Run twice so that a few pixels left over from the first collapse would show up as a wrong
    // width in the second.
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        // Clicks the real button where other tests call expandSharePanel(), so the wiring of More
        // and Less is covered too.
        QTest::mouseClick(c.moreButton(), Qt::LeftButton, {}, c.moreButton()->rect().center());
        EXPECT_TRUE(c.isExpanded());
        EXPECT_FALSE(c.moreButton()->isVisible());
        EXPECT_TRUE(c.rightEarView()->isVisible());
        // The expected width is built from the rows' own size hints, so it holds for other fonts
        // or texts. With hints of 300 and 90, moreLeading() must be 390 plus kExpandedGap.
        const int rows = c.moreButtonsContainerView()->sizeHint().width() +
                         c.hangupButtonsContainer()->sizeHint().width();
        EXPECT_EQ(c.moreLeading(), rows + SharePanelWindowController::kExpandedGap);
        EXPECT_GT(window->width(), collapsed);
        for (QWidget* row : {c.moreButtonsContainerView(), c.hangupButtonsContainer()}) {
            EXPECT_TRUE(row->isVisible());
            EXPECT_GE(row->width(), row->sizeHint().width()) << "shown in full";
            // A child's position is relative to its parent, so the row is mapped into window
            // coordinates first. The whole rectangle must then lie inside the window, which
            // catches a row that is wide enough but cut off at the edge.
            const QRect inWindow(row->mapTo(window, QPoint(0, 0)), row->size());
            EXPECT_TRUE(window->rect().contains(inWindow));
        }
        EXPECT_EQ(window->pos(), QPoint(40, 30));

        QTest::mouseClick(c.lessButton(), Qt::LeftButton, {}, c.lessButton()->rect().center());
        EXPECT_FALSE(c.isExpanded());
        EXPECT_EQ(c.moreLeading(), 0);
        EXPECT_EQ(window->width(), collapsed);
        EXPECT_TRUE(c.moreButton()->isVisible());
        EXPECT_FALSE(c.rightEarView()->isVisible());
        EXPECT_EQ(window->pos(), QPoint(40, 30));
    }
}

// The pause button widens the panel by 60 once and narrows it when hidden,
// collapsed or expanded, its origin kept.
TEST(SharePanelWindowController, PauseButtonWidensThePanelBy60Once) {
    // The extra width must not depend on which state the panel is in when the pause button
    // appears.
    for (const bool expanded : {false, true}) {
        SCOPED_TRACE(expanded);
        Panel p;
        auto& c = p.controller;
        QWidget* window = c.window();
        window->move(40, 30);
        window->show();
        c.expandSharePanel(expanded);
        // Read after the expand or collapse, so what follows measures the pause button's share
        // alone.
        const int before = window->width();
        EXPECT_FALSE(c.isPlayPauseButtonShown());
        EXPECT_FALSE(c.playPauseButton()->isVisible());

        c.showPauseButton(true);
        EXPECT_EQ(window->width(), before + 60);
        EXPECT_EQ(c.playPauseWidth(), 60);
        EXPECT_EQ(c.playPauseButton()->width(), 60);
        EXPECT_TRUE(c.playPauseButton()->isVisible());
        // Asking again for a button already shown must change nothing: the width stays at before +
        // 60 and does not become before + 120.
        c.showPauseButton(true);
        EXPECT_EQ(window->width(), before + 60) << "once";

        c.showPauseButton(false);
        EXPECT_EQ(window->width(), before);
        EXPECT_EQ(c.playPauseWidth(), 0);
        EXPECT_FALSE(c.playPauseButton()->isVisible());
        // The same rule the other way round: hiding a hidden button must not take off another 60
        // and leave the panel narrower than it began.
        c.showPauseButton(false);
        EXPECT_EQ(window->width(), before);
        EXPECT_EQ(window->pos(), QPoint(40, 30));

        // Expanding with the pause button shown keeps both additions.
        c.showPauseButton(true);
        // Goes to the other state and back, so a collapsed panel expands and collapses, and an
        // expanded one collapses and expands. Neither route may lose the 60 or add it twice.
        c.expandSharePanel(!expanded);
        c.expandSharePanel(expanded);
        EXPECT_EQ(window->width(), before + 60);
    }
}

// What the call sets shows on the buttons: state, title and enabled flag.
TEST(SharePanelWindowController, StateSettersAreMirrored) {
    Panel p;
    auto& c = p.controller;
    using Set = void (SharePanelWindowController::*)(bool);
    using Get = bool (SharePanelWindowController::*)() const;
    // One row per button and setter, called through member pointers so that all go through the
    // same checks. The recording button has two rows because two setters drive it, and both must
    // be seen through the one getter.
    const struct {
        const char* name;
        ZVBevelButton* button;
        Set setOn;
        Get isOn;
        Set setEnabled;
        Get isEnabled;
        QString onTitle, offTitle;  // empty: the title stays
    } rows[] = {
        {"audio input", c.audioInputButton(), &SharePanelWindowController::setIsAudioInputOn,
         &SharePanelWindowController::isAudioInputOn,
         &SharePanelWindowController::setIsAudioInputEnabled,
         &SharePanelWindowController::isAudioInputEnabled, "Mute", "Unmute"},
        {"audio output", c.audioOutputButton(), &SharePanelWindowController::setIsAudioOutputOn,
         &SharePanelWindowController::isAudioOutputOn,
         &SharePanelWindowController::setIsAudioOutputEnabled,
         &SharePanelWindowController::isAudioOutputEnabled, "Speaker Off", "Speaker On"},
        {"video", c.videoButton(), &SharePanelWindowController::setIsVideoOn,
         &SharePanelWindowController::isVideoOn, &SharePanelWindowController::setIsVideoEnabled,
         &SharePanelWindowController::isVideoEnabled, "Stop Video", "Start Video"},
        {"recording", c.recordingButton(), &SharePanelWindowController::setIsRecordingOn,
         &SharePanelWindowController::isRecordingOn,
         &SharePanelWindowController::setIsRecordingEnabled,
         &SharePanelWindowController::isRecordingEnabled, "Stop Recording", "Recording"},
        {"recording by the view model", c.recordingButton(),
         &SharePanelWindowController::setRecordingButtonOn,
         &SharePanelWindowController::isRecordingOn,
         &SharePanelWindowController::setIsRecordingEnabled,
         &SharePanelWindowController::isRecordingEnabled, "Stop Recording", "Recording"},
        {"self view", c.PIPButton(), &SharePanelWindowController::setIsPIPOn,
         &SharePanelWindowController::isPIPOn, &SharePanelWindowController::setIsPIPEnabled,
         &SharePanelWindowController::isPIPEnabled, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Read before any setter runs, and compared only in rows without titles, such as self
        // view. The recording button reaches its second row still on from the first, which does no
        // harm because that row names both its titles.
        const QString initial = row.button->text();
        // Whatever state the button starts in, this order makes it change at least twice, once in
        // each direction.
        for (const bool on : {true, false, true}) {
            (c.*row.setOn)(on);
            // The getter and the button are checked apart, so a flag that is stored but never
            // shown, or shown but not reported, fails.
            EXPECT_EQ((c.*row.isOn)(), on);
            EXPECT_EQ(row.button->isChecked(), on);
            const QString& title = on ? row.onTitle : row.offTitle;
            EXPECT_EQ(row.button->text(), title.isEmpty() ? initial : title);
            // Titles keep the panel's colours.
            EXPECT_EQ(row.button->attributedTitleColor(), QColor(0xA7, 0xB0, 0xC0));
        }
        // Disabled first, so each button is left enabled when its row ends.
        for (const bool enabled : {false, true}) {
            (c.*row.setEnabled)(enabled);
            EXPECT_EQ((c.*row.isEnabled)(), enabled);
            EXPECT_EQ(row.button->isEnabled(), enabled);
        }
    }
    for (const bool enabled : {false, true}) {
        c.setParticipantsEnabled(enabled);
        EXPECT_EQ(c.participantsButton()->isEnabled(), enabled);
    }
    // The title names what a press would do, not the current state: on, the recording runs and the
    // button offers "Pause"; off, it offers "Resume".
    c.setPlayPauseOn(true);
    EXPECT_EQ(c.playPauseButton()->text(), "Pause");
    EXPECT_TRUE(c.playPauseButton()->isChecked());
    c.setPlayPauseOn(false);
    EXPECT_EQ(c.playPauseButton()->text(), "Resume");
    EXPECT_FALSE(c.playPauseButton()->isChecked());
    EXPECT_EQ(c.playPauseButton()->attributedTitleColor(), QColor(0xA7, 0xB0, 0xC0));
}

// The load: titles, colours, the body and ears, drag mode 2, collapsed with
// the rows hidden, the view model told, and floating while it follows no
// window.
TEST(SharePanelWindowController, SetUpAtLoad) {
    // Built by hand and not with Panel, whose constructor already loads the window and clears the
    // log, the two things this test looks at.
    const test::EnglishCatalog english;
    Log log;
    SharePanelWindowController c;
    c.setViewModel(std::make_shared<Model>(log));
    EXPECT_TRUE(log.empty()) << "the window loads on first use";
    // The first use of the panel loads it. The log must then hold exactly one entry, so the view
    // model is told once.
    auto* panel = c.panel();
    EXPECT_EQ(log, Log{"load"});
    EXPECT_EQ(panel->dragMode(), 2u);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    // Qt then shows the window without making it active, so showing the panel does not take the
    // keyboard from the window in use.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    // The floating level, the same value that unfollowWindow() returns to. The number below is 0
    // because no window has been followed yet.
    EXPECT_EQ(c.level(), 26);
    EXPECT_EQ(c.followingWinNumber(), 0);

    // Video, audio and recording are left out because their titles change with their state;
    // StateSettersAreMirrored covers those.
    const struct {
        ZVBevelButton* button;
        QString title;
    } titles[] = {
        {c.shareScreenButton(), "Stop sharing"},
        {c.annotationButton(), "Annotate"},
        {c.moreButton(), "More"},
        {c.endCallButton(), "End Call"},
        {c.participantsButton(), "Participants"},
        {c.keypadButton(), "Keypad"},
        {c.PIPButton(), "Self View"},
    };
    for (const auto& t : titles) {
        EXPECT_EQ(t.button->text(), t.title);
    }
    for (ZVBevelButton* b :
         {c.videoButton(), c.audioInputButton(), c.audioOutputButton(), c.shareScreenButton(),
          c.annotationButton(), c.moreButton(), c.recordingButton(), c.endCallButton(),
          c.participantsButton(), c.keypadButton(), c.PIPButton()}) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_EQ(b->titleColor(), QColor(0xA7, 0xB0, 0xC0));
        EXPECT_EQ(b->hoverTitleColor(), QColor(Qt::white));
        EXPECT_TRUE(b->isHoverTitleHighlightEnabled());
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << "the shared content keeps the focus";
    }
    // The pause button is left out of the loop above since it differs from the others here: its
    // title does not light up under the pointer.
    EXPECT_FALSE(c.playPauseButton()->isHoverTitleHighlightEnabled());

    EXPECT_EQ(c.backgroundView()->backgroundColor(), QColor(0x1C, 0x22, 0x2D));
    EXPECT_EQ(c.backgroundView()->cornerRadius(), 8);
    EXPECT_EQ(c.leftEarView()->cornerRadius(), 8);
    EXPECT_EQ(c.leftEarView()->cornersMask(), 5u);
    EXPECT_EQ(c.rightEarView()->cornerRadius(), 8);
    // The two masks share no bit: 5 is 0101 and 10 is 1010. A change to one ear's corners
    // therefore needs a matching look at the other's.
    EXPECT_EQ(c.rightEarView()->cornersMask(), 10u);
    EXPECT_FALSE(c.isExpanded());
    // Asks isHidden() because the window has not been shown: isVisible() would be false for every
    // child, while isHidden() is true only for those hidden on purpose.
    EXPECT_TRUE(c.moreButtonsContainerView()->isHidden());
    EXPECT_TRUE(c.hangupButtonsContainer()->isHidden());
    EXPECT_TRUE(c.rightEarView()->isHidden());
    EXPECT_TRUE(c.playPauseButton()->isHidden());
}

// A positive number follows that window at the normal level; 0 or less and
// unfollow float the panel, the number kept.
TEST(SharePanelWindowController, FollowingSetsTheLevel) {
    Panel p;
    auto& c = p.controller;
    // The steps run in order on one controller, so each row starts from the one before. After 42,
    // following 0 raises the level to 26 but still reports 42; after 7, both the unfollow and -3
    // leave 7 in place. Reordering the rows changes the expected numbers.
    const struct {
        std::function<void()> step;
        int level;
        qint64 following;
    } rows[] = {
        {[&] { c.followWindow(42); }, 0, 42}, {[&] { c.followWindow(0); }, 26, 42},
        {[&] { c.followWindow(7); }, 0, 7},   {[&] { c.unfollowWindow(); }, 26, 7},
        {[&] { c.followWindow(-3); }, 26, 7}, {[&] { c.setLevel(999); }, 999, 7},
    };
    int i = 0;
    for (const auto& row : rows) {
        // The step's index goes into the trace, since the closures have no name to print when a
        // check fails.
        SCOPED_TRACE(i++);
        row.step();
        EXPECT_EQ(c.level(), row.level);
        EXPECT_EQ(c.followingWinNumber(), row.following);
    }
}

// The panel's look: the dark rounded body, the titles in the panel's grey,
// and corners that show what lies behind.
TEST(SharePanelWindowController, DarkBodyWithGreyTitles) {
    Panel p;
    auto& c = p.controller;
    // These states decide which titles are drawn, so they are fixed before rendering.
    c.setIsAudioInputOn(true);
    c.setIsVideoOn(false);
    c.setIsAudioOutputOn(true);
    c.setIsRecordingOn(false);
    QWidget* window = c.window();
    window->show();
    const QColor backdrop(Qt::white);
    // Drawn over white, which is far from the dark body, so a pixel where the panel is transparent
    // can be told from one it paints. Widget rectangles are used below as areas of this image, so
    // it must have the window's own size.
    const QImage image = zvcontrols::test::renderAt(*window, 1, backdrop);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    // Kept for a person to look at. The result of save() is not checked, so a folder that cannot
    // be written does not fail the test.
    image.save(QDir(folder).filePath(QStringLiteral("share-panel.png")));

    const QColor body(0x1C, 0x22, 0x2D);
    const QColor grey(0xA7, 0xB0, 0xC0);
    const QRectF all(window->rect());
    // Most of the panel is its body; the titles are its own grey.
    EXPECT_GT(zvcontrols::test::shareNear(image, all, body, 8), 0.6);
    for (ZVBevelButton* b :
         {c.videoButton(), c.audioInputButton(), c.shareScreenButton(), c.moreButton()}) {
        SCOPED_TRACE(b->text().toStdString());
        const QRectF area(QRectF(b->mapTo(window, QPoint(0, 0)), QSizeF(b->size())));
        // Smoothed text blends into the dark body at its edges, so few pixels have the full grey.
        // The check asks for more than 3 near it, enough to show that a title was drawn in that
        // colour.
        EXPECT_GT(zvcontrols::test::detail::countNear(image, area.toRect(), grey, 24), 3);
        EXPECT_EQ(zvcontrols::test::detail::countNear(image, area.toRect(), Qt::white, 8), 0)
            << "not hovered: no white title";
    }
    // The rounded corners show the backdrop; the middle of each side the body.
    EXPECT_TRUE(zvcontrols::test::detail::isNear(image.pixelColor(0, 0), backdrop));
    // Pixels count from 0, so the last column is width - 1.
    EXPECT_TRUE(zvcontrols::test::detail::isNear(image.pixelColor(image.width() - 1, 0), backdrop));
    // Taken one pixel in from the edge and at half the height, well away from the rounding, where
    // the body must reach the side.
    EXPECT_TRUE(zvcontrols::test::detail::isNear(image.pixelColor(1, image.height() / 2), body));
    EXPECT_TRUE(zvcontrols::test::detail::isNear(
        image.pixelColor(image.width() - 2, image.height() / 2), body));
}

}  // namespace
}  // namespace orvo
