#pragma once

// The text box's measuring through Qt's font metrics.

#include "Annotation/AnnotationTextModel.h"

class QFont;

namespace orvo {

QFont toQFont(const AnnotationFont& font);

class AnnotationTextMeasurerQt : public AnnotationTextMeasurer {
public:
    // Wrapped at word boundaries within a finite width, long words broken.
    AnnotationSize measure(const std::u16string& text, const AnnotationFont& font,
        AnnotationSize limit) const override;
};

}  // namespace orvo
