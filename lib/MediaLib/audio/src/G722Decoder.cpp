#include "zor/codecs/G722Decoder.h"

#include "zor/platform/G722Coder.h"

#include <algorithm>

namespace zor::codecs {

namespace {
constexpr int kChunkOctets = 80;
}  // namespace

G722Decoder::G722Decoder() : m_state(std::make_unique<zor::platform::G722DecoderState>()) {}

G722Decoder::~G722Decoder() = default;

void G722Decoder::Reset() {
    m_state->Reset();
}

int G722Decoder::Decode(const std::uint8_t* octets, std::int16_t* samples, int octetCount,
                        bool wideband, int room) {
    if (!wideband || !m_state->valid() || octets == nullptr || samples == nullptr ||
        octetCount < 0 || room / 2 < octetCount) {
        return -1;
    }
    int written = 0;
    for (int done = 0; done < octetCount; done += kChunkOctets) {
        const int h = std::min(kChunkOctets, octetCount - done);
        const int n = m_state->Decode(octets + done, h, samples + written, room - written);
        if (n < 0) {
            return -1;
        }
        written += n;
    }
    return written;
}

}  // namespace zor::codecs
