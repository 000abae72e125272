/*
 * Describes a single-pane layout that code can use through the VideoLayout interface, with a
 * public flag deciding whether that pane counts as primary.
 */
#pragma once

#include "zor/medialib/VideoLayout.h"

namespace zor::medialib {

// One pane covering the whole picture.
class MonoVideoLayout final : public VideoLayout {
public:
    MonoVideoLayout(unsigned width, unsigned height, bool primary);
    MonoVideoLayout(VideoResolution resolution, bool primary);

    bool has_primary_pane() const override { return primary; }
    // The index is ignored because one flag answers for the whole layout, so an out-of-range index
    // gets the same answer.
    bool is_primary_pane(unsigned short /*index*/) const override { return primary; }
    VideoResolution adjust_resolution_to_pane(unsigned short index,
                                              VideoResolution size) const override;
    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

    bool primary = false;

private:
    MonoVideoLayout(const MonoVideoLayout&) = default;
};

}  // namespace zor::medialib
