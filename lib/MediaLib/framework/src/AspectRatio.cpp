/*
 * Works out the display and pixel shape of a frame size, and crops a size to a wanted ratio.
 * GetAspectRatio goes from strict to loose: first a side that fits 16:9 or 9:16 after rounding,
 * then a pixel shape from a fixed table that yields a common display shape, and last the nearest
 * common shape with NO_PIXEL_ASPECT_RATIO. The calculations share no state, so the functions can
 * be called in any order.
 */
#include "zor/medialib/AspectRatio.h"

#include <cmath>
#include <ostream>

#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

using zor::mediadescription::VideoResolution;

namespace {

zor::log::Category& AspectLog() {
    static zor::log::Category& log = zor::log::Category::GetInstance("medialib.GetAspectRatio");
    return log;
}

// Tried in this order and the first match wins, so square pixels are preferred.
constexpr AspectRatio kPixelShapes[] = {{1, 1}, {12, 11}, {10, 11}, {160, 159}};

// The step only picks the trace text; the returned pair does not depend on it.
DisplayPixelAspectRatio Answer(int step, const VideoResolution& size, AspectRatio display,
                               AspectRatio pixel) {
    auto& log = AspectLog();
    if (log.IsEnabledFor(zor::log::Priority::Trace)) {
        const unsigned w = size.width, h = size.height;
        const unsigned dn = display.horizontal, dd = display.vertical;
        const unsigned pn = pixel.horizontal, pd = pixel.vertical;
        if (step == 1) {
            log.Trace("%s(%ux%u) return (1) display %u:%u pixel %u:%u", "GetAspectRatio", w, h, dn,
                      dd, pn, pd);
        } else if (step == 2) {
            log.Trace("%s(%ux%u) return (2) display %u:%u pixel %u:%u", "GetAspectRatio", w, h, dn,
                      dd, pn, pd);
        } else {
            log.Trace("%s(%ux%u) return (3) display %u:%u pixel %u:%u", "GetAspectRatio", w, h, dn,
                      dd, pn, pd);
        }
    }
    return {display, pixel};
}

}  // namespace

// Euclid's algorithm: 1920 and 1080 leave 840, 240, 120 and then 0, which gives 120. With one zero
// argument the other is returned, and with two zeros the result is 0.
unsigned greatest_common_denominator(unsigned a, unsigned b) {
    while (b != 0) {
        const unsigned r = a % b;
        a = b;
        b = r;
    }
    return a;
}

void AspectRatio::reduce() {
    const unsigned g = greatest_common_denominator(horizontal, vertical);
    // 0:0 has the divisor 0 and stays as it is, since dividing by it would be undefined.
    if (g != 0) {
        horizontal /= g;
        vertical /= g;
    }
}

bool AspectRatio::is_common_ar() const {
    return *this == R2_3 || *this == R4_3 || *this == R3_2 || *this == R3_4 || *this == R9_16 ||
           *this == R16_9;
}

std::ostream& operator<<(std::ostream& os, const AspectRatio& ratio) {
    return os << ratio.horizontal << ':' << ratio.vertical;
}

DisplayPixelAspectRatio GetRawAspectRatio(const VideoResolution& size) {
    if (size.width == 0 || size.height == 0) {
        return {AspectRatio::R0_0, AspectRatio::R0_0};
    }
    AspectRatio raw{size.width, size.height};
    raw.reduce();
    return {raw, AspectRatio::R1_1};
}

DisplayPixelAspectRatio GetAspectRatio(const VideoResolution& size) {
    const std::uint32_t w = size.width;
    const std::uint32_t h = size.height;
    if (w == 0 || h == 0) {
        return {AspectRatio::R0_0, AspectRatio::R0_0};
    }
    // 1280x720 ends here: 1280 * 9 / 16 is 720, already a multiple of 16.
    if (h == round_to_mod16(w * 9 / 16)) {
        return Answer(1, size, AspectRatio::R16_9, AspectRatio::R1_1);
    }
    if (w == round_to_mod16(h * 9 / 16)) {
        return {AspectRatio::R9_16, AspectRatio::R1_1};
    }
    for (const AspectRatio& pixel : kPixelShapes) {
        // 352x288 is 11:9 with square pixels, which is not common; with 12:11 it becomes
        // 4224:3168, which reduces to 4:3.
        AspectRatio display{w * pixel.horizontal, h * pixel.vertical};
        display.reduce();
        if (display.is_common_ar()) {
            return Answer(2, size, display, pixel);
        }
    }
    const double shape = static_cast<double>(w) / h;
    const AspectRatio landscape[] = {AspectRatio::R16_9, AspectRatio::R3_2, AspectRatio::R4_3};
    const AspectRatio portrait[] = {AspectRatio::R3_4, AspectRatio::R2_3, AspectRatio::R9_16};
    // A square frame counts as landscape, so 400x400 ends as 4:3, the nearest of the three.
    const AspectRatio* candidates = w >= h ? landscape : portrait;
    AspectRatio best = candidates[0];
    double distance = std::fabs(shape - static_cast<double>(best.horizontal) / best.vertical);
    for (int i = 1; i < 3; ++i) {
        const AspectRatio& c = candidates[i];
        const double d = std::fabs(shape - static_cast<double>(c.horizontal) / c.vertical);
        if (d < distance) {
            distance = d;
            best = c;
        }
    }
    return Answer(3, size, best, NO_PIXEL_ASPECT_RATIO);
}

// The ratio a:b is width to height for landscape and square input, c:d the same for portrait. One
// side at most is cut to fit: 1920x1080 with 4:3 keeps its height and becomes 1440x1080.
VideoResolution find_crop_dimensions(const VideoResolution& size, unsigned a, unsigned b,
                                     unsigned c, unsigned d) {
    const unsigned width = size.width & ~1u;
    const unsigned height = size.height & ~1u;
    const bool portrait = height > width;
    unsigned longer = portrait ? height : width;
    unsigned shorter = portrait ? width : height;
    if (!portrait) {
        if (longer * b < shorter * a) {
            shorter = a == 0 ? shorter : longer * b / a;
        } else if (shorter * a < longer * b) {
            longer = b == 0 ? longer : shorter * a / b;
        }
    } else {
        if (longer * c < shorter * d) {
            shorter = d == 0 ? shorter : longer * c / d;
        } else if (shorter * d < longer * c) {
            longer = c == 0 ? longer : shorter * d / c;
        }
    }
    // The division can leave an odd side: 1366x768 at 16:9 gives a width of 1365, cut to 1364.
    longer &= ~1u;
    shorter &= ~1u;
    return portrait ? VideoResolution{shorter, longer} : VideoResolution{longer, shorter};
}

}  // namespace zor::medialib
