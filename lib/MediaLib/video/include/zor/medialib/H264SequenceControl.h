#pragma once

#include <cstdint>

#include "zor/medialib/RFC6184.h"

namespace zor::log {
class Category;
}  // namespace zor::log

class mem_block;

namespace zor::medialib {

// Receive-side check of one H.264 frame (a chain of RTP payload blocks):
// detects lost packets, unpacks STAP-A and FU-A, and after a loss, payload
// error or new SSRC holds frames back until one carries SPS, PPS and IDR.
class H264SequenceControl {
public:
    H264SequenceControl();
    explicit H264SequenceControl(zor::log::Category& category);

    // True when the frame may be decoded; nal_units (when given) then receives
    // its NAL units in decoding order. Left untouched on false.
    bool is_sequence_correct(const mem_block* frame, byte_string_list* nal_units);
    void reset();

private:
    bool Unpack(const byte_string_list& payloads, byte_string_list& out);

    zor::log::Category& m_log;
    bool have_last_sequence = false;
    std::uint16_t last_sequence = 0;
    bool have_ssrc = false;
    std::uint32_t ssrc = 0;
    bool waiting_for_idr = true;
};

}  // namespace zor::medialib
