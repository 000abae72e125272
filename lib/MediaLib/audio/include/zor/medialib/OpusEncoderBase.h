#pragma once

#include <cstdint>
#include <vector>

namespace opus {

// An Opus encoder of 20 ms frames; each operation answers true on success.
class OpusEncoderBase {
public:
    enum Bandpass : int {
        NARROWBAND = 0,
        MEDIUMBAND = 1,
        WIDEBAND = 2,
        SUPERWIDEBAND = 3,
        FULLBAND = 4,
    };
    enum BitrateMode : int { CONSTANT = 0, VARIABLE = 1 };
    enum SignalType : int { AUTOMATIC = 0, VOICE = 1, MUSIC = 2 };

    virtual ~OpusEncoderBase() = default;

    // Encodes one frame of frame_size_by_samplerate(rate) samples per channel.
    // The whole current size of `packet` is the room for the packet; `length`
    // receives its size.
    virtual bool encode(const std::int16_t* samples, std::vector<std::uint8_t>& packet,
                        int& length) = 0;
    // The widest band the coder may use.
    virtual bool set_bandpass(Bandpass bandpass) = 0;
    // The expected packet loss, which sizes the in-band FEC.
    virtual bool set_packet_lost(unsigned percent) = 0;
    virtual bool set_bitrate(int bitsPerSecond) = 0;
    // Whether inter-frame prediction is allowed.
    virtual bool set_prediction(bool enabled) = 0;
    virtual bool set_complexity(unsigned complexity) = 0;
    virtual bool set_bitrate_mode(BitrateMode mode) = 0;
    // Discontinuous transmission.
    virtual bool set_dtx(bool enabled) = 0;
    // Significant bits of the input samples.
    virtual bool set_lsb_depth(unsigned bits) = 0;
    virtual bool set_signal_type(SignalType type) = 0;

    // Bytes of a 20 ms frame at the bitrate.
    static int frame_size_by_bitrate(int bitrate) { return bitrate / 400; }
    // Samples of a 20 ms frame at the sample rate.
    static int frame_size_by_samplerate(int rate) { return rate / 50; }
};

}  // namespace opus
