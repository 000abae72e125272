// Every text, tooltip and accessible name of the hint popups, the
// participants panel, the meeting panel, the recording panel and the
// call-quality pages comes from the English catalog: none reads as a bare key.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

#include "App/Bridge/AppSettings.h"
#include "Call/CallBottomBarController.h"
#include "Call/CallHintInfoPopupCoordinator.h"
#include "Call/CallQualityCoordinator.h"
#include "Call/CallRecordingWindowController.h"
#include "Call/CallTopBarController.h"
#include "Call/CallViewController.h"
#include "Call/MeetingInfoPanel.h"
#include "Call/ParticipantsViewController.h"
#include "Call/VideoPreviewCoordinator.h"
#include "Core/Base/GuiExecutor.h"
#include "EnglishCatalog.h"
#include "FakeMeetingInfoSession.h"
#include "FakeParticipantsSession.h"

namespace orvo {
namespace {

::testing::AssertionResult noBareKeys(QWidget& root) {
    // The pattern is anchored at both ends and wants at least one underscore between runs of
    // letters and digits, so "a_b" counts as a bare key while "Stop" and "Participants (2)" do
    // not. An empty string cannot match either, so widgets without a tooltip or an accessible name
    // pass.
    static const QRegularExpression key(QStringLiteral("^[A-Za-z0-9]+(_[A-Za-z0-9]+)+$"));
    // findChildren walks all levels below the root but leaves out the root itself, hence the
    // prepend. It ignores visibility, so the texts of hidden children are checked too.
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        QStringList texts{widget->toolTip(), widget->accessibleName(),
                          widget->accessibleDescription()};
        // Labels and buttons add their own text to the three strings read from any widget. A text
        // held elsewhere, such as a line edit's placeholder, is not looked at here.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << button->text();
        }
        for (const QString& text : texts) {
            if (key.match(text).hasMatch()) {
                // The first match ends the walk, so a failure names one widget class and its text
                // even if more widgets show keys.
                return ::testing::AssertionFailure()
                       << widget->metaObject()->className() << " shows " << text.toStdString();
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(CallPanelTexts, NoBareKeys) {
    // Declared first and so destroyed last: the catalog stays in place until the widgets created
    // below are gone.
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    for (unsigned type : {0u, 1u, 2u}) {
        SCOPED_TRACE(type);
        CallHintInfoPopupCoordinator popup(type);
        // Type 2 gets the handler for a detected device, which needs a device name; types 0 and 1
        // share the host-mute handler.
        auto* frame = popup.createRootViewControllerWithSetupHandler(
            type == 2
                ? CallHintInfoPopupCoordinator::deviceDetectedSetupHandler(QStringLiteral("Mic"))
                : CallHintInfoPopupCoordinator::hostMuteSetupHandler(true));
        EXPECT_TRUE(noBareKeys(*frame));
    }
    auto session = std::make_shared<test::FakeParticipantsSession>();
    session->people = {{QStringLiteral("Ann"), QStringLiteral("a"), true, false, false},
                       {QStringLiteral("Bob"), QStringLiteral("b"), false, true, false}};
    ParticipantsViewController participants(std::make_unique<ParticipantsViewModel>(session));
    participants.resize(320, 300);
    participants.show();
    EXPECT_TRUE(noBareKeys(participants));
    // Setting the fake's fields tells nobody. The panel hears of the change through the two
    // observer calls that tell() passes on, so the fields have to be set before them.
    session->muteAll = true;
    session->locked = true;
    session->tell([](ParticipantsSessionObserver& o) {
        o.callSessionControllerDidChangeConferenceMuteAllState();
        o.callSessionControllerDidChangeConferenceLockState();
    });
    EXPECT_TRUE(noBareKeys(participants));
    // The number in the title comes from the two people given to the fake session above.
    EXPECT_EQ(participants.viewModel()->participantsTitle(), QStringLiteral("Participants (2)"));
    ManualAppClock clock;
    CallRecordingCoordinator recording(clock);
    CallRecordingWindowController* panel = recording.createWindowController();
    EXPECT_TRUE(noBareKeys(*panel));
    // The panel is checked a second time because disabling the pause button is a state of its own.
    panel->setPauseButtonEnabled(false);
    EXPECT_TRUE(noBareKeys(*panel));
    // Both chat settings get a fresh session, coordinator and panel, so nothing shown for the
    // first can stay on for the second.
    for (bool chat : {true, false}) {
        auto meeting = std::make_shared<test::FakeMeetingInfoSession>();
        meeting->chatEnabled = chat;
        meeting->people.people = session->people;
        auto coordinator = std::make_shared<MeetingInfoCoordintor>(meeting, clock);
        // The test owns this panel. Being declared after the coordinator, it is deleted before it
        // at the end of the pass.
        std::unique_ptr<MeetingInfoViewController> info(
            coordinator->createRootViewControllerWithTabType(2));
        info->resize(360, 480);
        info->show();
        EXPECT_TRUE(noBareKeys(*info));
    }
    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("Orvo.conf")));
    CallQualityCoordinator survey(&settings);
    CallQualityMainViewController* quality = survey.createRootViewController();
    auto* page = qobject_cast<CallQualityViewController*>(quality->contentViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(noBareKeys(*quality));
    // An empty description makes sendErrorText give its general sentence, which puts an error on
    // the page without any upload.
    page->showSendError(CallQualityViewModel::sendErrorText({}));
    EXPECT_TRUE(noBareKeys(*quality));
    // Calling the coordinator's method directly moves the survey on with no feedback manager set.
    // The content is fetched again afterwards, since page may no longer be the one shown.
    survey.didSelectSendFeedback();
    EXPECT_TRUE(noBareKeys(*quality->contentViewController()));
}

TEST(CallPanelTexts, BarsAndPreviewShowNoBareKeys) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    // The window is declared before the two bars built on it, so the bars are destroyed first.
    QWidget window;
    CallTopBarController top(&window);
    CallBottomBarController bottom(&window);
    bottom.setBackgroundBlurSupported([] { return true; });
    top.viewDidLoad();
    bottom.viewDidLoad();
    EXPECT_TRUE(noBareKeys(window));

    ManualAppClock clock;
    GuiExecutor executor;
    VideoPreviewCoordinator::Environment environment;
    // The environment holds plain pointers to the clock and the executor, so both are declared
    // before the preview and outlive it.
    environment.mediaControls.clock = &clock;
    environment.mediaControls.executor = &executor;
    VideoPreviewCoordinator preview(environment);
    std::unique_ptr<QWidget> view(preview.createRootViewController());
    // Checked first, so that the walk below is not made over a preview lacking its accessory view.
    ASSERT_NE(qobject_cast<VideoPreviewViewController*>(view.get())->accessoryView(), nullptr);
    EXPECT_TRUE(noBareKeys(*view));
}

TEST(CallPanelTexts, CallWindowShowsNoBareKeysInAnyState) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    CallViewController window(nullptr);
    window.resize(640, 480);
    window.show();
    EXPECT_TRUE(noBareKeys(window));
    // The states run in this order on one window and build on each other: the second hides the
    // loading view that the first has shown. A new entry therefore starts from whatever the
    // entries before it left behind.
    const std::function<void(CallViewController&)> states[] = {
        [](CallViewController& w) {
            w.showLoadingView();
            w.enableLoadingMode(true);
        },
        [](CallViewController& w) {
            w.hideLoadingView();
            w.setOnHoldIndicatorVisible(true);
            w.showAudioOnlyView();
        },
        [](CallViewController& w) { w.showCameraOffView(); },
        [](CallViewController& w) { w.showPresentationOnlyViewWithSharingStatus(false); },
        [](CallViewController& w) { w.showPresentationOnlyViewWithSharingStatus(true); },
        [](CallViewController& w) { w.showRecordingIndicatorLocal(false, true, false); },
        [](CallViewController& w) { w.showRecordingIndicatorLocal(false, false, true); },
        [](CallViewController& w) {
            w.showFlashMessageWithText(QStringLiteral("Recording started"));
            w.showSpeechToTextController(new QWidget);
        },
        [](CallViewController& w) {
            for (bool on : {true, false}) {
                w.setVideoOn(on);
                w.setAudioInputOn(on);
                w.setAudioOutputOn(on);
                w.setRecordingOn(on);
                w.setPlayPauseOn(on);
                w.setPreviewOn(on, on);
                w.setFullscreenButtonOn(on);
            }
        },
    };
    // EXPECT lets the loop go on after a failure, so one run reports on all the states.
    for (const auto& state : states) {
        state(window);
        EXPECT_TRUE(noBareKeys(window));
    }
}

}  // namespace
}  // namespace orvo
