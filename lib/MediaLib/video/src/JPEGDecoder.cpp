/*
 * Decodes a JPEG image to planar YUV or to packed 24-bit RGB. UploadImage must succeed first: it
 * resets the decompressor, hands it the data and records the picture size. The YV12 calls then
 * decode straight into the caller's block, while DecodeToRGB decodes into temporary planes and
 * converts those.
 */
#include "zor/medialib/JPEGDecoder.h"

#include <cstring>

#include "libJPEGDecompressor.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/AlignedMemory.h"
#include "zor/platform/ImagePrimitives.h"

namespace zor::medialib {

JPEGDecoder::JPEGDecoder() : m_decompressor(std::make_shared<libJPEGDecompressor>()) {}

JPEGDecoder::~JPEGDecoder() {
    m_decompressor->Reset();
}

Error JPEGDecoder::UploadImage(const std::uint8_t* data, std::uint32_t length) {
    m_decompressor->Reset();
    int w = 0;
    int h = 0;
    const Error result = m_decompressor->ReadHeader(data, length, &w, &h);
    if (result == Error::Success) {
        m_width = w;
        m_height = h;
    }
    return result;
}

Error JPEGDecoder::DecodeToYV12(YUV420Block* out) {
    return m_decompressor->Decompress(out);
}

Error JPEGDecoder::DecodeToYV12(mem_block* out) {
    return m_decompressor->Decompress(out);
}

Error JPEGDecoder::DecodeToRGB(mem_block* out) {
    const int w = m_width;
    const int h = m_height;
    // The output rows are packed without padding, 3 * w bytes each: 641x481 needs 924963 bytes.
    // The product is formed in 64 bits so that large pictures cannot wrap past this check.
    if (out == nullptr || out->data == nullptr || w <= 0 || h <= 0 ||
        out->length < std::uint64_t{3} * static_cast<std::uint64_t>(w) * h) {
        return Error::PictureSizeMismatch;
    }
    // The colour conversion reads ceil(W / 2) x ceil(H / 2) chroma; the decode
    // fills (W / 2) x (H / 2), and an odd edge repeats its neighbour.
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    int pitch[3] = {};
    std::uint8_t* plane[3] = {zor::platform::PitchedMalloc(w, h, pitch[0]),
                              zor::platform::PitchedMalloc(cw, ch, pitch[1]),
                              zor::platform::PitchedMalloc(cw, ch, pitch[2])};
    Error result = Error::Success;
    if (plane[0] == nullptr || plane[1] == nullptr || plane[2] == nullptr) {
        result = Error::ResourceFailure;
    } else {
        for (int p = 1; p < 3; ++p) {
            // 128 is neutral chroma. It remains where there is no neighbour to repeat, as in a
            // picture one pixel wide, which then comes out grey.
            std::memset(plane[p], 128, static_cast<std::size_t>(pitch[p]) * ch);
        }
        YUV420Block picture;
        picture.width = static_cast<std::uint32_t>(w);
        picture.height = static_cast<std::uint32_t>(h);
        picture.y = plane[0];
        picture.u = plane[1];
        picture.v = plane[2];
        picture.y_pitch = static_cast<std::uint32_t>(pitch[0]);
        picture.u_pitch = static_cast<std::uint32_t>(pitch[1]);
        picture.v_pitch = static_cast<std::uint32_t>(pitch[2]);
        result = m_decompressor->Decompress(&picture);
        if (result == Error::Success) {
            for (int p = 1; p < 3; ++p) {
                std::uint8_t* base = plane[p];
                const int filledW = w / 2;
                const int filledH = h / 2;
                if (filledW > 0 && filledW < cw) {
                    for (int r = 0; r < filledH; ++r) {
                        // For a width of 5, cw is 3 and filledW is 2, so column 2 takes the value
                        // of column 1.
                        base[r * pitch[p] + filledW] = base[r * pitch[p] + filledW - 1];
                    }
                }
                if (filledH > 0 && filledH < ch) {
                    // Done after the columns and over the full cw, so that the corner sample is
                    // filled as well.
                    std::memcpy(base + filledH * pitch[p], base + (filledH - 1) * pitch[p],
                                static_cast<std::size_t>(cw));
                }
            }
            const std::uint8_t* const source[3] = {plane[0], plane[1], plane[2]};
            if (zor::platform::YUV420ToRGB_8u_P3C3R(source, pitch, out->data, 3 * w,
                                                    zor::platform::IppiSize{w, h}) != 0) {
                result = Error::NotCarriedOut;
            }
        }
    }
    // Failures after the allocation also end here instead of returning early, so no plane leaks.
    for (std::uint8_t* p : plane) {
        zor::platform::AlignedFree(p);
    }
    return result;
}

}  // namespace zor::medialib
