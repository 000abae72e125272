// The screen poller of whole-program tests: ffplay shows lavfi sources in
// the private desktop and the grabs' statistics tell a moving picture from
// a still one and read a solid colour back.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include <PixelRules.h>

#include "DesktopSession.h"

namespace {

using orvo::test::DesktopSession;
using namespace zvcontrols::test;

TEST(ScreenStatistics, LitChangedAndMeanOfSyntheticGrabs) {
    QImage dark(100, 100, QImage::Format_RGB32);
    dark.fill(QColor(20, 20, 20));  // luma 20
    QImage half = dark;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 100; ++x) {
            half.setPixel(x, y, qRgb(40, 40, 40));  // luma 40
        }
    }
    struct Case {
        const QImage* image;
        QRect region;
        double lit;
        QColor mean;
    } cases[] = {
        {&dark, {}, 0, QColor(20, 20, 20)},
        {&half, {}, 0.5, QColor(30, 30, 30)},
        {&half, QRect(0, 0, 100, 25), 1, QColor(40, 40, 40)},
        {&half, QRect(0, 75, 10, 10), 0, QColor(20, 20, 20)},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(litShare(*c.image, c.region), c.lit);
        EXPECT_EQ(meanColour(*c.image, c.region), c.mean);
    }
    EXPECT_DOUBLE_EQ(changedShare(dark, half), 0.5);
    EXPECT_DOUBLE_EQ(changedShare(dark, half, {}, 20), 0);  // within tolerance
    EXPECT_DOUBLE_EQ(changedShare(dark, dark.copy(0, 0, 50, 50)), 1);
    EXPECT_TRUE(meanColourIs(half, QRect(0, 0, 100, 50), QColor(60, 20, 40), 25));
    EXPECT_FALSE(meanColourIs(half, QRect(0, 0, 100, 50), QColor(70, 40, 40), 25));
    // Pure primaries: red's luma is 76, blue's 29.
    QImage blue(4, 4, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    EXPECT_DOUBLE_EQ(litShare(blue), 0);
    blue.fill(Qt::red);
    EXPECT_DOUBLE_EQ(litShare(blue), 1);
}

// Chroma (largest channel less smallest) above the threshold counts: a test
// pattern's colours, not greys or dark blue-grey panels.
TEST(ScreenStatistics, SaturatedShareOfSyntheticGrabs) {
    QImage grab(100, 100, QImage::Format_RGB32);
    grab.fill(QColor(230, 230, 230));
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 100; ++x) {
            grab.setPixel(x, y, x < 50 ? qRgb(255, 255, 0) : qRgb(44, 51, 66));
        }
    }
    const struct {
        QRect region;
        int threshold;
        double saturated;
    } cases[] = {
        {{}, 96, 0.25},                      // the yellow quarter
        {QRect(0, 0, 50, 50), 96, 1},        // yellow alone
        {QRect(50, 0, 50, 50), 96, 0},       // the panel colour: chroma 22
        {QRect(50, 0, 50, 50), 21, 1},       // ... above a lower threshold
        {QRect(0, 0, 50, 50), 255, 0},       // chroma 255 is not above 255
        {QRect(0, 50, 100, 50), 0, 0},       // grey: chroma 0
        {QRect(200, 200, 10, 10), 96, 0},    // outside the grab
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(saturatedShare(grab, c.region, c.threshold), c.saturated)
            << c.region.x() << "," << c.region.y() << " " << c.threshold;
    }
}

// ffplay in the session: a test pattern moves, a solid colour stays.
TEST(ScreenMotion, TellsMovingPicturesFromStillOnes) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    // Blue's luma (29) is dark by the rule; red's (76) lit.
    struct Case {
        const char* source;
        bool lit;
        bool moving;
        QColor colour;  // invalid: none asked
    } cases[] = {
        {"testsrc=size=320x240:rate=25", true, true, {}},
        {"color=c=0xff0000:size=320x240:rate=25", true, false, QColor(255, 0, 0)},
        {"color=c=0x0000ff:size=320x240:rate=25", false, false, QColor(0, 0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const QString title = QStringLiteral("Motion %1").arg(c.source);
        auto player = session.start(
            "ffplay", {"-loglevel", "error", "-an", "-autoexit", "-window_title", title, "-f",
                       "lavfi", "-i", QString(c.source) + ",trim=duration=60"});
        const unsigned long window = session.waitForWindow(title);
        ASSERT_NE(window, 0u) << session.log("ffplay").toStdString();
        const auto matches = [&](const DesktopSession::Motion& m) {
            const QRect inner = m.second.rect().adjusted(4, 4, -4, -4);
            return !m.second.isNull() && (m.lit >= 0.5) == c.lit &&
                   (m.changed >= 0.05) == c.moving && (c.moving || m.changed < 0.01) &&
                   (!c.colour.isValid() || meanColourIs(m.second, inner, c.colour));
        };
        // The first frames may take a while under load; then the rule, and
        // again on the next poll.
        DesktopSession::Motion seen;
        EXPECT_TRUE(session.waitForMotion(window, {}, matches, DesktopSession::kPatienceMs, &seen))
            << "lit " << seen.lit << ", changed " << seen.changed << ", mean "
            << meanColour(seen.second).name().toStdString();
        seen = session.motion(window);
        EXPECT_TRUE(matches(seen)) << "lit " << seen.lit << ", changed " << seen.changed;
        player->kill();
        player->waitForFinished(DesktopSession::kPatienceMs);
        EXPECT_TRUE(session.waitForNoWindow(title));
    }
    // The whole screen holds the root's colour where no window is.
    const QImage screen = session.captureScreen();
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(screen.size(), QSize(1280, 1024));
    EXPECT_TRUE(
        meanColourIs(screen, QRect(1200, 980, 40, 20), QColor(DesktopSession::kRootColour), 0));
}

}  // namespace
