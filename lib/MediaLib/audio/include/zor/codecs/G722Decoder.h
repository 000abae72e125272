#pragma once

#include <cstdint>
#include <memory>

namespace zor::platform {
class G722DecoderState;
}  // namespace zor::platform

namespace zor::codecs {

// ITU-T G.722 decoder at 64 kbit/s: receive QMF and sub-band ADPCM state.
class G722Decoder {
public:
    G722Decoder();
    ~G722Decoder();
    G722Decoder(const G722Decoder&) = delete;
    G722Decoder& operator=(const G722Decoder&) = delete;

    // Decodes `octetCount` octets into 2 * octetCount 16-kHz samples, in
    // pieces of at most 80 octets. Returns the samples written; -1 (nothing
    // written) when `room` samples do not suffice or the state is missing.
    // `wideband` false is not supported (-1).
    int Decode(const std::uint8_t* octets, std::int16_t* samples, int octetCount, bool wideband,
               int room);
    void Reset();

private:
    std::unique_ptr<zor::platform::G722DecoderState> m_state;
};

}  // namespace zor::codecs
