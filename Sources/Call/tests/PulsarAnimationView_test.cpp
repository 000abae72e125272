// The recording indicator: the pulse's colour through a cycle on the test
// clock, start and stop once each, the ring and gap at scale 1 and 2 for a
// square and a wide view, and the clamped minimum opacity.
#include <gtest/gtest.h>

#include <PixelRules.h>

#include <cmath>
#include <limits>

#include "Call/PulsarAnimationView.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

struct Pulsar {
    Pulsar(QSize size = QSize(24, 24)) {
        view.setClock(&clock);
        view.setDuration(1);
        view.resize(size);
    }
    ManualAppClock clock;
    PulsarAnimationView view;
};

// The dot's centre band over black.
QRectF dotCentre(const PulsarAnimationView& view) {
    const QRectF dot = view.dotRect();
    return QRectF(dot.center() - QPointF(dot.width() / 4, 4), QSizeF(dot.width() / 2, 8));
}

TEST(PulsarAnimationView, PulsesRedToTransparentAndBackEachCycle) {
    const struct {
        std::chrono::milliseconds at;
        QColor shown;
    } rows[] = {
        {0ms, Qt::red},     {250ms, QColor(128, 0, 0)},
        {500ms, Qt::black}, {750ms, QColor(128, 0, 0)},
        {1000ms, Qt::red},  {1500ms, Qt::black},
        {10000ms, Qt::red},
    };
    Pulsar p;
    p.view.start();
    std::chrono::milliseconds now{0};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at.count());
        p.clock.advance(row.at - now);
        now = row.at;
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image = zvcontrols::test::renderAt(p.view, dpr, Qt::black);
            const double share =
                zvcontrols::test::shareNear(image, dotCentre(p.view), row.shown, 10);
            EXPECT_GE(share, 0.9) << dpr;
        }
    }
}

TEST(PulsarAnimationView, StartAndStopActOnce) {
    Pulsar p;
    p.view.start();
    p.clock.advance(250ms);
    // A second start neither adds an animation nor restarts the cycle.
    p.view.start();
    EXPECT_EQ(p.view.animationKeys(), QStringList{QStringLiteral("pulsarAnimation")});
    p.clock.advance(250ms);
    EXPECT_EQ(p.view.dotColor().alpha(), 0);
    p.view.stop();
    EXPECT_FALSE(p.view.isAnimating());
    EXPECT_TRUE(p.view.animationKeys().isEmpty());
    for (int i = 0; i < 2; ++i) {
        p.clock.advance(300ms);
        const QImage image = zvcontrols::test::renderAt(p.view, 2, Qt::black);
        EXPECT_TRUE(zvcontrols::test::regionIs(image, dotCentre(p.view), Qt::white));
        // Stopping a stopped view keeps the dot.
        p.view.stop();
    }
}

TEST(PulsarAnimationView, RoundRingAndGapForAnySizeAtBothScales) {
    for (const QSize size : {QSize(24, 24), QSize(48, 20)}) {
        for (const bool border : {true, false}) {
            Pulsar p(size);
            p.view.showBorder(border);
            p.view.start();
            p.view.stop();
            const QPointF centre(size.width() / 2.0, size.height() / 2.0);
            for (const qreal dpr : {1.0, 2.0}) {
                SCOPED_TRACE(std::to_string(size.width()) + (border ? " ring " : " none ") +
                             std::to_string(dpr));
                const QImage image = zvcontrols::test::renderAt(p.view, dpr, Qt::black);
                // The device pixel under a logical point.
                const auto at = [&](QPointF logical) {
                    return image.pixelColor(static_cast<int>(std::floor(logical.x() * dpr)),
                                            static_cast<int>(std::floor(logical.y() * dpr)));
                };
                // From each edge's midpoint inward: the ring (0-2), the gap
                // (2-4), then the white dot.
                const QPointF steps[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (const QPointF& step : steps) {
                    const QPointF edge(step.x() > 0   ? 0
                                       : step.x() < 0 ? size.width()
                                                      : centre.x(),
                                       step.y() > 0   ? 0
                                       : step.y() < 0 ? size.height()
                                                      : centre.y());
                    const struct {
                        double depth;
                        QColor expected;
                    } samples[] = {
                        {1, border ? Qt::white : Qt::black}, {3, Qt::black}, {6, Qt::white}};
                    for (const auto& sample : samples) {
                        // The middle of the last logical pixel at that depth
                        // (the curve edges it by a few levels).
                        const QPointF point = edge + step * (sample.depth - 0.5);
                        EXPECT_TRUE(
                            zvcontrols::test::detail::isNear(at(point), sample.expected, 16))
                            << point.x() << ", " << point.y() << " is "
                            << at(point).name().toStdString();
                    }
                }
                // Round ends: the corners show the backdrop.
                EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
                EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1),
                          QColor(Qt::black));
            }
        }
    }
}

TEST(PulsarAnimationView, MinimumOpacityIsClamped) {
    const struct {
        double set, stored;
    } rows[] = {{2, 1}, {-1, 0}, {0.4, 0.4}, {std::numeric_limits<double>::quiet_NaN(), 1}};
    PulsarAnimationView view;
    for (const auto& row : rows) {
        view.setMinOpacityValue(row.set);
        EXPECT_DOUBLE_EQ(view.minOpacityValue(), row.stored) << row.set;
    }
}

}  // namespace
}  // namespace orvo
