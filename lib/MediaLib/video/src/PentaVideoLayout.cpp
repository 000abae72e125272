#include "zor/medialib/PentaVideoLayout.h"

namespace zor::medialib {

PentaVideoLayout::PentaVideoLayout(unsigned w, unsigned h) : VideoLayout(w, h) {}

VideoLayout::VideoResolution PentaVideoLayout::adjust_resolution_to_pane(
    unsigned short index, VideoResolution size) const {
    const std::uint32_t W = width, H = height;
    const std::uint32_t h = gap + scale(size.height, H - gap, pane_height(index));
    if (index == 0) {
        return {scale(size.width, W, pane_width(index)), h};
    }
    return {4 * size.width + 3 * gap, h};
}

std::unique_ptr<VideoLayout> PentaVideoLayout::clone() const {
    return std::unique_ptr<VideoLayout>(new PentaVideoLayout(*this));
}

void PentaVideoLayout::initialize() {
    [[maybe_unused]] const std::uint32_t W = width, H = height, g = gap / 2;
    panes.clear();
    add_pane(W / 8, W / 8 * 7, 0, H / 4 * 3 - g);
    const std::uint32_t top = H / 4 * 3 + g;
    add_pane(0, W / 4 - g, top, H);
    add_pane(W / 4 + g, W / 2 - g, top, H);
    add_pane(W / 2 + g, W / 4 * 3 - g, top, H);
    add_pane(W / 4 * 3 + g, W, top, H);
}

}  // namespace zor::medialib
