#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "zor/mediadescription/VideoResolution.h"

namespace zor::medialib {

// One rectangle of a composite picture; right and bottom are exclusive.
struct pane {
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;

    bool is_valid() const { return left < right && top < bottom; }
    friend bool operator==(const pane&, const pane&) = default;
};

// Written as (left, right, top, bottom).
std::ostream& operator<<(std::ostream& out, const pane& p);

// A continuous-presence layout: splits a composite picture into one pane per
// source. Pure geometry: no pictures, no locking, no logging. Every computed
// coordinate is even so chroma planes stay aligned.
class VideoLayout {
public:
    using VideoResolution = zor::mediadescription::VideoResolution;

    VideoLayout(unsigned width, unsigned height);
    explicit VideoLayout(VideoResolution resolution);
    virtual ~VideoLayout() = default;

    virtual bool has_overlay_panes() const { return false; }
    virtual bool is_overlay_pane(unsigned short /*index*/) const { return false; }
    virtual bool has_primary_pane() const { return false; }
    virtual bool is_primary_pane(unsigned short /*index*/) const { return false; }
    virtual unsigned border_width() const { return gap; }
    // The composite size at which pane `index` would be `size` large.
    virtual VideoResolution adjust_resolution_to_pane(unsigned short index,
                                                      VideoResolution size) const = 0;
    virtual std::unique_ptr<VideoLayout> clone() const = 0;
    // Rebuilds `panes` for the current size.
    virtual void initialize() = 0;

    // The pane, or a shared invalid pane (all fields 0xFFFFFFFE) past the end.
    const pane& pane_at(unsigned short index) const;
    // 0xFFFFFFFF for an index outside the layout.
    unsigned get_pane_left(unsigned short index) const;
    unsigned get_pane_top(unsigned short index) const;
    unsigned get_pane_width(unsigned short index) const;
    unsigned get_pane_height(unsigned short index) const;

    // The largest rectangle of the source's aspect ratio that fits into the
    // pane, centred in it.
    unsigned get_pane_left_fixed_aspect(unsigned short index, unsigned source_width,
                                        unsigned source_height) const;
    unsigned get_pane_top_fixed_aspect(unsigned short index, unsigned source_width,
                                       unsigned source_height) const;
    unsigned get_pane_width_fixed_aspect(unsigned short index, unsigned source_width,
                                         unsigned source_height) const;
    unsigned get_pane_height_fixed_aspect(unsigned short index, unsigned source_width,
                                          unsigned source_height) const;

    // True when every pane is valid and inside the picture; a picture too
    // small for the gaps gets wrapped panes, which fail here.
    bool is_all_panes_valid() const;
    void set_resolution(unsigned width, unsigned height);

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t gap = 2;
    std::vector<pane> panes;

protected:
    VideoLayout(const VideoLayout&) = default;
    VideoLayout& operator=(const VideoLayout&) = default;

    // Rounds down to an even number.
    static constexpr std::uint32_t even(std::uint32_t x) { return x & ~1u; }
    void add_pane(std::uint32_t left, std::uint32_t right, std::uint32_t top,
                  std::uint32_t bottom) {
        panes.push_back({even(left), even(right), even(top), even(bottom)});
    }
    // Current size of pane `index`, or 0 outside the layout.
    std::uint32_t pane_width(unsigned short index) const;
    std::uint32_t pane_height(unsigned short index) const;
    // w * total / part, or 0 when the part is empty.
    static std::uint32_t scale(std::uint32_t w, std::uint32_t total, std::uint32_t part) {
        return part == 0 ? 0 : w * total / part;
    }
};

}  // namespace zor::medialib
