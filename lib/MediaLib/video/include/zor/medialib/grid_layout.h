#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zor/medialib/VideoLayout.h"

namespace zor::medialib {

// Rows x columns of equal cells; an optional primary block of the top-left
// primary_rows x primary_columns cells forms pane 0. The last row and column
// may stop short of the edge.
class grid_layout final : public VideoLayout {
public:
    // Primary counts above rows or columns are capped to them, so no pane
    // reaches past the picture.
    grid_layout(VideoResolution resolution, unsigned short rows, unsigned short columns,
                unsigned short primary_rows, unsigned short primary_columns);

    bool has_primary_pane() const override { return has_primary_block(); }
    bool is_primary_pane(unsigned short index) const override {
        return index == 0 && has_primary_block();
    }
    VideoResolution adjust_resolution_to_pane(unsigned short index,
                                              VideoResolution size) const override;
    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    std::uint16_t primary_rows = 0;
    std::uint16_t primary_columns = 0;
    // Row index in the low 16 bits, column index in the high 16 bits; entry 0
    // stands for the primary block when there is one. Filled once, shared with
    // clones.
    std::shared_ptr<const std::vector<std::uint32_t>> cells;

private:
    grid_layout(const grid_layout&) = default;
    bool has_primary_block() const { return primary_rows != 0 && primary_columns != 0; }
};

}  // namespace zor::medialib
