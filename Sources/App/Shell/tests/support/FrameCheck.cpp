/*
 * Compares captured pictures with expected colours. Areas are judged by their mean colour and
 * single pixels one by one, both through near(), which allows a tolerance in each channel. The
 * checks return gtest assertion results that carry the measured colours, so a failed test tells
 * what was seen. boundsOf() and mapBetween() work on positions instead: one finds where the four
 * colours lie in a picture, the other carries a point from one rectangle to another.
 */
#include "FrameCheck.h"

#include <QDir>
#include <QString>

#include <algorithm>
#include <cstdlib>

namespace orvo::test {

namespace {

QString hex(QRgb colour) {
    return QColor(colour).name();
}

}  // namespace

// Each channel is held to the tolerance separately and alpha is ignored. With a tolerance of 10,
// red 200 matches red 210 but not 211.
bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QRgb meanColour(const QImage& image, const QRect& area) {
    const QRect inside = area.intersected(image.rect());
    // An area with nothing inside the picture yields black, which looks the same as a truly black
    // one. showsQuadrants() and showsAt() therefore check the area before they ask.
    if (inside.isEmpty()) {
        return qRgb(0, 0, 0);
    }
    // Converted so that each scan line can be read as an array of QRgb, whatever format the
    // picture came in.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    long long red = 0;
    long long green = 0;
    long long blue = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            red += qRed(line[x]);
            green += qGreen(line[x]);
            blue += qBlue(line[x]);
        }
    }
    const long long count = static_cast<long long>(inside.width()) * inside.height();
    // Adding half the count rounds to the nearest value instead of down: a sum of 5 over 2 pixels
    // gives (5 + 1) / 2 = 3.
    return qRgb(static_cast<int>((red + count / 2) / count),
                static_cast<int>((green + count / 2) / count),
                static_cast<int>((blue + count / 2) / count));
}

// The order is top left, top right, bottom left, bottom right, and showsQuadrants() pairs its
// colours and names with it by index. Odd pixels go to the right and bottom quarters.
std::vector<QRect> quadrantsOf(const QRect& area) {
    const int halfWidth = area.width() / 2;
    const int halfHeight = area.height() / 2;
    const QRect quarters[] = {
        {area.left(), area.top(), halfWidth, halfHeight},
        {area.left() + halfWidth, area.top(), area.width() - halfWidth, halfHeight},
        {area.left(), area.top() + halfHeight, halfWidth, area.height() - halfHeight},
        {area.left() + halfWidth, area.top() + halfHeight, area.width() - halfWidth,
         area.height() - halfHeight},
    };
    std::vector<QRect> middles;
    for (const QRect& quarter : quarters) {
        // A tenth is cut from each side, so blended pixels where colours meet stay out of the
        // mean. In a 640x360 area the top left quarter of 320x180 shrinks to 256x144 at 32,18.
        const int dx = quarter.width() / 10;
        const int dy = quarter.height() / 10;
        middles.push_back(quarter.adjusted(dx, dy, -dx, -dy));
    }
    return middles;
}

::testing::AssertionResult showsQuadrants(const QImage& image, const QRect& area,
                                          const Quadrants& expected, int tolerance) {
    // At least 4 pixels each way leaves every quarter 2 or more, so no mean is taken over an empty
    // area.
    if (image.isNull() || !image.rect().contains(area) || area.width() < 4 || area.height() < 4) {
        return ::testing::AssertionFailure()
               << "the area " << area.x() << "," << area.y() << " " << area.width() << "x"
               << area.height() << " is not inside the " << image.width() << "x" << image.height()
               << " picture";
    }
    const QRgb wanted[] = {expected.topLeft, expected.topRight, expected.bottomLeft,
                           expected.bottomRight};
    const char* names[] = {"top left", "top right", "bottom left", "bottom right"};
    const std::vector<QRect> quadrants = quadrantsOf(area);
    QString measured;
    bool all = true;
    for (std::size_t i = 0; i < quadrants.size(); ++i) {
        const QRgb mean = meanColour(image, quadrants[i]);
        const bool ok = near(mean, wanted[i], tolerance);
        // The loop goes on after a miss, so that the message lists all four quadrants.
        all = all && ok;
        measured += QStringLiteral("%1 %2 (wanted %3)%4; ")
                        .arg(QLatin1String(names[i]), hex(mean), hex(wanted[i]),
                             ok ? QString() : QStringLiteral(" off"));
    }
    return (all ? ::testing::AssertionSuccess() : ::testing::AssertionFailure())
           << "quadrant means within " << tolerance << ": " << measured.toStdString();
}

