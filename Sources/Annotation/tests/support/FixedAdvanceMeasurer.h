#pragma once

#include "Annotation/AnnotationTextModel.h"

#include <algorithm>
#include <cmath>

namespace orvo::test {

// Text of 7-point code units on 17-point lines, broken at line breaks and
// wrapped at the last whole code unit within a finite width.
class FixedAdvanceMeasurer : public AnnotationTextMeasurer {
public:
    static constexpr double kAdvance = 7;
    static constexpr double kLine = 17;

    AnnotationSize measure(const std::u16string& text, const AnnotationFont&,
        AnnotationSize limit) const override {
        if (text.empty())
            return {};
        std::size_t perLine = std::isfinite(limit.width)
            ? std::max<std::size_t>(1, static_cast<std::size_t>(limit.width / kAdvance))
            : text.size();
        std::size_t lines = 0;
        std::size_t widest = 0;
        std::size_t start = 0;
        while (true) {
            std::size_t end = text.find(u'\n', start);
            std::size_t length = (end == std::u16string::npos ? text.size() : end) - start;
            lines += std::max<std::size_t>(1, (length + perLine - 1) / perLine);
            widest = std::max(widest, std::min(length, perLine));
            if (end == std::u16string::npos)
                break;
            start = end + 1;
        }
        return {static_cast<double>(widest) * kAdvance, static_cast<double>(lines) * kLine};
    }
};

}  // namespace orvo::test
