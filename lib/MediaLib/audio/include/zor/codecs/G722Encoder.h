#pragma once

#include <cstdint>
#include <memory>

namespace zor::platform {
class G722EncoderState;
}  // namespace zor::platform

namespace zor::codecs {

// ITU-T G.722 encoder at 64 kbit/s: transmit QMF and sub-band ADPCM state.
class G722Encoder {
public:
    G722Encoder();
    ~G722Encoder();
    G722Encoder(const G722Encoder&) = delete;
    G722Encoder& operator=(const G722Encoder&) = delete;

    // Encodes the even part of `sampleCount` 16-kHz samples (an odd last one
    // is ignored) into sampleCount / 2 octets, in pieces of at most 160
    // samples. Returns the octets written; -1 (nothing written) when `room`
    // octets do not suffice or the state is missing. `wideband` false is not
    // supported (-1).
    int Encode(const std::int16_t* samples, std::uint8_t* octets, int sampleCount, bool wideband,
               int room);
    void Reset();

private:
    std::unique_ptr<zor::platform::G722EncoderState> m_state;
};

}  // namespace zor::codecs
