#pragma once

#include <memory>

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/image_plane.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

// Converts RGB16 (RGB565), RGB24 (B, G, R) or RGB32 (B, G, R, A) pictures
// into I420 of the input size rounded down to even numbers. A block smaller
// than the output converts into its corner; the rest of the picture keeps
// what earlier frames left.
class RGB2I420Filter : public put_buffer_filter {
public:
    using converter_t = int (*)(const std::uint8_t*, int, std::uint8_t*, int, std::uint8_t*, int,
                                std::uint8_t*, int, int, int);

    RGB2I420Filter();
    ~RGB2I420Filter() override;

    const char* GetFilterName() const override { return "RGB2I420"; }

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    converter_t m_converter;
    unsigned m_bytesPerPixel = 0;
    VideoMedia m_input;
    VideoMedia m_output;
    yuv420_image_t m_picture;
    zor::log::Category& m_log;
};

}  // namespace zor::medialib
