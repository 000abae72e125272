// The call screens' sizes in the whole program against real peers in the
// test's own network namespace: a call from the join view to baresip
// (through kamailio) opens its window at the call window's width, which the
// user cannot shrink below what the toolbar needs for all its controls; the
// settings panel's tabs show over the call; baresip's call shows the
// incoming view whole at its width. Each screen is kept as a picture
// (ORVO_DESKTOP_SHOTS) and read by its controls' places, as a screen reader
// gives them; each at one and two device pixels per point.
#include <PixelRules.h>
#include <gtest/gtest.h>

#include <QRect>
#include <QStringList>

#include <optional>
#include <string>

#include "BaresipCallPeer.h"
#include "OrvoJoinViewCallFixture.h"
#include "OrvoProgramFixture.h"

namespace {

using orvo::test::BaresipCallPeer;
using orvo::test::DesktopSession;
using orvo::test::xdotool;

// The width of the main window while an incoming call shows, which a call
// keeps (and opens in), in points.
constexpr int kCallWindowWidth = 872;
// The settings panel's width.
constexpr int kSettingsWidth = 278;
// The join view's width.
constexpr int kJoinViewWidth = 305;

// The selected tab's line and the tab bar's rule along a tab's foot.
constexpr int kTabLine = 4;

// The top bar's buttons in a call between two.
const QStringList kTopBar = {QStringLiteral("Settings"), QStringLiteral("Full Screen")};

// The bottom bar's controls in a call between two, by their names.
const QStringList kBottomBar = {
    QStringLiteral("Stop Video"), QStringLiteral("Mute"),        QStringLiteral("Speaker Off"),
    QStringLiteral("Devices"),    QStringLiteral("Chat"),        QStringLiteral("Participants"),
    QStringLiteral("Share Screen"), QStringLiteral("Keypad"),    QStringLiteral("Self View"),
    QStringLiteral("Recording"),  QStringLiteral("Leave")};

// xwininfo's size of the window.
std::optional<QSize> xwininfoSize(const DesktopSession& session, unsigned long window) {
    const QString out = orvo::test::toolOutput(session, QStringLiteral("xwininfo"),
                                               {QStringLiteral("-id"), QString::number(window)});
    int width = 0;
    int height = 0;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const QString field = line.trimmed();
        if (field.startsWith(QLatin1String("Width:"))) {
            width = field.section(QLatin1Char(':'), 1).trimmed().toInt();
        } else if (field.startsWith(QLatin1String("Height:"))) {
            height = field.section(QLatin1Char(':'), 1).trimmed().toInt();
        }
    }
    return width > 0 && height > 0 ? std::optional<QSize>(QSize(width, height)) : std::nullopt;
}

// The scales as the tests' names end.
std::string scaleName(const ::testing::TestParamInfo<int>& info) {
    return "x" + std::to_string(info.param);
}

class OrvoCallLayoutRealPeer : public orvo::test::OrvoJoinViewCallFixture,
                               public ::testing::WithParamInterface<int> {
protected:
    OrvoCallLayoutRealPeer() { scale_ = GetParam(); }

    // The window sized by the user (xdotool) to `width` x `height` points;
    // its size in device pixels once the window manager has answered, as
    // xwininfo reads it.
    std::optional<QSize> sizeTo(int width, int height) {
        const auto before = session_->geometry(window_);
        if (!before || !xdotool(*session_, {"windowsize", QString::number(window_),
                                            QString::number(width * scale_),
                                            QString::number(height * scale_)})) {
            return std::nullopt;
        }
        // Answered: the size changed, or stayed when it was already the one allowed.
        session_->waitForGeometry(
            window_, [&](const DesktopSession::Geometry& g) { return g.width != before->width; },
            2000);
        return xwininfoSize(*session_, window_);
    }
};

