#pragma once

#include <cstdint>

#include "zor/medialib/RFC6184.h"

namespace zor::medialib {

// The SEI messages of the layered UC stream (stream layout and bitstream
// information) and the test for the start of a new layered stream.
struct H264UC {
    static constexpr std::size_t kStreamLayoutSize = 45;
    static constexpr std::size_t kBitstreamInfoSize = 24;

    // A one-layer stream-layout SEI (layer 0; display size = coded size).
    static void create_ms_stream_single_layout(byte_string& out, unsigned width, unsigned height,
                                               unsigned bitrate);
    static void create_ms_bitstream_info(byte_string& out);
    // Writes counter and nal_count at the fifth- and fourth-last bytes.
    static void update_ms_bitstream_info(byte_string& sei, std::uint8_t counter,
                                         std::uint8_t nal_count);
    // True when the PACSI carries a stream layout describing every layer of
    // its presence mask.
    static bool is_pacsi_contains_full_ms_stream_layout(const byte_string& pacsi);
    // A PACSI, or a STAP-A led by one, that carries a full stream layout.
    static bool is_new_stream(const byte_string& payload);
};

}  // namespace zor::medialib
