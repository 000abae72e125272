#pragma once

#include <cstdint>

namespace zor::medialib {

// A DTMF digit; the values are the RFC 4733 event codes of the DTMF events.
enum DTMFTone : std::uint32_t {
    DTMF_TONE_0 = 0,
    DTMF_TONE_1 = 1,
    DTMF_TONE_2 = 2,
    DTMF_TONE_3 = 3,
    DTMF_TONE_4 = 4,
    DTMF_TONE_5 = 5,
    DTMF_TONE_6 = 6,
    DTMF_TONE_7 = 7,
    DTMF_TONE_8 = 8,
    DTMF_TONE_9 = 9,
    DTMF_TONE_STAR = 10,
    DTMF_TONE_POUND = 11,
    DTMF_TONE_A = 12,
    DTMF_TONE_B = 13,
    DTMF_TONE_C = 14,
    DTMF_TONE_D = 15,
};

inline constexpr std::uint32_t kDTMFToneCount = 16;

// How digits leave: telephone events (RFC 4733) or tones in the audio.
enum DTMFTransmissionType : std::uint32_t {
    DTMF_TRANSMISSION_EVENTS = 0,
    DTMF_TRANSMISSION_INBAND = 1,
};

// What the user asked for: automatic (events when negotiated, else tones)
// or tones only.
enum DTMFTransmissionMode : std::uint32_t {
    DTMF_TRANSMIT_AUTOMATIC = 0,
    DTMF_TRANSMIT_INBAND_ONLY = 1,
};

inline const char* ToString(DTMFTransmissionType type) {
    return type == DTMF_TRANSMISSION_EVENTS ? "rfc2833" : "inband";
}

// The ITU-T Q.23 frequency pair of a digit, in Hz.
struct DTMFFrequencies {
    unsigned low = 0;
    unsigned high = 0;
};

// {0, 0} for a value that is no digit.
constexpr DTMFFrequencies GetDTMFFrequencies(std::uint32_t tone) {
    constexpr DTMFFrequencies table[kDTMFToneCount] = {
        {941, 1336}, {697, 1209}, {697, 1336}, {697, 1477}, {770, 1209}, {770, 1336},
        {770, 1477}, {852, 1209}, {852, 1336}, {852, 1477}, {941, 1209}, {941, 1477},
        {697, 1633}, {770, 1633}, {852, 1633}, {941, 1633},
    };
    return tone < kDTMFToneCount ? table[tone] : DTMFFrequencies{};
}

}  // namespace zor::medialib
