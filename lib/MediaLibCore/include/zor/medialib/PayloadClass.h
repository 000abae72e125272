#pragma once

#include <cstdint>
#include <string>

namespace zor::medialib {

// The kind of coded media a descriptor, codec filter or payload carries,
// independent of the dynamic RTP payload type. Values 10 to 12 are unused.
enum class PayloadClass : std::uint8_t {
    NONE = 0,
    PCMU = 1,
    PCMA = 2,
    G722 = 3,
    G7221 = 4,
    SIREN = 5,
    OPUS = 6,
    CN = 7,
    SILK = 8,
    TELEPHONE_EVENT = 9,
    H264 = 13,
    H264_SVC = 14,
    H224 = 15,
    XDATA = 16,
    H264UC = 17,
    ULPFEC = 18,
    T140 = 19,
    MJPG = 20,
};

}  // namespace zor::medialib

namespace zor::medialib {

// RTP encoding name ("rtpmap" name) of a class; "N/A" for a class without one.
const std::string& get_encoding_name(PayloadClass payloadClass);
// Display name of a class; empty for the unused slots 10 to 12, "N/A" beyond.
const std::string& get_encoding_friendly_name(PayloadClass payloadClass);
// The class with exactly this encoding name (case-sensitive); NONE if none.
PayloadClass to_payload_class(const std::string& encodingName);
// Display name of an encoding name (exact match); "N/A" for unknown names.
const std::string& encoding_friendly_name(const std::string& encodingName);

}  // namespace zor::medialib
