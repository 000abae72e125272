#pragma once

// ITU-T G.722 at 64 kbit/s (transmit and receive QMF with sub-band ADPCM)
// over libspandsp. Every two 16-kHz samples make one octet, the upper
// sub-band's 2-bit code in the top bits and the lower sub-band's 6-bit code
// below them.

#include <cstdint>

struct g722_encode_state_s;
struct g722_decode_state_s;

namespace zor::platform {

class G722EncoderState {
public:
    G722EncoderState();
    ~G722EncoderState();
    G722EncoderState(const G722EncoderState&) = delete;
    G722EncoderState& operator=(const G722EncoderState&) = delete;

    // False when the coder state could not be made; Encode then fails.
    bool valid() const { return m_state != nullptr; }
    // Back to the initial state of the standard (zero history).
    void Reset();
    // Encodes the even part of `sampleCount` samples (an odd last sample is
    // ignored) into sampleCount / 2 octets. Returns the octets written, or -1
    // (nothing written) when `room` is smaller, the count is negative or a
    // pointer is null.
    int Encode(const std::int16_t* samples, int sampleCount, std::uint8_t* octets, int room);

private:
    g722_encode_state_s* m_state = nullptr;
};

class G722DecoderState {
public:
    G722DecoderState();
    ~G722DecoderState();
    G722DecoderState(const G722DecoderState&) = delete;
    G722DecoderState& operator=(const G722DecoderState&) = delete;

    bool valid() const { return m_state != nullptr; }
    void Reset();
    // Decodes `octetCount` octets into 2 * octetCount samples. Returns the
    // samples written, or -1 (nothing written) when `room` is smaller, the
    // count is negative or a pointer is null.
    int Decode(const std::uint8_t* octets, int octetCount, std::int16_t* samples, int room);

private:
    g722_decode_state_s* m_state = nullptr;
};

}  // namespace zor::platform
