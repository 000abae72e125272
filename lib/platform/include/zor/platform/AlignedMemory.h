#pragma once

#include <cstddef>
#include <cstdint>

namespace zor::platform {

// Alignment of every buffer below: one cache line, enough for any vector unit.
inline constexpr std::size_t kBufferAlignment = 64;

// `size` bytes aligned to kBufferAlignment, or null when `size` is 0 or the
// memory cannot be had. Free with AlignedFree.
std::uint8_t* AlignedMalloc(std::size_t size);
// Frees a buffer of AlignedMalloc or PitchedMalloc; null is allowed.
void AlignedFree(void* buffer);

// A two-dimensional byte buffer of `height` rows of `widthBytes` bytes, each
// row starting on a kBufferAlignment boundary. Sets `pitch` to the distance
// in bytes from one row to the next. Null (pitch 0) when either size is 0 or
// not positive, or the memory cannot be had. Free with AlignedFree.
std::uint8_t* PitchedMalloc(int widthBytes, int height, int& pitch);

// Copies a rectangle of `widthBytes` x `height` bytes between pitched buffers.
// Returns 0 on success; -1 (nothing copied) for a null buffer, a negative
// size, or a pitch smaller than the row width.
int CopyRows(const std::uint8_t* source, int sourcePitch, std::uint8_t* destination,
             int destinationPitch, int widthBytes, int height);

}  // namespace zor::platform
