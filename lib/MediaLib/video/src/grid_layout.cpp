/*
 * Lays out a grid of equal panes with an optional larger pane in the top left corner. The
 * constructor fixes the order of the cells once, and initialize turns that list and the picture
 * size into pane rectangles. adjust_resolution_to_pane goes the other way, from the wanted size of
 * one pane to the size of the whole picture.
 */
#include "zor/medialib/grid_layout.h"

#include <algorithm>

namespace zor::medialib {

namespace {

// Entry 0 stands for the primary block, and the cells it covers are left out: a 3 x 3 grid with a
// 2 x 2 block yields 1 + 5 entries. The row is in the low 16 bits and the column in the high ones,
// so row 1, column 2 is 0x20001.
std::shared_ptr<const std::vector<std::uint32_t>> make_cells(unsigned rows, unsigned columns,
                                                             unsigned primary_rows,
                                                             unsigned primary_columns) {
    auto cells = std::make_shared<std::vector<std::uint32_t>>();
    cells->reserve(static_cast<std::size_t>(rows) * columns);
    const bool primary = primary_rows != 0 && primary_columns != 0;
    if (primary) {
        cells->push_back(0);
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < columns; ++c) {
            if (!primary || r >= primary_rows || c >= primary_columns) {
                cells->push_back(r | (c << 16));
            }
        }
    }
    return cells;
}

}  // namespace

grid_layout::grid_layout(VideoResolution resolution, unsigned short r, unsigned short c,
                         unsigned short pr, unsigned short pc)
    : VideoLayout(resolution),
      rows(r),
      columns(c),
      primary_rows(std::min(pr, r)),
      primary_columns(std::min(pc, c)),
      cells(make_cells(rows, columns, primary_rows, primary_columns)) {}

VideoLayout::VideoResolution grid_layout::adjust_resolution_to_pane(unsigned short index,
                                                                    VideoResolution size) const {
    std::uint32_t w = size.width;
    std::uint32_t h = size.height;
    // Pane 0 spans several cells, so it is first cut down to one. With a gap of 4, a 2-column
    // block 644 wide gives (644 - 4) / 2 = 320, and 3 columns then need 3 * 320 + 8 = 968.
    if (index == 0 && has_primary_block()) {
        w = (w - (primary_columns - 1u) * gap) / primary_columns;
        h = (h - (primary_rows - 1u) * gap) / primary_rows;
    }
    if (rows == 0 || columns == 0) {
        return {};
    }
    return {w * columns + (columns - 1u) * gap, h * rows + (rows - 1u) * gap};
}

std::unique_ptr<VideoLayout> grid_layout::clone() const {
    return std::unique_ptr<VideoLayout>(new grid_layout(*this));
}

void grid_layout::initialize() {
    panes.clear();
    // An empty grid has no cells to size.
    if (rows == 0 || columns == 0) {
        return;
    }
    const std::uint32_t ew = even((width - (columns - 1u) * gap) / columns);
    const std::uint32_t eh = even((height - (rows - 1u) * gap) / rows);
    const std::uint32_t px = ew + gap;
    const std::uint32_t py = eh + gap;
    std::size_t first = 0;
    if (has_primary_block()) {
        // The block covers the gaps between its own cells but not the one after its last cell.
        add_pane(0, px * primary_columns - gap, 0, py * primary_rows - gap);
        first = 1;
    }
    for (std::size_t i = first; i < cells->size(); ++i) {
        const std::uint32_t r = (*cells)[i] & 0xFFFFu;
        const std::uint32_t c = (*cells)[i] >> 16;
        add_pane(px * c, px * c + ew, py * r, py * r + eh);
    }
}

}  // namespace zor::medialib