// The call opens at the call window's width, not the join view's 305; the
// user sizing it far narrower gets the least width the toolbar needs, which
// the window's size hints give, with every control of the bottom bar
// showing apart inside it; at the opened width the settings panel's tabs
// show apart inside the panel over the call, a long caption on one line.
TEST_P(OrvoCallLayoutRealPeer, TheCallWindowOpensAtItsWidthAndShrinksOnlyToItsToolbars) {
    // At scale 2 the software rasterizer draws four times the pixels of
    // each video frame and every reading waits behind it: on a loaded
    // machine the run took up to two minutes.
    VELMORA_NET_ISOLATED(.veth = true, .childSeconds = 240);
    ASSERT_NO_FATAL_FAILURE(callFromTheJoinView());
    if (IsSkipped()) {
        return;
    }
    ASSERT_TRUE(opened_.has_value());
    EXPECT_EQ(opened_->width, kCallWindowWidth * scale_) << logs();
    const int height = opened_->height / scale_;

    // The bars laid out again for the window's new width (the toggles are
    // check boxes to a screen reader: any role): their controls apart
    // inside the window, each drawn inside its box.
    const auto barsFit = [&]() -> ::testing::AssertionResult {
        wakeBars();
        const QRect frame = inPoints(windowFrame());
        const QString button = QStringLiteral("push button");
        const auto bottom = showApartWithin(kBottomBar, {}, frame, 0);
        return !bottom ? bottom : showApartWithin(kTopBar, button, frame, 0);
    };
    const auto wide = sizeTo(kCallWindowWidth, height);
    ASSERT_TRUE(wide.has_value());
    ASSERT_EQ(wide->width(), kCallWindowWidth * scale_);
    EXPECT_FALSE(videoArea().isEmpty()) << logs();
    EXPECT_TRUE(waitFor([&] { return bool(barsFit()); })) << barsFit() << logs();
    session_->keepCapture(window_, QStringLiteral("orvo-call-opened-x%1").arg(scale_));

    const auto narrow = sizeTo(300, height);
    ASSERT_TRUE(narrow.has_value());
    const auto hints = session_->sizeHints(window_);
    ASSERT_TRUE(hints.has_value());
    EXPECT_GT(narrow->width(), kJoinViewWidth * scale_);
    EXPECT_LT(narrow->width(), kCallWindowWidth * scale_);
    EXPECT_EQ(narrow->width(), hints->minWidth);
    EXPECT_TRUE(waitFor([&] { return bool(barsFit()); })) << barsFit() << logs();
    session_->keepCapture(window_, QStringLiteral("orvo-call-least-x%1").arg(scale_));

    ASSERT_EQ(sizeTo(kCallWindowWidth, height)->width(), kCallWindowWidth * scale_);
    const QString tab = QStringLiteral("page tab");
    const QStringList tabs = {QStringLiteral("General"), QStringLiteral("Devices"),
                              QStringLiteral("Support"), QStringLiteral("SIP Registration")};
    ASSERT_NO_FATAL_FAILURE(openSettingsOverTheCall(tabs.last()));
    const QRect window = inPoints(windowFrame());
    const QRect panel(window.x(), window.y(), kSettingsWidth, window.height());
    for (const QString& name : tabs) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(invoke(name, QStringLiteral("Press"), tab)) << logs();
        ASSERT_TRUE(waitFor([&] { return hasState(name, QStringLiteral("selected"), tab); }))
            << logs();
        session_->keepCapture(window_, QStringLiteral("orvo-call-settings-%1-x%2")
                                           .arg(name.toLower().replace(QLatin1Char(' '), '-'))
                                           .arg(scale_));
        EXPECT_TRUE(showApartWithin(tabs, tab, panel, kTabLine)) << logs();
        if (name == tabs.first()) {
            // A caption beside its switch keeps to one line, as a short one does.
            const QString label = QStringLiteral("label");
            const auto caption = extents(QStringLiteral("Allow the host to unmute me"), label);
            const auto oneLine = extents(QStringLiteral("Tag users"), label);
            ASSERT_TRUE(caption && oneLine) << logs();
            EXPECT_TRUE(panel.contains(*caption)) << logs();
            EXPECT_LT(caption->height(), 1.5 * oneLine->height()) << logs();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, OrvoCallLayoutRealPeer, ::testing::Values(1, 2), scaleName);

class OrvoIncomingLayoutRealPeer : public orvo::test::OrvoProgramFixture,
                                   public ::testing::WithParamInterface<int> {
protected:
    OrvoIncomingLayoutRealPeer() { scale_ = GetParam(); }
};

// baresip calls: the incoming view fills the window at its width, its three
// answers showing apart inside it, each title legible on its backdrop.
TEST_P(OrvoIncomingLayoutRealPeer, TheIncomingViewShowsWholeAtItsWidth) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!meet()) {
        return;
    }
    const QString accessibility = session_->startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    ASSERT_NO_FATAL_FAILURE(startOrvo());
    ASSERT_TRUE(session_->waitForLog(ORVO_PROGRAM, "New call allowed state is")) << log();
    ASSERT_TRUE(far_->bob().Dial(BaresipCallPeer::engineUri()).ok) << log();
    ASSERT_TRUE(far_->event("CALL_RINGING", orvo::test::kPeerWait)) << log();
    const int width = kCallWindowWidth * scale_;
    ASSERT_TRUE(session_->waitForGeometry(
        window_, [&](const DesktopSession::Geometry& g) { return g.width == width; }))
        << log();
    const QStringList answers = {QStringLiteral("Answer with Video"),
                                 QStringLiteral("Answer Audio Only"), QStringLiteral("Decline")};
    ASSERT_TRUE(appears(answers.first())) << log();
    session_->keepCapture(window_, QStringLiteral("orvo-incoming-view-x%1").arg(scale_));
    const QRect window = inPoints(windowFrame());
    EXPECT_TRUE(showApartWithin(answers, QStringLiteral("push button"), window)) << log();
    const QImage screen = session_->captureScreen();
    for (const QString& name : answers) {
        SCOPED_TRACE(name.toStdString());
        // A dimmed answer (no camera to answer with) is meant to recede.
        if (!enabled(name, QStringLiteral("push button"))) {
            continue;
        }
        const std::optional<QRect> place = extents(name, QStringLiteral("push button"));
        ASSERT_TRUE(place.has_value());
        const QRect pixels = inDevicePixels(*place);
        EXPECT_TRUE(zvcontrols::test::textContrasts(screen, pixels,
                                                    screen.pixelColor(pixels.topLeft())));
    }
    ASSERT_TRUE(far_->bob().Hangup().ok) << log();
}

INSTANTIATE_TEST_SUITE_P(Scales, OrvoIncomingLayoutRealPeer, ::testing::Values(1, 2), scaleName);

}  // namespace
