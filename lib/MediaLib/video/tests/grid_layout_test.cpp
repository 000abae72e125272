/*
 * Checks how a grid layout cuts a picture into panes, with an optional primary block at the top
 * left that spans several cells. Construction fixes only the cell list; initialize() computes the
 * panes from it, so tests of pane geometry call it first. A clone takes over both, and
 * set_resolution() then recomputes its panes for the new size.
 */
#include "zor/medialib/grid_layout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zor::medialib {
namespace {

using zor::mediadescription::VideoResolution;

// The panes are listed as left, right, top, bottom, with the primary block first if there is one.
struct GridCase {
    std::string name;
    unsigned short rows, columns, primary_rows, primary_columns;
    std::vector<pane> panes;
};

class GridLayoutPanes : public ::testing::TestWithParam<GridCase> {};

// Neighbouring cells lie 2 pixels apart. Three columns in 1280 are 424 wide and start every 426
// pixels; a 2 x 2 primary block also covers the gap inside it, so it is 424 + 2 + 424 = 850 wide.
TEST_P(GridLayoutPanes, GivesTheCellsAt1280x720) {
    const GridCase& c = GetParam();
    grid_layout layout({1280, 720}, c.rows, c.columns, c.primary_rows, c.primary_columns);
    layout.initialize();
    EXPECT_EQ(layout.panes, c.panes);
    EXPECT_TRUE(layout.is_all_panes_valid());
    for (const pane& p : layout.panes) {
        // An edge may equal the picture size: a single row has no gap and reaches 720.
        EXPECT_LE(p.right, 1280u);
        EXPECT_LE(p.bottom, 720u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, GridLayoutPanes,
    ::testing::Values(
        GridCase{
            "TwoByTwo",
            2,
            2,
            0,
            0,
            {{0, 638, 0, 358}, {640, 1278, 0, 358}, {0, 638, 360, 718}, {640, 1278, 360, 718}}},
        GridCase{"ThreeByThreePrimaryTwoByTwo",
                 3,
                 3,
                 2,
                 2,
                 {{0, 850, 0, 478},
                  {852, 1276, 0, 238},
                  {852, 1276, 240, 478},
                  {0, 424, 480, 718},
                  {426, 850, 480, 718},
                  {852, 1276, 480, 718}}},
        // A primary count of zero means no primary block.
        GridCase{"OneByTwoPrimaryRowsOnly", 1, 2, 1, 0, {{0, 638, 0, 720}, {640, 1278, 0, 720}}},
        GridCase{"PrimaryCoversAll", 2, 2, 2, 2, {{0, 1278, 0, 718}}},
        // A primary block larger than the grid is capped to it, so it stays
        // inside the picture (uncapped it would reach (0, 1918, 0, 1078)).
        GridCase{"PrimaryLargerThanGrid", 2, 2, 3, 3, {{0, 1278, 0, 718}}}),
    [](const auto& info) { return info.param.name; });

TEST(GridLayout, CellsPackRowLowAndColumnHigh) {
    grid_layout layout({1280, 720}, 3, 3, 2, 2);
    // The row is in the low 16 bits and the column in the high 16, so 0x20001 is column 2, row 1.
    // The primary block takes entry 0, and the other cells it covers, such as 0x10000, are left
    // out.
    EXPECT_EQ(*layout.cells,
              (std::vector<std::uint32_t>{0, 0x20000u, 0x20001u, 0x00002u, 0x10002u, 0x20002u}));
    EXPECT_TRUE(layout.panes.empty());  // construction lays nothing out
}

TEST(GridLayout, PrimaryPaneIsIndexZeroOfAPrimaryBlock) {
    grid_layout with({1280, 720}, 3, 3, 2, 2);
    EXPECT_TRUE(with.has_primary_pane());
    EXPECT_TRUE(with.is_primary_pane(0));
    EXPECT_FALSE(with.is_primary_pane(1));
    // Zero in one direction is enough to have no primary block, even with two columns asked for.
    grid_layout without({1280, 720}, 3, 3, 0, 2);
    EXPECT_FALSE(without.has_primary_pane());
    EXPECT_FALSE(without.is_primary_pane(0));
}

TEST(GridLayout, AdjustResolutionToPane) {
    // The primary pane spans two cells each way, so it needs about half the resolution of a single
    // cell: 481 against 964 wide.
    grid_layout primary({1280, 720}, 3, 3, 2, 2);
    primary.initialize();
    EXPECT_EQ(primary.adjust_resolution_to_pane(0, {320, 180}), (VideoResolution{481, 271}));
    EXPECT_EQ(primary.adjust_resolution_to_pane(1, {320, 180}), (VideoResolution{964, 544}));
    EXPECT_EQ(primary.adjust_resolution_to_pane(5, {320, 180}), (VideoResolution{964, 544}));
    // Pane 0 is 638 x 358 here: 1280 * 320 / 638 gives 642 and 720 * 180 / 358 gives 362,
    // fractions dropped.
    grid_layout plain({1280, 720}, 2, 2, 0, 0);
    plain.initialize();
    EXPECT_EQ(plain.adjust_resolution_to_pane(0, {320, 180}), (VideoResolution{642, 362}));
}

TEST(GridLayout, CloneSharesCellsAndFollowsNewSizes) {
    grid_layout layout({1280, 720}, 2, 2, 0, 0);
    layout.initialize();
    auto copy = layout.clone();
    auto* grid = dynamic_cast<grid_layout*>(copy.get());
    ASSERT_NE(grid, nullptr);
    // Compares the pointers, not the lists: both layouts must refer to the same cell object.
    EXPECT_EQ(grid->cells, layout.cells);
    EXPECT_EQ(grid->panes, layout.panes);
    // Recomputes the panes at once, with no further call to initialize().
    grid->set_resolution(640, 360);
    EXPECT_EQ(grid->panes,
              (std::vector<pane>{
                  {0, 318, 0, 178}, {320, 638, 0, 178}, {0, 318, 180, 358}, {320, 638, 180, 358}}));
}

TEST(GridLayout, EmptyOrTooSmallGrids) {
    grid_layout empty({1280, 720}, 0, 3, 0, 0);
    empty.initialize();
    EXPECT_TRUE(empty.panes.empty());
    // There is no pane 0 to scale to, so the result is a default-constructed resolution.
    EXPECT_EQ(empty.adjust_resolution_to_pane(0, {320, 180}), (VideoResolution{}));
    // Two gaps of 2 use up all 4 pixels, which leaves cells of size zero.
    grid_layout tiny({4, 4}, 3, 3, 0, 0);
    tiny.initialize();
    EXPECT_FALSE(tiny.is_all_panes_valid());
    // Narrower than its gaps: the cell size wraps to an ordered but huge pane.
    grid_layout wrapped({2, 2}, 3, 3, 0, 0);
    wrapped.initialize();
    // A pane's own check accepts the wrapped value because its edges are still in order. Only the
    // check over the whole layout rejects this grid.
    EXPECT_TRUE(wrapped.pane_at(0).is_valid());
    EXPECT_GT(wrapped.pane_at(0).right, 2u);
    EXPECT_FALSE(wrapped.is_all_panes_valid());
}

}  // namespace
}  // namespace zor::medialib
