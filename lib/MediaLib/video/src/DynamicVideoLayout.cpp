#include "zor/medialib/DynamicVideoLayout.h"

#include <algorithm>
#include <stdexcept>

namespace zor::medialib {

namespace {

std::size_t checked_count(int count) {
    if (count < 0) {
        throw std::length_error("DynamicVideoLayout: negative pane count");
    }
    return static_cast<std::size_t>(count);
}

bool intersects(const pane& a, const pane& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A fraction of `total`, in single precision; an empty size gives 0 rather
// than a NaN that could not be converted back.
float fraction(unsigned value, std::uint32_t total) {
    if (total == 0) {
        return 0.0f;
    }
    return std::min(static_cast<float>(value) / static_cast<float>(total), 1.0f);
}

std::uint32_t at(float f, std::uint32_t total) {
    return static_cast<std::uint32_t>(f * static_cast<float>(total));
}

}  // namespace

DynamicVideoLayout::DynamicVideoLayout(int w, int h, int pane_count, bool detect)
    : VideoLayout(static_cast<unsigned>(w), static_cast<unsigned>(h)),
      relative_panes(std::make_shared<std::vector<relative_pane>>(checked_count(pane_count))),
      overlay_bits(checked_count(pane_count), false),
      detect_overlays(detect) {}

bool DynamicVideoLayout::is_overlay_pane(unsigned short index) const {
    return detect_overlays && index < overlay_bits.size() && overlay_bits[index];
}

unsigned DynamicVideoLayout::border_width() const {
    return gap > 2 && width < 640 ? gap / 2 : gap;
}

VideoLayout::VideoResolution DynamicVideoLayout::adjust_resolution_to_pane(
    unsigned short index, VideoResolution size) const {
    return {scale(size.width, width, pane_width(index)),
            scale(size.height, height, pane_height(index))};
}

std::unique_ptr<VideoLayout> DynamicVideoLayout::clone() const {
    return std::unique_ptr<VideoLayout>(new DynamicVideoLayout(*this));
}

void DynamicVideoLayout::initialize() {
    panes.clear();
    for (const relative_pane& r : *relative_panes) {
        add_pane(at(r.left, width), at(r.right, width), at(r.top, height), at(r.bottom, height));
    }
    if (!detect_overlays || overlay_bits.size() < 2) {
        return;
    }
    for (std::size_t i = 1; i < panes.size() && i < overlay_bits.size(); ++i) {
        overlay_bits[i] = false;
        for (std::size_t j = 0; j < i; ++j) {
            if (intersects(panes[j], panes[i])) {
                overlay_bits[i] = true;
                break;
            }
        }
    }
}

bool DynamicVideoLayout::set_pane(unsigned short index, unsigned left, unsigned top, unsigned right,
                                  unsigned bottom) {
    if (index >= relative_panes->size()) {
        return false;
    }
    relative_pane& r = (*relative_panes)[index];
    r.left = fraction(left, width);
    r.right = fraction(right, width);
    r.top = fraction(top, height);
    r.bottom = fraction(bottom, height);
    return true;
}

}  // namespace zor::medialib
