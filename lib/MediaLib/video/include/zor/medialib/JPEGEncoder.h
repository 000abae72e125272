#pragma once

#include <cstdint>
#include <memory>

#include "zor/medialib/Error.h"

class RGBBlock;
class YUV420Block;

namespace zor::medialib {

// Compresses one picture into a JPEG held in memory (quality 75, optimal
// Huffman tables). Each encode discards the previous result; fetch it with
// GetJPEGSize and GetJPEGData. One thread at a time.
class JPEGEncoder {
public:
    // libjpeg's destination manager followed by the output, kept in 4096-byte
    // chunks so earlier output is never moved.
    struct jpeg_destination;

    JPEGEncoder();
    ~JPEGEncoder();
    JPEGEncoder(const JPEGEncoder&) = delete;
    JPEGEncoder& operator=(const JPEGEncoder&) = delete;

    // The planes go to libjpeg as row pointers; rows below the picture repeat
    // its last row. 3 for no (or an empty) picture, 5 when libjpeg fails.
    Error EncodeYV12(const YUV420Block* picture);
    // 3 for no block, 11 when the block is not 24 bits per pixel.
    Error EncodeRGB24(const RGBBlock* block);
    // Bytes R, G, B / B, G, R / B, G, R, A per pixel; `stride` is the row step
    // in bytes. 35 for no data.
    Error EncodeRGB24(std::uint32_t width, std::uint32_t height, const std::uint8_t* data,
                      std::uint32_t stride);
    Error EncodeBGR24(std::uint32_t width, std::uint32_t height, const std::uint8_t* data,
                      std::uint32_t stride);
    Error EncodeARGB32(std::uint32_t width, std::uint32_t height, const std::uint8_t* data,
                       std::uint32_t stride);

    std::uint64_t GetJPEGSize() const;
    // Copies whole chunks while they fit; 35 (with `written` the bytes copied)
    // when the destination is missing or too small.
    Error GetJPEGData(std::uint8_t* destination, std::uint64_t capacity,
                      std::uint64_t& written) const;

private:
    Error EncodePacked(std::uint32_t width, std::uint32_t height, const std::uint8_t* data,
                       std::uint32_t stride, int components, int colorSpace);

    std::int32_t m_quality = 75;
    std::unique_ptr<jpeg_destination> m_destination;
};

}  // namespace zor::medialib
