/*
 * Encodes 16-bit PCM to G.722 in chunks of at most 160 samples, through one coder state that lives
 * across calls, so a stream has to be fed in order and Reset begins a new one.
 */
#include "zor/codecs/G722Encoder.h"

#include "zor/platform/G722Coder.h"

#include <algorithm>

namespace zor::codecs {

namespace {
constexpr int kChunkSamples = 160;
}  // namespace

G722Encoder::G722Encoder() : m_state(std::make_unique<zor::platform::G722EncoderState>()) {}

G722Encoder::~G722Encoder() = default;

void G722Encoder::Reset() {
    m_state->Reset();
}

int G722Encoder::Encode(const std::int16_t* samples, std::uint8_t* octets, int sampleCount,
                        bool wideband, int room) {
    if (!wideband || !m_state->valid() || samples == nullptr || octets == nullptr ||
        sampleCount < 0 || room < sampleCount / 2) {
        return -1;
    }
    // An odd last sample is dropped, because two samples make one octet: 321 samples are encoded
    // as 320, giving 160 octets.
    const int even = sampleCount & ~1;
    int written = 0;
    for (int done = 0; done < even; done += kChunkSamples) {
        const int n = std::min(kChunkSamples, even - done);
        const int w = m_state->Encode(samples + done, n, octets + written, room - written);
        if (w < 0) {
            return -1;
        }
        written += w;
    }
    return written;
}

}  // namespace zor::codecs
