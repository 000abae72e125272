#pragma once

#include <cstdint>
#include <memory>

#include "zor/medialib/Error.h"

class mem_block;
class YUV420Block;
// The libjpeg decompression object with its memory source and error hooks
// (defined beside the decoder, so libjpeg's headers stay out of this one).
class libJPEGDecompressor;

namespace zor::medialib {

// Decodes one JPEG picture held in memory into planar 4:2:0. Only
// three-component YCbCr pictures sampled 4:4:4, 4:2:2, 4:4:0 or 4:2:0 are
// taken; other samplings are brought to 4:2:0 strip by strip while decoding.
// Call UploadImage, then one decode of that picture. One thread at a time.
class JPEGDecoder {
public:
    JPEGDecoder();
    ~JPEGDecoder();
    JPEGDecoder(const JPEGDecoder&) = delete;
    JPEGDecoder& operator=(const JPEGDecoder&) = delete;

    // Reads the picture's header. The bytes must stay valid until the decode.
    // 0, JpegUnsupportedColor (67), JpegUnsupportedSampling (68) or
    // JpegLibraryError (69).
    Error UploadImage(const std::uint8_t* data, std::uint32_t length);

    // Into the block's three planes, which must be the picture's size (else
    // PictureSizeMismatch, 15); 69 for a libjpeg error.
    Error DecodeToYV12(YUV420Block* out);
    // Into one contiguous I420 picture in the block's data: Y (W x H), then
    // U and V ((W / 2) x (H / 2) each). 15 when the block is too small.
    Error DecodeToYV12(mem_block* out);
    // Packed R, G, B bytes (BT.601 as JPEG uses it), W x 3 bytes per row, in
    // the block's data. 5 when the conversion fails, 15 for a short block.
    Error DecodeToRGB(mem_block* out);

    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    std::shared_ptr<libJPEGDecompressor> m_decompressor;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace zor::medialib
