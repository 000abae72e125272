#pragma once

#include <cstdint>

namespace opus {

// An Opus decoder. The packet queries read only the packet; a result of 0
// means unreadable or failed.
class OpusDecoderBase {
public:
    virtual ~OpusDecoderBase() = default;

    // Samples of one frame of the packet, from its first (TOC) byte; the
    // caller guarantees that the byte exists.
    virtual int get_samples_per_frame(const std::uint8_t* packet) const = 0;
    virtual int get_number_of_frames(const std::uint8_t* packet, std::uint32_t length) const = 0;
    // Samples the packet decodes to.
    virtual int get_number_of_samples(const std::uint8_t* packet, std::uint32_t length) const = 0;
    // Decodes into at most `maxSamples` samples per channel. With `fec` it
    // decodes `maxSamples` samples recovered from the redundancy the packet
    // carries for the one before it (concealing what it does not cover).
    virtual unsigned decode(const std::uint8_t* packet, std::uint32_t length, std::int16_t* out,
                            std::uint32_t maxSamples, bool fec) = 0;
    // Concealment for `samples` lost samples.
    virtual unsigned plc(std::int16_t* out, std::uint32_t samples) = 0;
};

}  // namespace opus
