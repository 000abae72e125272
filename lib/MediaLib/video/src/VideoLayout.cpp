/*
 * Keeps the panes of a composite picture and answers questions about their position and size, both
 * plain and letterboxed for a source of a given shape. The constructors only store the picture
 * size; set_resolution stores it and then calls initialize, so pane data should be read after that
 * call. The getters check the index against panes and give a marker value or zero for a pane that
 * does not exist.
 */
#include "zor/medialib/VideoLayout.h"

#include <ostream>

namespace zor::medialib {

namespace {

// Returned by the get_pane_ getters for an index past the last pane. Callers must test for it
// before doing arithmetic, as kOutside + 1 wraps to 0.
constexpr std::uint32_t kOutside = 0xFFFFFFFFu;
const pane kInvalidPane{0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFEu};

struct Rect {
    unsigned left, top, width, height;
};

// Letterboxes a source into pane `p`. A pane or source without area gets the
// pane itself, so no division by zero reaches the cast.
Rect fit(const pane& p, unsigned sw, unsigned sh) {
    const std::uint32_t pw = p.right - p.left;
    const std::uint32_t ph = p.bottom - p.top;
    if (pw == 0 || ph == 0 || sw == 0 || sh == 0) {
        return {p.left, p.top, pw, ph};
    }
    const double rw = static_cast<double>(sw) / pw;
    const double rh = static_cast<double>(sh) / ph;
    // The larger ratio decides which side fills the pane. A 1280x360 source in a 640x360 pane
    // gives rw 2 and rh 1, so h is 180 and top moves down by 90; a 640x720 source gives rw 1 and
    // rh 2, so w is 320 and left moves by 160.
    if (rw > rh) {
        const auto h = static_cast<std::uint32_t>(sh / rw);
        return {p.left, p.top + ((ph - h) >> 1), pw, h};
    }
    const auto w = static_cast<std::uint32_t>(sw / rh);
    return {p.left + ((pw - w) >> 1), p.top, w, ph};
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const pane& p) {
    return out << "(" << p.left << ", " << p.right << ", " << p.top << ", " << p.bottom << ")";
}

VideoLayout::VideoLayout(unsigned w, unsigned h) : width(w), height(h) {}

VideoLayout::VideoLayout(VideoResolution resolution)
    : VideoLayout(resolution.width, resolution.height) {}

// Returns a reference into panes, so it should not be held across set_resolution, which runs
// initialize again.
const pane& VideoLayout::pane_at(unsigned short index) const {
    return index < panes.size() ? panes[index] : kInvalidPane;
}

unsigned VideoLayout::get_pane_left(unsigned short index) const {
    return index < panes.size() ? panes[index].left : kOutside;
}

unsigned VideoLayout::get_pane_top(unsigned short index) const {
    return index < panes.size() ? panes[index].top : kOutside;
}

unsigned VideoLayout::get_pane_width(unsigned short index) const {
    return index < panes.size() ? panes[index].right - panes[index].left : kOutside;
}

unsigned VideoLayout::get_pane_height(unsigned short index) const {
    return index < panes.size() ? panes[index].bottom - panes[index].top : kOutside;
}

unsigned VideoLayout::get_pane_left_fixed_aspect(unsigned short index, unsigned sw,
                                                 unsigned sh) const {
    return index < panes.size() ? fit(panes[index], sw, sh).left : kOutside;
}

unsigned VideoLayout::get_pane_top_fixed_aspect(unsigned short index, unsigned sw,
                                                unsigned sh) const {
    return index < panes.size() ? fit(panes[index], sw, sh).top : kOutside;
}

unsigned VideoLayout::get_pane_width_fixed_aspect(unsigned short index, unsigned sw,
                                                  unsigned sh) const {
    return index < panes.size() ? fit(panes[index], sw, sh).width : kOutside;
}

unsigned VideoLayout::get_pane_height_fixed_aspect(unsigned short index, unsigned sw,
                                                   unsigned sh) const {
    return index < panes.size() ? fit(panes[index], sw, sh).height : kOutside;
}

bool VideoLayout::is_all_panes_valid() const {
    // A size too small for the gaps can wrap an edge to a huge value while the
    // pane still looks ordered (Penta at 16x2), so the picture bounds the panes.
    for (const pane& p : panes) {
        if (!p.is_valid() || p.right > width || p.bottom > height) {
            return false;
        }
    }
    return true;
}

void VideoLayout::set_resolution(unsigned w, unsigned h) {
    width = w;
    height = h;
    initialize();
}

// A missing pane counts as 0 wide here, where get_pane_width gives kOutside.
std::uint32_t VideoLayout::pane_width(unsigned short index) const {
    return index < panes.size() ? panes[index].right - panes[index].left : 0;
}

std::uint32_t VideoLayout::pane_height(unsigned short index) const {
    return index < panes.size() ? panes[index].bottom - panes[index].top : 0;
}

}  // namespace zor::medialib
