#pragma once

// Shared pieces of the codec kit stand-in (libCodecs.so over openh264).

#include <cstdint>
#include <vector>

#include "zor/platform/CodecKit.h"

#define V4_EXPORT extern "C" __attribute__((visibility("default")))

namespace kit {

// Appends a copy of one NAL unit to a chain (tail pointer kept by the caller).
v4_media_sample_t* new_sample(const std::uint8_t* data, std::uint32_t size, std::int64_t timestamp);

// RBSP bit reader over one NAL unit: emulation-prevention bytes removed,
// every read bounded; a read past the end sets failed and returns 0.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::uint32_t size);
    std::uint32_t bits(int n);
    std::uint32_t ue();
    std::int32_t se();
    bool failed() const { return m_failed; }

private:
    std::vector<std::uint8_t> m_rbsp;
    std::size_t m_pos = 0;  // in bits
    bool m_failed = false;
};

// Parses seq_parameter_set_data of an SPS (or subset SPS) NAL unit, header
// byte first.
std::int32_t parse_sps(const std::uint8_t* nal, std::uint32_t size, v4d_sps_info_t& info);
std::int32_t parse_pps(const std::uint8_t* nal, std::uint32_t size, v4d_pps_info_t& info);

// Offset of the next start code (00 00 01) at or after from, or size.
std::size_t find_start_code(const std::uint8_t* data, std::size_t size, std::size_t from);

}  // namespace kit
