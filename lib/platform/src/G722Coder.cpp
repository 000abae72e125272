/*
 * Wraps spandsp's G.722 codec at 64 kbit/s, where one octet carries two 16-bit samples. The
 * encoder and decoder each own one spandsp state from construction to destruction, and that state
 * carries the adaptive history from call to call, so a stream must pass through the same object in
 * order. Both conversions return the count spandsp reports, or -1 for arguments they refuse.
 */
#include "zor/platform/G722Coder.h"

#include <spandsp.h>

namespace zor::platform {

namespace {
constexpr int kBitrate = 64000;
}  // namespace

G722EncoderState::G722EncoderState() : m_state(g722_encode_init(nullptr, kBitrate, 0)) {}

G722EncoderState::~G722EncoderState() {
    if (m_state != nullptr) {
        g722_encode_free(m_state);
    }
}

void G722EncoderState::Reset() {
    if (m_state != nullptr) {
        // Passing the existing state reinitialises it in place, so the pointer and its ownership
        // stay as they were.
        g722_encode_init(m_state, kBitrate, 0);
    }
}

int G722EncoderState::Encode(const std::int16_t* samples, int sampleCount, std::uint8_t* octets,
                             int room) {
    if (m_state == nullptr || samples == nullptr || octets == nullptr || sampleCount < 0 ||
        room < sampleCount / 2) {
        return -1;
    }
    // spandsp reads samples in pairs: hand it only whole pairs.
    const int even = sampleCount & ~1;
    return even == 0 ? 0 : g722_encode(m_state, octets, samples, even);
}

G722DecoderState::G722DecoderState() : m_state(g722_decode_init(nullptr, kBitrate, 0)) {}

G722DecoderState::~G722DecoderState() {
    if (m_state != nullptr) {
        g722_decode_free(m_state);
    }
}

void G722DecoderState::Reset() {
    if (m_state != nullptr) {
        g722_decode_init(m_state, kBitrate, 0);
    }
}

int G722DecoderState::Decode(const std::uint8_t* octets, int octetCount, std::int16_t* samples,
                             int room) {
    // Halving the room avoids overflow in doubling the octet count: 160 octets need 320 samples,
    // and a room of 319 gives 159 and is refused.
    if (m_state == nullptr || octets == nullptr || samples == nullptr || octetCount < 0 ||
        room / 2 < octetCount) {
        return -1;
    }
    return octetCount == 0 ? 0 : g722_decode(m_state, samples, octets, octetCount);
}

}  // namespace zor::platform
