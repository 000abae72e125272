// The call window's bars, the incoming-call view and the device panel at
// their least and preferred sizes: every control shows (an icon for each bar
// button), inside its bar and clear of the others, and every title is whole
// or cut with an ellipsis inside its box, none over another, with the
// English texts, at the device scale of the run (ctest runs it at 1 and,
// under QT_SCALE_FACTOR=2, at 2).
#include <gtest/gtest.h>

#include <ZVControls/ZVBevelButton.h>
#include <QApplication>
#include <QSet>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "Call/CallViewController.h"
#include "Call/HVNIncomingCallViewController.h"
#include "Call/MediaControlsCoordinator.h"
#include "EnglishCatalog.h"
#include "ShownTexts.h"
#include "UIControls/Utilities.h"

namespace orvo {
namespace {

using zvcontrols::ZVBevelButton;

void keepShot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("ORVO_DESKTOP_SHOTS");
    if (!folder.isEmpty()) {
        widget.grab().save(QStringLiteral("%1/%2-x%3.png")
                               .arg(folder, name)
                               .arg(widget.devicePixelRatioF()));
    }
}

// The bar's shown controls: each inside the bar, none over another, each
// button with a title showing an icon.
::testing::AssertionResult controlsFitApart(const QWidget& bar) {
    std::ostringstream faults;
    QList<const QWidget*> shown;
    for (const QWidget* control : bar.findChildren<QWidget*>()) {
        // The controls a user sees: buttons, labels and the indicators.
        if (control->isVisibleTo(&bar) && control->parentWidget() != nullptr &&
            (qobject_cast<const QAbstractButton*>(control) || control->inherits("QLabel") ||
             control->inherits("orvo::PulsarAnimationView"))) {
            shown << control;
        }
    }
    const auto inBar = [&bar](const QWidget* w) {
        return QRect(w->mapTo(&bar, QPoint(0, 0)), w->size());
    };
    for (const QWidget* control : shown) {
        const std::string name = control->accessibleName().toStdString() + " (" +
                                 control->metaObject()->className() + ")";
        if (!bar.rect().contains(inBar(control))) {
            faults << "\n  outside the bar: " << name;
        }
        if (control->width() <= 0 || control->height() <= 0) {
            faults << "\n  squeezed away: " << name;
        }
        const auto* bevel = qobject_cast<const ZVBevelButton*>(control);
        if (bevel && !bevel->text().isEmpty() && bevel->image().isNull()) {
            faults << "\n  no icon: " << name;
        }
        for (const QWidget* other : shown) {
            if (other < control && !control->isAncestorOf(other) &&
                !other->isAncestorOf(control) && inBar(control).intersects(inBar(other))) {
                faults << "\n  over each other: " << name << " and "
                       << other->accessibleName().toStdString();
            }
        }
    }
    const std::string found = faults.str();
    return found.empty() ? ::testing::AssertionSuccess()
                         : ::testing::AssertionFailure() << shown.size() << " controls:" << found;
}

void checkScale() {
    if (!qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) {
        ASSERT_EQ(qApp->devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    }
}

// The call window's content in a state the view model puts it in.
struct CallState {
    const char* name;
    std::function<void(CallViewController&)> apply;
};

class CallWindowLayout : public ::testing::TestWithParam<CallState> {};

TEST_P(CallWindowLayout, BothBarsFitApartAtTheLeastAndThePreferredWidth) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    ASSERT_NO_FATAL_FAILURE(checkScale());
    CallViewController view(nullptr);
    view.show();
    view.hideLoadingView();
    view.enableLoadingMode(false);
    GetParam().apply(view);
    QApplication::processEvents();
    const QSize least = view.minimumSizeHint();
    const QSize preferred = view.sizeHint();
    ASSERT_TRUE(least.isValid());
    // As wide as the window of an incoming call, which its answer keeps.
    EXPECT_EQ(preferred.width(), std::max(least.width(), CallViewController::kPreferredWidth));
    EXPECT_GE(preferred.height(), least.height());
    for (const auto& [size, which] : {std::pair{least, "least"}, std::pair{preferred, "preferred"}}) {
        SCOPED_TRACE(which);
        view.resize(size);
        QApplication::processEvents();
        keepShot(view, QStringLiteral("call-%1-%2").arg(QLatin1String(GetParam().name),
                                                       QLatin1String(which)));
        for (QWidget* bar : {view.topBarController()->view(), view.bottomBarController()->view()}) {
            SCOPED_TRACE(bar->objectName().toStdString());
            EXPECT_EQ(bar->width(), size.width());
            EXPECT_TRUE(controlsFitApart(*bar));
            EXPECT_TRUE(test::textsFitApart(test::shownTexts(*bar)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, CallWindowLayout,
    ::testing::Values(
        // A call between two: what a call to a softphone shows.
        CallState{"call",
                  [](CallViewController& v) {
                      v.setLayoutButtonsVisible(false);
                      v.setSideBySideButtonsVisible(true);
                      v.setSwitchScreenButtonVisible(true);
                      v.setVideoOn(true);
                      v.setAudioInputOn(true);
                      v.setAudioOutputOn(true);
                      v.setRecordingButtonVisible(true);
                      v.setRoomLockedState(false);
                      v.showPlayPauseButton(false);
                  }},
        // A meeting with every control at once and the longer titles.
        CallState{"meeting",
                  [](CallViewController& v) {
                      v.setAllowedLayoutButtonTags({1, 2, 3, 4, 5, 6});
                      v.setLayoutButtonsVisible(true);
                      v.setSideBySideButtonsVisible(true);
                      v.setSwitchScreenButtonVisible(true);
                      v.setRoomLockedState(true);
                      v.setShowTimeCounterOn(true);
                      v.setCallDurationText(QStringLiteral("01:02:03"));
                      v.setRecordingOn(true);
                      v.showRecordingIndicatorLocal(true, false, false);
                      v.setRecordingDurationText(QStringLiteral("00:12:34"));
                      v.showPlayPauseButton(true);
                      v.setPlayPauseOn(true);
                      v.setVideoOn(false);
                      v.setAudioInputOn(false);
                      v.setAudioOutputOn(false);
                      v.setPreviewOn(true, true);
                      v.setFullscreenButtonOn(true);
                      // With background blur: its button titled.
                      ZVBevelButton* background = v.bottomBarController()->backgroundButton();
                      setBarButtonTitle(*background, qtTrId("BackgroundPanel_Caption_Text"));
                      background->updateTitleNormalColor(labelDarkTextColor(), Qt::white);
                      background->show();
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// The incoming-call view fills the window of an incoming call (872 wide)
// and its buttons, the caller's name and its texts fit apart there.
TEST(IncomingCallLayout, TheViewsTextsFitApartInTheIncomingCallWindow) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    ASSERT_NO_FATAL_FAILURE(checkScale());
    for (const bool audioOnly : {false, true}) {
        SCOPED_TRACE(audioOnly);
        HVNIncomingCallViewController view(QStringLiteral("Bob Example"), audioOnly);
        view.resize(CallViewController::kPreferredWidth, 550);
        view.show();
        QApplication::processEvents();
        keepShot(view, QStringLiteral("incoming-%1").arg(audioOnly ? "audio" : "video"));
        EXPECT_TRUE(test::textsFitApart(test::shownTexts(view)));
    }
}

// The device panel at its preferred size: its group titles fit apart.
TEST(MediaControlsLayout, ThePanelsTextsFitApartAtItsSize) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    ASSERT_NO_FATAL_FAILURE(checkScale());
    MediaControlsViewController panel;
    panel.setViewModel(nullptr);
    panel.resize(panel.sizeHint());
    panel.show();
    QApplication::processEvents();
    keepShot(panel, QStringLiteral("media-controls"));
    EXPECT_TRUE(test::textsFitApart(test::shownTexts(panel)));
}

}  // namespace
}  // namespace orvo
