/*
 * Searches and thins lists of capture resolutions. The two Find functions expect the largest pixel
 * count first and stop once they have passed the target, one walking from the front and the other
 * from the back. The criterion-based prunes hand a predicate to PruneUnless, which moves the
 * rejected entries to the tail for PruneResolutions to erase. They can be chained, because the
 * remaining order is kept and a prune that would reject everything changes nothing.
 */
#include "zor/medialib/AvailableCaptureResolution.h"

#include <algorithm>

#include "zor/log/Category.h"
#include "zor/medialib/AspectRatio.h"

namespace zor::medialib {

using zor::mediadescription::VideoResolution;

namespace {

std::uint64_t Pixels(std::uint32_t width, std::uint32_t height) {
    // Widened before the multiplication, so that large sizes do not wrap at 32 bits.
    return static_cast<std::uint64_t>(width) * height;
}

std::uint64_t Pixels(const AvailableCaptureResolution& r) {
    return Pixels(r.width, r.height);
}

// Every prune has this shape: never empties the list, traces what goes,
// keeps the order of what stays.
template <class Keep>
void PruneUnless(AvailableCaptureResolutions& v, zor::log::Category& log, const char* message,
                 Keep keep) {
    // Also true for an empty list, which therefore returns here.
    if (std::none_of(v.begin(), v.end(), keep)) {
        return;
    }
    if (log.IsEnabledFor(zor::log::Priority::Trace)) {
        for (const auto& r : v) {
            if (!keep(r)) {
                log.Trace("%s: %ux%u@%u", message, r.width, r.height, r.max_frame_rate);
            }
        }
    }
    // The stable form matters: the Find functions rely on the order that is left.
    const auto end = std::stable_partition(v.begin(), v.end(), keep);
    PruneResolutions(v, end, log, message);
}

}  // namespace

// The caller must already have moved the unwanted entries behind first. There is no guard here
// against emptying the list: passing begin() erases everything.
void PruneResolutions(AvailableCaptureResolutions& v, AvailableCaptureResolutions::iterator first,
                      zor::log::Category& log, const char* message) {
    if (first == v.end()) {
        return;
    }
    log.Debug("%s", message);
    v.erase(first, v.end());
}

// With 1920x1080, 1280x720 and 640x480 and a target of 1000x600 (600000 pixels), the second is
// returned. Among equal pixel counts the later entry wins. If even the front is below the target,
// the front is returned, so the result can be smaller than asked for.
AvailableCaptureResolution FindLastResolutionEqualOrGreater(const AvailableCaptureResolutions& v,
                                                            const VideoResolution& target) {
    if (v.empty()) {
        return {};
    }
    const std::uint64_t wanted = Pixels(target.width, target.height);
    AvailableCaptureResolution result = v.front();
    for (const auto& r : v) {
        const std::uint64_t p = Pixels(r);
        if (p <= Pixels(result) && p >= wanted) {
            result = r;
            continue;
        }
        if (p < wanted) {
            break;
        }
        // Only an entry with more pixels than the current result gets here, which a descending
        // list does not produce.
        if (r.width >= target.width) {
            continue;
        }
        if (p <= wanted) {
            break;
        }
    }
    return result;
}

// The mirror search: the same list and target give 640x480, and among equal pixel counts the
// earlier entry wins. If even the last entry exceeds the target, it is still returned.
AvailableCaptureResolution FindFirstResolutionLessOrEqual(const AvailableCaptureResolutions& v,
                                                          const VideoResolution& target) {
    if (v.empty()) {
        return {};
    }
    const std::uint64_t wanted = Pixels(target.width, target.height);
    AvailableCaptureResolution result = v.back();
    for (auto it = v.rbegin(); it != v.rend(); ++it) {
        const std::uint64_t p = Pixels(*it);
        if (p >= Pixels(result) && p <= wanted) {
            result = *it;
            continue;
        }
        if (p > wanted) {
            break;
        }
        if (it->width <= target.width) {
            continue;
        }
        if (p >= wanted) {
            break;
        }
    }
    return result;
}

void PruneResolutionsAboveMacroblockLimit(AvailableCaptureResolutions& v,
                                          const VideoResolution& bound, zor::log::Category& log,
                                          const char* message) {
    const std::uint32_t limit = capture_macroblocks(bound.width, bound.height);
    // Compares block counts rather than width and height; an entry exactly at the limit stays.
    PruneUnless(v, log, message, [limit](const AvailableCaptureResolution& r) {
        return capture_macroblocks(r.width, r.height) <= limit;
    });
}

void PruneNon4x3Resolutions(AvailableCaptureResolutions& v, zor::log::Category& log,
                            const char* message) {
    PruneUnless(v, log, message, [](const AvailableCaptureResolution& r) {
        // Tests the display shape, not width to height: 352x288 stays, as 12:11 pixels make it
        // 4:3.
        return GetAspectRatio({r.width, r.height}).display() == AspectRatio::R4_3;
    });
}

void PruneNon16x9Resolutions(AvailableCaptureResolutions& v, zor::log::Category& log,
                             const char* message) {
    PruneUnless(v, log, message, [](const AvailableCaptureResolution& r) {
        return GetAspectRatio({r.width, r.height}).display() == AspectRatio::R16_9;
    });
}

void PruneNonSquarePixelResolutions(AvailableCaptureResolutions& v, zor::log::Category& log,
                                    const char* message) {
    PruneUnless(v, log, message, [](const AvailableCaptureResolution& r) {
        const AspectRatio pixel = GetAspectRatio({r.width, r.height}).pixel();
        // A zero-sized entry has the pixel shape 0:0 and must not reach the division.
        if (pixel.vertical == 0) {
            return false;
        }
        const double ratio = static_cast<double>(pixel.horizontal) / pixel.vertical;
        // The tolerance lets 160:159 (about 1.006) pass as square, while 12:11 and 10:11 fall
        // outside.
        return ratio > 0.99 && ratio < 1.01;
    });
}

void PruneLowFrameRateResolutions(AvailableCaptureResolutions& v, std::uint32_t min_frame_rate,
                                  zor::log::Category& log, const char* message) {
    PruneUnless(v, log, message, [min_frame_rate](const AvailableCaptureResolution& r) {
        return r.max_frame_rate >= min_frame_rate;
    });
}

}  // namespace zor::medialib
