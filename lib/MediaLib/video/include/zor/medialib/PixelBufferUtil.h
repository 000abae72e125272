#pragma once

// Copies between I420 pictures and the two-plane NV12 pixel buffers the
// platform H.264 encoder takes (zor/platform/NV12PixelBuffer.h). Checks that
// fail log in "medialib.PixelBufferUtilIOS" and leave the destination as it
// was. The buffer's own geometry (plane sizes and bytes per row) is used, not
// the picture's, so a buffer of another layout is refused, not overrun.

#include "zor/platform/NV12PixelBuffer.h"

#include <cstddef>

class YUV420Block;

namespace zor::medialib {

struct uncompressed_video_t;

// Bytes a copy of the buffer needs: the rows of both planes at their bytes
// per row; 0 for a null buffer.
std::size_t bufferSizeSuitsForPixelBuffer(const zor::platform::NV12PixelBufferRef& pixelBuffer);
// I420 block (equal U and V strides, the buffer's size) into the buffer.
void fillPixelBufferFromYUV420Block(const zor::platform::NV12PixelBufferRef& pixelBuffer,
                                    const YUV420Block* block);
// The buffer into the block's own data (length exactly
// bufferSizeSuitsForPixelBuffer); the block's planes then point into it.
void fillYUV420BlockFromPixelBuffer(YUV420Block* block,
                                    const zor::platform::NV12PixelBufferRef& pixelBuffer);
// An encoder input picture (second plane Cr, third Cb) into the buffer;
// false for a null buffer, unequal chroma strides or another size.
bool fillPixelBufferFromUncompressedVideo(const zor::platform::NV12PixelBufferRef& pixelBuffer,
                                          const uncompressed_video_t& picture);

}  // namespace zor::medialib
