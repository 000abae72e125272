// Pixel rules for pictures of a shared window: a frame the far end
// received, a grab of the screen. Colours match within a tolerance per
// channel, so compression and scaling pass and other colours do not.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

namespace orvo::test {

// The colours of an area's four quadrants.
struct Quadrants {
    QRgb topLeft = 0;
    QRgb topRight = 0;
    QRgb bottomLeft = 0;
    QRgb bottomRight = 0;
};

// Whether each channel of `a` is within `tolerance` of `b`'s.
bool near(QRgb a, QRgb b, int tolerance);
// The mean colour of `area` of `image` (clipped to it); black when empty.
QRgb meanColour(const QImage& image, const QRect& area);
// The four quadrants of `area`, each the middle 80 % of its quarter (the
// edges between them blur in video).
std::vector<QRect> quadrantsOf(const QRect& area);
// Whether the mean colour of each quadrant of `area` is within `tolerance`
// of the expected one; the means measured in the message.
::testing::AssertionResult showsQuadrants(const QImage& image, const QRect& area,
                                          const Quadrants& expected, int tolerance = 40);
// Whether no pixel of `area` (the whole image when empty) is within
// `tolerance` of `colour`; how many are, and the first, in the message.
::testing::AssertionResult noPixelOf(const QImage& image, QRgb colour, int tolerance,
                                     const QRect& area = {});
// Whether the mean of the 3 x 3 pixels around each point is within
// `tolerance` of `colour`.
::testing::AssertionResult showsAt(const QImage& image, const std::vector<QPoint>& points,
                                   QRgb colour, int tolerance = 40);
// The bounding box of the pixels within `tolerance` of any of the
// quadrants' colours: where a picture of them shows; empty when none does.
QRect boundsOf(const QImage& image, const Quadrants& colours, int tolerance = 40);

// `point` of the area `from` at the same place of the area `to`: where a
// point of a shared window shows in a frame that scaled it into `to`.
QPoint mapBetween(const QRect& from, const QRect& to, const QPoint& point);

// Saves `image` as <name>.png in the folder that ORVO_DESKTOP_SHOTS names,
// when it names one, as DesktopSession::keepCapture does a window's.
void keepPicture(const QImage& image, const QString& name);

}  // namespace orvo::test