::testing::AssertionResult noPixelOf(const QImage& image, QRgb colour, int tolerance,
                                     const QRect& area) {
    // An empty `area` stands for the whole picture; another one is clipped to it.
    const QRect inside = (area.isEmpty() ? image.rect() : area).intersected(image.rect());
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    long long count = 0;
    QPoint first;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (near(line[x], colour, tolerance)) {
                // Only the first match is kept, in reading order from the top left, while the
                // count goes on.
                if (count++ == 0) {
                    first = QPoint(x, y);
                }
            }
        }
    }
    if (count == 0) {
        return ::testing::AssertionSuccess()
               << "no pixel within " << tolerance << " of " << hex(colour).toStdString();
    }
    return ::testing::AssertionFailure()
           << count << " pixels within " << tolerance << " of " << hex(colour).toStdString()
           << ", the first at " << first.x() << "," << first.y() << ": "
           << hex(pixels.pixel(first)).toStdString();
}

::testing::AssertionResult showsAt(const QImage& image, const std::vector<QPoint>& points,
                                   QRgb colour, int tolerance) {
    QString measured;
    // An empty list of points fails, since it would prove nothing.
    bool all = !points.empty();
    for (const QPoint& point : points) {
        // The mean of 3x3 pixels evens out noise on a single one. The whole square must fit, so a
        // point in the picture's outermost row or column is reported as outside.
        const QRect around(point.x() - 1, point.y() - 1, 3, 3);
        const bool inside = image.rect().contains(around);
        const QRgb mean = inside ? meanColour(image, around) : qRgb(0, 0, 0);
        const bool ok = inside && near(mean, colour, tolerance);
        all = all && ok;
        measured += QStringLiteral("%1,%2 %3%4; ")
                        .arg(point.x())
                        .arg(point.y())
                        .arg(inside ? hex(mean) : QStringLiteral("outside"),
                             ok ? QString() : QStringLiteral(" off"));
    }
    return (all ? ::testing::AssertionSuccess() : ::testing::AssertionFailure())
           << "wanted " << hex(colour).toStdString() << " within " << tolerance << " at "
           << measured.toStdString();
}

QRect boundsOf(const QImage& image, const Quadrants& colours, int tolerance) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const QRgb wanted[] = {colours.topLeft, colours.topRight, colours.bottomLeft,
                           colours.bottomRight};
    // The bounds start inverted, so the first match sets all four, and `right` still at -1
    // afterwards means that nothing matched.
    int left = pixels.width();
    int top = pixels.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (std::any_of(std::begin(wanted), std::end(wanted),
                            [&](QRgb c) { return near(line[x], c, tolerance); })) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // This QRect constructor includes both corners: matches from x 10 to 19 give a width of 10.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QPoint mapBetween(const QRect& from, const QRect& to, const QPoint& point) {
    // One pixel across would make the divisor below 0.
    if (from.width() < 2 || from.height() < 2) {
        return to.topLeft();
    }
    // Divides by width - 1 so that the last pixel maps to the last pixel. From 101x101 at 0,0 to
    // 201x51 at 10,20, the point 50,50 is halfway and lands on 10 + 100, 20 + 25, so 110,45.
    const double x = double(point.x() - from.left()) / (from.width() - 1);
    const double y = double(point.y() - from.top()) / (from.height() - 1);
    return QPoint(to.left() + qRound(x * (to.width() - 1)),
                  to.top() + qRound(y * (to.height() - 1)));
}

// Does nothing unless the variable names a folder. That folder must exist already, as saving does
// not create it, and a failed save goes unreported.
void keepPicture(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("ORVO_DESKTOP_SHOTS");
    if (!folder.isEmpty() && !image.isNull()) {
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

}  // namespace orvo::test
