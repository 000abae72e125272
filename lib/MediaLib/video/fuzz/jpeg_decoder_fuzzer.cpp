// JPEG decoder: header, planar, contiguous and RGB decodes of one input.
//
// Pictures the header accepts are decoded by all three forms into buffers of
// exactly the documented sizes, so a write past them is caught by ASan.
// Pictures over 4 megapixels are skipped (the decode itself is linear).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zor/medialib/JPEGDecoder.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;

namespace {

constexpr std::size_t kMaxInput = 65536;
constexpr std::uint64_t kMaxPixels = 1u << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    JPEGDecoder decoder;
    const auto length = static_cast<std::uint32_t>(size);
    if (decoder.UploadImage(data, length) != Error::Success) {
        return 0;
    }
    const auto w = static_cast<std::uint32_t>(decoder.width());
    const auto h = static_cast<std::uint32_t>(decoder.height());
    if (w == 0 || h == 0 || std::uint64_t{w} * h > kMaxPixels) {
        return 0;
    }
    const std::size_t luma = std::size_t{w} * h;
    const std::size_t chroma = std::size_t{w / 2} * (h / 2);

    std::vector<std::uint8_t> y(luma), u(chroma == 0 ? 1 : chroma), v(chroma == 0 ? 1 : chroma);
    YUV420Block planes;
    planes.width = w;
    planes.height = h;
    planes.y = y.data();
    planes.u = u.data();
    planes.v = v.data();
    planes.y_pitch = w;
    planes.u_pitch = planes.v_pitch = w / 2;
    (void)decoder.DecodeToYV12(&planes);

    if (decoder.UploadImage(data, length) == Error::Success) {
        std::vector<std::uint8_t> contiguous(luma + 2 * chroma);
        mem_block block;
        block.data = contiguous.data();
        block.length = static_cast<std::uint32_t>(contiguous.size());
        (void)decoder.DecodeToYV12(&block);
    }
    if (decoder.UploadImage(data, length) == Error::Success) {
        std::vector<std::uint8_t> rgb(3 * luma);
        mem_block block;
        block.data = rgb.data();
        block.length = static_cast<std::uint32_t>(rgb.size());
        (void)decoder.DecodeToRGB(&block);
    }
    return 0;
}
