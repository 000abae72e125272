// Paint checks for the controls' tests: a widget rendered into an image at
// a device pixel ratio over an opaque backdrop, the rule that at least 90 %
// of a region, 2 device pixels in from its edges, lies within 8 per channel
// of a colour, and the focus ring's rule; with the pointer and focus steps
// they drive.
#pragma once

#include <gtest/gtest.h>

#include <ZVControls/ZVFocusRing.h>
#include <QAbstractAnimation>
#include <QApplication>
#include <QColor>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zvcontrols::test {

namespace detail {

// Whether `c` lies within `tolerance` per channel of `expected`.
inline bool isNear(const QColor& c, const QColor& expected, int tolerance = 8) {
    return std::abs(c.red() - expected.red()) <= tolerance &&
           std::abs(c.green() - expected.green()) <= tolerance &&
           std::abs(c.blue() - expected.blue()) <= tolerance;
}

// `region` (logical) in device pixels, `inX` and `inY` in from its edges,
// within the image.
inline QRect deviceRect(const QImage& image, const QRectF& region, int inX, int inY) {
    const qreal dpr = image.devicePixelRatio();
    return QRectF(region.x() * dpr, region.y() * dpr, region.width() * dpr, region.height() * dpr)
        .toAlignedRect()
        .adjusted(inX, inY, -inX, -inY)
        .intersected(image.rect());
}

// How many pixels of `device` lie within `tolerance` of `expected`.
inline int countNear(const QImage& image, const QRect& device, const QColor& expected,
                     int tolerance = 8) {
    int near = 0;
    for (int y = device.top(); y <= device.bottom(); ++y) {
        for (int x = device.left(); x <= device.right(); ++x) {
            near += isNear(image.pixelColor(x, y), expected, tolerance) ? 1 : 0;
        }
    }
    return near;
}

// The focus ring from device pixel `edge` inward by `step`: its full width
// in the ring's colour, and the next pixel but one `inside`.
inline ::testing::AssertionResult ringFrom(const QImage& image, QPoint edge, QPoint step,
                                           const QColor& inside) {
    const qreal dpr = image.devicePixelRatio();
    const int width = qRound(kFocusRingWidth * dpr);
    for (int i = 0; i < width; ++i) {
        const QPoint p = edge + step * i;
        if (image.pixelColor(p) != focusRingColor()) {
            return ::testing::AssertionFailure()
                   << "ring pixel (" << p.x() << ", " << p.y() << ") at scale " << dpr << " is "
                   << image.pixelColor(p).name().toStdString();
        }
    }
    const QPoint in = edge + step * (width + 1);
    if (image.pixelColor(in) != inside) {
        return ::testing::AssertionFailure()
               << "pixel (" << in.x() << ", " << in.y() << ") inside the ring at scale " << dpr
               << " is " << image.pixelColor(in).name().toStdString() << ", not "
               << inside.name().toStdString();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace detail

// A blank image of `size` (logical) at `dpr`, filled with `backdrop`.
inline QImage canvasAt(QSize size, qreal dpr, const QColor& backdrop = Qt::white) {
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(backdrop);
    return image;
}

// A plain image of one colour (a control's artwork in tests).
inline QImage solidImage(QSize size, const QColor& color) {
    return canvasAt(size, 1, color);
}

inline QImage renderAt(QWidget& widget, qreal dpr, const QColor& backdrop = Qt::white) {
    QImage image = canvasAt(widget.size(), dpr, backdrop);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// `color` over `backdrop`, as an opaque colour.
inline QColor over(const QColor& color, const QColor& backdrop) {
    const double a = color.alphaF();
    const auto mix = [a](double top, double bottom) {
        return qRound(255 * (top * a + bottom * (1 - a)));
    };
    return QColor(mix(color.redF(), backdrop.redF()), mix(color.greenF(), backdrop.greenF()),
                  mix(color.blueF(), backdrop.blueF()));
}

// The share of `region` (logical coordinates) within `tolerance` of `expected`.
inline double shareNear(const QImage& image, const QRectF& region, const QColor& expected,
                        int tolerance = 8) {
    const QRect device = detail::deviceRect(image, region, 2, 2);
    if (device.isEmpty()) {
        return 0;
    }
    return static_cast<double>(detail::countNear(image, device, expected, tolerance)) /
           (device.width() * device.height());
}

inline ::testing::AssertionResult regionIs(const QImage& image, const QRectF& region,
                                           const QColor& expected) {
    const double share = shareNear(image, region, expected);
    if (share >= 0.9) {
        return ::testing::AssertionSuccess();
    }
    const qreal dpr = image.devicePixelRatio();
    const QColor centre = image.pixelColor(QPointF(region.center() * dpr).toPoint());
    return ::testing::AssertionFailure()
           << "only " << share * 100 << " % of (" << region.x() << ", " << region.y() << ", "
           << region.width() << ", " << region.height() << ") at scale " << dpr << " is "
           << expected.name().toStdString() << "; its centre is " << centre.name().toStdString();
}

// The focus ring: its full width along the inside of the left edge at row
// `y` (logical) in the ring's colour, and `inside` just within it.
inline ::testing::AssertionResult focusRingAt(const QImage& image, qreal y, const QColor& inside) {
    return detail::ringFrom(image, QPoint(0, static_cast<int>(y * image.devicePixelRatio())),
                            QPoint(1, 0), inside);
}

// The focus ring along the inside of the top edge at column `x` (logical),
// and `inside` just below it.
inline ::testing::AssertionResult focusRingTopAt(const QImage& image, qreal x,
                                                 const QColor& inside) {
    return detail::ringFrom(image, QPoint(static_cast<int>(x * image.devicePixelRatio()), 0),
                            QPoint(0, 1), inside);
}

// A pointer move to `p` (widget coordinates) with `buttons` held.
inline void moveTo(QWidget& widget, QPoint p, Qt::MouseButtons buttons = Qt::LeftButton) {
    QMouseEvent move(QEvent::MouseMove, QPointF(p), widget.mapToGlobal(QPointF(p)), Qt::NoButton,
                     buttons, {});
    QApplication::sendEvent(&widget, &move);
}

inline void hover(QWidget& widget, bool inside) {
    if (inside) {
        const QPointF p(widget.width() / 2.0, widget.height() / 2.0);
        QEnterEvent enter(p, p, widget.mapToGlobal(p));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

// Shows the widget's window and gives it the keyboard focus.
inline bool focus(QWidget& widget) {
    QWidget* window = widget.window();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) {
        return false;
    }
    widget.setFocus(Qt::TabFocusReason);
    return widget.hasFocus();
}

}  // namespace zvcontrols::test

namespace zvcontrols::test {

// A border `width` wide (logical) along the inside of `box`: the device pixel
// in the middle of the band at each edge's midpoint within 8 per channel of
// `expected` (a line too thin for `regionIs`).
inline ::testing::AssertionResult borderMidpointsAre(const QImage& image, const QRectF& box,
                                                     qreal width, const QColor& expected) {
    const qreal dpr = image.devicePixelRatio();
    const qreal half = width / 2;
    const QPointF points[] = {{box.left() + half, box.center().y()},
                              {box.right() - half, box.center().y()},
                              {box.center().x(), box.top() + half},
                              {box.center().x(), box.bottom() - half}};
    for (const QPointF& p : points) {
        const QPoint device(static_cast<int>(std::floor(p.x() * dpr)),
                            static_cast<int>(std::floor(p.y() * dpr)));
        const QColor c = image.pixelColor(device);
        if (!detail::isNear(c, expected)) {
            return ::testing::AssertionFailure()
                   << "border pixel (" << device.x() << ", " << device.y() << ") at scale " << dpr
                   << " is " << c.name().toStdString() << ", not " << expected.name().toStdString();
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace zvcontrols::test

namespace zvcontrols::test {

// A thin band such as a rule line: its device rows, 2 device pixels in from
// its left and right ends only, at least 90 % within 8 per channel of `expected`.
inline ::testing::AssertionResult bandIs(const QImage& image, const QRectF& band,
                                         const QColor& expected) {
    const qreal dpr = image.devicePixelRatio();
    const QRect device = detail::deviceRect(image, band, 2, 0);
    const int near = detail::countNear(image, device, expected);
    const int all = device.width() * device.height();
    if (all > 0 && near >= 0.9 * all) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << near << " of " << all << " device pixels of rows " << device.top() << " to "
           << device.bottom() << " at scale " << dpr << " are " << expected.name().toStdString();
}
// Steps every Qt animation of the thread by hand while it lives.
class ManualAnimationDriver : public QAnimationDriver {
public:
    ManualAnimationDriver() { install(); }
    ~ManualAnimationDriver() override { uninstall(); }
    qint64 elapsed() const override { return elapsed_; }
    void advanceBy(int ms) {
        // Animations just started register on a posted event.
        QCoreApplication::processEvents();
        elapsed_ += ms;
        advance();
    }

private:
    qint64 elapsed_ = 0;
};

}  // namespace zvcontrols::test

namespace zvcontrols::test {

namespace detail {

// The relative luminance of an sRGB colour (WCAG 2).
inline double luminance(const QColor& c) {
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

}  // namespace detail

// The luminance contrast ratio of two colours, 1 to 21 (WCAG 2).
inline double contrastRatio(const QColor& a, const QColor& b) {
    const double la = detail::luminance(a);
    const double lb = detail::luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Text drawn in `region` (logical) over `background`: the region's glyph
// pixels (those beyond 8 per channel of the background) exist, and the
// strongest of them has a contrast ratio of at least `minimum` with it.
inline ::testing::AssertionResult textContrasts(const QImage& image, const QRectF& region,
                                                const QColor& background, double minimum = 4.5) {
    const QRect device = detail::deviceRect(image, region, 0, 0);
    QColor strongest = background;
    int glyphs = 0;
    for (int y = device.top(); y <= device.bottom(); ++y) {
        for (int x = device.left(); x <= device.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (detail::isNear(c, background)) {
                continue;
            }
            ++glyphs;
            if (contrastRatio(c, background) > contrastRatio(strongest, background)) {
                strongest = c;
            }
        }
    }
    const double ratio = contrastRatio(strongest, background);
    if (glyphs > 0 && ratio >= minimum) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << glyphs << " glyph pixels in (" << region.x() << ", " << region.y() << ", "
           << region.width() << ", " << region.height() << "); the strongest, "
           << strongest.name().toStdString() << ", has a contrast of " << ratio << " with "
           << background.name().toStdString();
}

}  // namespace zvcontrols::test

namespace zvcontrols::test {

// The share of the ring of `radius` and `width` around `centre` (logical;
// the band 1 in from each of its anti-aliased edges) within 8 per channel
// of `expected`.
inline double ringShare(const QImage& image, QPointF centre, qreal radius, qreal width,
                        const QColor& expected) {
    const qreal dpr = image.devicePixelRatio();
    const qreal inner = (radius - width / 2 + 1) * dpr;
    const qreal outer = (radius + width / 2 - 1) * dpr;
    const QPointF c = centre * dpr;
    int all = 0;
    int near = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const qreal d = std::hypot(x + 0.5 - c.x(), y + 0.5 - c.y());
            if (d >= inner && d <= outer) {
                ++all;
                near += detail::isNear(image.pixelColor(x, y), expected) ? 1 : 0;
            }
        }
    }
    return all == 0 ? 0 : static_cast<double>(near) / all;
}

// Statistics of screen grabs in device pixels (a video surface, the whole
// screen): how much of it is lit, how much changed between two grabs, and
// the mean colour of a region.

// Rec. 601 luma of an opaque colour, 0-255.
inline double luma(QRgb c) {
    return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
}

// The share of `region` (device pixels; the whole image when empty) whose
// luma exceeds `threshold`; 0 for an empty region.
inline double litShare(const QImage& image, QRect region = {}, double threshold = 30) {
    const QRect r = (region.isEmpty() ? image.rect() : region).intersected(image.rect());
    if (r.isEmpty()) {
        return 0;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    long lit = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            lit += luma(line[x]) > threshold ? 1 : 0;
        }
    }
    return static_cast<double>(lit) / (static_cast<double>(r.width()) * r.height());
}

// The share of `region` (device pixels; the whole image when empty) whose
// chroma (largest channel less smallest) exceeds `threshold`: the saturated
// colours of a test pattern, which greys and dark panels do not have; 0 for
// an empty region.
inline double saturatedShare(const QImage& image, QRect region = {}, int threshold = 96) {
    const QRect r = (region.isEmpty() ? image.rect() : region).intersected(image.rect());
    if (r.isEmpty()) {
        return 0;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    long saturated = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const int high = std::max({qRed(line[x]), qGreen(line[x]), qBlue(line[x])});
            const int low = std::min({qRed(line[x]), qGreen(line[x]), qBlue(line[x])});
            saturated += high - low > threshold ? 1 : 0;
        }
    }
    return static_cast<double>(saturated) / (static_cast<double>(r.width()) * r.height());
}

// The share of `region` where the two grabs differ by more than `tolerance`
// in some channel; 1 when their sizes differ (a resized surface changed).
inline double changedShare(const QImage& before, const QImage& after, QRect region = {},
                           int tolerance = 8) {
    if (before.size() != after.size()) {
        return 1;
    }
    const QRect r = (region.isEmpty() ? before.rect() : region).intersected(before.rect());
    if (r.isEmpty()) {
        return 0;
    }
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = after.convertToFormat(QImage::Format_RGB32);
    long changed = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            changed += std::abs(qRed(la[x]) - qRed(lb[x])) > tolerance ||
                               std::abs(qGreen(la[x]) - qGreen(lb[x])) > tolerance ||
                               std::abs(qBlue(la[x]) - qBlue(lb[x])) > tolerance
                           ? 1
                           : 0;
        }
    }
    return static_cast<double>(changed) / (static_cast<double>(r.width()) * r.height());
}

// The mean colour of `region` (device pixels), rounded; black when empty.
inline QColor meanColour(const QImage& image, QRect region = {}) {
    const QRect r = (region.isEmpty() ? image.rect() : region).intersected(image.rect());
    if (r.isEmpty()) {
        return Qt::black;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    double sum[3] = {0, 0, 0};
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            sum[0] += qRed(line[x]);
            sum[1] += qGreen(line[x]);
            sum[2] += qBlue(line[x]);
        }
    }
    const double n = static_cast<double>(r.width()) * r.height();
    return QColor(qRound(sum[0] / n), qRound(sum[1] / n), qRound(sum[2] / n));
}

// The rule of a region showing `expected`: its mean within `tolerance` per
// channel.
inline ::testing::AssertionResult meanColourIs(const QImage& image, QRect region,
                                               const QColor& expected, int tolerance = 25) {
    const QColor mean = meanColour(image, region);
    if (detail::isNear(mean, expected, tolerance)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the mean of (" << region.x() << ", " << region.y() << ", " << region.width() << ", "
           << region.height() << ") is " << mean.name().toStdString() << ", not "
           << expected.name().toStdString() << " within " << tolerance;
}

}  // namespace zvcontrols::test

namespace zvcontrols::test {

// `after` shows `before` under the translucent `cover` over at least 90 % of
// `region` (logical), 2 device pixels in from its edges, within 8 per channel.
inline ::testing::AssertionResult coveredBy(const QImage& before, const QImage& after,
                                            const QRectF& region, const QColor& cover) {
    const QRect device = detail::deviceRect(after, region, 2, 2);
    int near = 0;
    for (int y = device.top(); y <= device.bottom(); ++y) {
        for (int x = device.left(); x <= device.right(); ++x) {
            near += detail::isNear(after.pixelColor(x, y), over(cover, before.pixelColor(x, y)))
                        ? 1
                        : 0;
        }
    }
    const int all = device.width() * device.height();
    if (all > 0 && near >= 0.9 * all) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << near << " of " << all << " device pixels of (" << region.x() << ", " << region.y()
           << ", " << region.width() << ", " << region.height() << ") lie under "
           << cover.name(QColor::HexArgb).toStdString();
}

}  // namespace zvcontrols::test
