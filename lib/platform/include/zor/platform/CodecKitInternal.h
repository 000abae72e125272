#pragma once

// Helpers the kit stand-in's encoder and decoder entries share, defined in
// libCodecs.so only (lib/platform/Codecs); libVelmora neither defines nor
// uses them.

#include <cstdint>
#include <vector>

#include "zor/platform/CodecKit.h"

namespace kit {

// A sample holding a copy of one NAL unit; null when allocation fails.
v4_media_sample_t* new_sample(const std::uint8_t* data, std::uint32_t size, std::int64_t timestamp);

// Copies a stored parameter set into the caller's buffer: V4_NEED_MORE_DATA
// before one exists, V4_ERR_BUFFER when it does not fit in capacity.
int32_t copy_unit(const std::vector<std::uint8_t>& unit, uint8_t* buffer, uint32_t capacity,
                  uint32_t* size);

}  // namespace kit
