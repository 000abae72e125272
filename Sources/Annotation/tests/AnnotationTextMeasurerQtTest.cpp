/*
 * Checks the Qt text measurer against real font metrics: line breaks and a width limit must give a
 * matching height and a width inside the limit. Dividing the measured height by the font's line
 * height gives a line count, so no pixel size is tied to one font.
 */
#include "Annotation/AnnotationTextMeasurerQt.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvo {
namespace {

constexpr double kUnlimited = std::numeric_limits<double>::infinity();

TEST(AnnotationTextMeasurerQt, LinesByBreaksAndWrappingWithinTheWidth) {
    const AnnotationFont font{"Sans", 18};
    const double line = QFontMetricsF(toQFont(font)).height();
    struct Case {
        std::u16string text;
        double limit;
        int minLines, maxLines;
    };
    const Case cases[] = {
        {u"one line of text", kUnlimited, 1, 1},
        {u"two\nlines", kUnlimited, 2, 2},
        {u"a\n\nb", kUnlimited, 3, 3},
        {u"wrapped at word boundaries within the limit", 120, 3, 6},
        {u"averyveryverylongwordbrokenanywhere", 60, 3, 12},
    };
    AnnotationTextMeasurerQt measurer;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        AnnotationSize s = measurer.measure(c.text, font, {c.limit, kUnlimited});
        // Wrapped texts accept a range of lines because the break points depend on the font.
        int lines = static_cast<int>(std::lround(s.height / line));
        EXPECT_GE(lines, c.minLines);
        EXPECT_LE(lines, c.maxLines);
        EXPECT_GT(s.width, 0);
        if (std::isfinite(c.limit)) {
            EXPECT_LE(s.width, c.limit);
        }
    }
    // Empty text has no height either, not that of one blank line.
    EXPECT_EQ(measurer.measure(u"", font, {kUnlimited, 25}), (AnnotationSize{}));
}

}  // namespace
}  // namespace orvo
