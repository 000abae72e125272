/*
 * Lays text out line by line with QTextLayout and reports the widest line and the summed line
 * heights. A finite width limit turns wrapping on; the limit's height is not consulted, so the
 * result may be taller than it.
 */
#include "Annotation/AnnotationTextMeasurerQt.h"

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace orvo {

QFont toQFont(const AnnotationFont& font) {
    QFont f(QString::fromStdString(font.family));
    // QFont rejects sizes of zero or below, so its default size is kept for those.
    if (font.pointSize > 0)
        f.setPointSizeF(font.pointSize);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    return f;
}

AnnotationSize AnnotationTextMeasurerQt::measure(const std::u16string& text,
    const AnnotationFont& font, AnnotationSize limit) const {
    if (text.empty())
        return {};
    const bool wraps = std::isfinite(limit.width);
    QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    // The layout breaks lines only at line separators.
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(s, toQFont(font));
    QTextOption option;
    option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    double width = 0;
    double height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Unwrapped lines are laid out on a width no text reaches.
        line.setLineWidth(wraps ? std::max(1.0, limit.width) : 1e7);
        line.setPosition(QPointF(0, height));
        height += line.height();
        // The natural width is what the text occupies, not the width the line was given, so short
        // text measures short.
        width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return {width, height};
}

}  // namespace orvo
