// The concentric rings: layout, alpha per ring and state, the wave on the
// test clock, and the rings' paint at scale 1 and 2.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <chrono>
#include <memory>

#include "Core/Base/AppClock.h"
#include "UIControls/HVNXConcentricIndicator.h"

namespace {

using namespace orvo;
using std::chrono::milliseconds;
using zvcontrols::test::over;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;

// Ring i gets the radius first + i * step, and each ring outward loses 0.3 of alpha. setup() comes
// after all the setters, and the tests read orbits() only once it has run.
void configure(HVNXConcentricIndicator& rings, long count, double first, double step,
               double lineWidth) {
    rings.setCount(count);
    rings.setFirstRadius(first);
    rings.setInstanceRadius(step);
    rings.setLineWidth(lineWidth);
    rings.setFirstColor(Qt::blue);
    rings.setInstanceAlpha(0.3);
    rings.setInstanceDuration(0.1);
    rings.setup();
}

// Alpha as whole percentages, innermost ring first. Rounding hides the small error of QColor's
// stored components, so 0.7 compares as exactly 70.
std::vector<int> alphas(const HVNXConcentricIndicator& rings) {
    std::vector<int> out;
    for (const auto& orbit : rings.orbits()) {
        out.push_back(qRound(orbit.strokeColor.alphaF() * 100));
    }
    return out;
}

TEST(HVNXConcentricIndicatorTest, WaveRunsOutwardOnTheClock) {
    // Declared before the rings, so it is destroyed after them and the pointer given to setClock()
    // stays valid for their whole life.
    ManualAppClock clock;
    HVNXConcentricIndicator rings;
    rings.setClock(&clock);
    rings.resize(60, 60);
    configure(rings, 3, 10, 8, 2);
    ASSERT_EQ(rings.orbits().size(), 3u);
    // The third ring: 10 + 2 * 8 = 26.
    EXPECT_EQ(rings.orbits()[2].radius, 26);
    EXPECT_EQ(rings.orbits()[1].lineWidth, 2);
    // Disabled: every ring nearly transparent; volume dropped.
    EXPECT_EQ(alphas(rings), (std::vector<int>{1, 1, 1}));
    rings.setVolume(0.5);
    EXPECT_EQ(rings.volume(), 0);
    rings.setEnable(true);
    EXPECT_EQ(alphas(rings), (std::vector<int>{100, 70, 40}));
    // Alpha percentages after each step of the wave of 0.5.
    rings.setVolume(0.5);
    // The first number is the advance since the previous row, so the rows stand at 0, 99, 100 and
    // 200 ms. One ring is reached every 100 ms and its alpha is multiplied by the volume: 100 to
    // 50, then 70 to 35, then 40 to 20.
    const std::pair<int, std::vector<int>> wave[] = {
        {0, {50, 70, 40}}, {99, {50, 70, 40}}, {1, {50, 35, 40}}, {100, {50, 35, 20}}};
    for (const auto& [ms, expected] : wave) {
        clock.advance(milliseconds(ms));
        EXPECT_EQ(alphas(rings), expected) << clock.now().count();
    }
    // Disabled during a wave: the later rings go nearly transparent.
    rings.setVolume(1);
    // Advancing by zero runs the step that is due at once and leaves those at 100 and 200 ms
    // pending, so the rings are disabled in the middle of a wave.
    clock.advance(milliseconds(0));
    rings.setEnable(false);
    clock.advance(milliseconds(300));
    EXPECT_EQ(alphas(rings), (std::vector<int>{1, 1, 1}));
    // A wave outliving its view is dropped.
    auto shortLived = std::make_unique<HVNXConcentricIndicator>();
    shortLived->setClock(&clock);
    configure(*shortLived, 3, 10, 8, 2);
    shortLived->setEnable(true);
    shortLived->setVolume(0.7);
    // Destroyed before the clock moves, while wave steps can still be pending. The advance passes
    // all their times; there is no expectation, since a step that touched the dead view would show
    // as a crash or a sanitizer report.
    shortLived.reset();
    clock.advance(milliseconds(300));
}

TEST(HVNXConcentricIndicatorTest, RingsPaintedAroundOneCentre) {
    ManualAppClock clock;
    HVNXConcentricIndicator rings;
    rings.setClock(&clock);
    rings.resize(80, 80);
    // The centre is (40, 40). Radii 12 and 26 with a line width of 8 give bands from 8 to 16 and
    // from 22 to 30 around it.
    configure(rings, 2, 12, 14, 8);
    rings.setEnable(true);
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(rings, dpr);
        EXPECT_TRUE(regionIs(image, QRectF(48, 36, 8, 8), Qt::blue)) << dpr;
        // y 62 to 70 is 22 to 30 below the centre, on the second ring. Its alpha of 0.7 is 179 of
        // 255.
        EXPECT_TRUE(regionIs(image, QRectF(36, 62, 8, 8), over(QColor(0, 0, 255, 179), Qt::white)))
            << dpr;
        // The corners of this square are about 5.7 from the centre, inside the first ring's inner
        // edge at 8, so the backdrop must show.
        EXPECT_TRUE(regionIs(image, QRectF(36, 36, 8, 8), Qt::white)) << dpr;
    }
    rings.setEnable(false);
    EXPECT_TRUE(regionIs(renderAt(rings, 1), QRectF(48, 36, 8, 8), Qt::white));
}

}  // namespace
