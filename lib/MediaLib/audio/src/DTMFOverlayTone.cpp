#include "zor/medialib/DTMFOverlayTone.h"

#include "zor/medialib/mem_block.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zor::medialib {

template <class Base>
void DTMFOverlayTone<Base>::OnStop(IMediaPin* pin) {
    m_tone_samples_left = 0;
    m_gap_samples_left = 0;
    m_phase = 0;
    DTMFFilter<Base>::OnStop(pin);
}

template <class Base>
void DTMFOverlayTone<Base>::Overlay(mem_block* block) {
    // Tones are written into 16-bit samples only; other audio passes and the
    // digits keep waiting.
    if (!this->HasUsableMedia() || this->m_format != AudioMedia::PCM_S16LE) {
        return;
    }
    const unsigned rate = this->m_clock_rate;
    if (m_tone_samples_left == 0 && m_gap_samples_left == 0) {
        if (!this->PopTone()) {
            return;
        }
        m_tone_samples_left = static_cast<int>(this->m_tone_duration.GetTicks(rate));
        m_gap_samples_left = static_cast<int>(this->m_gap_duration.GetTicks(rate));
    }
    if (block == nullptr || block->data == nullptr) {
        return;
    }
    const unsigned channels = std::max(1u, this->m_channels);
    const int frames = static_cast<int>(block->length / (2 * channels));
    auto* samples = reinterpret_cast<std::int16_t*>(block->data);

    int toneFrames = 0;
    if (m_tone_samples_left > 0) {
        toneFrames = std::min(m_tone_samples_left, frames);
        const DTMFFrequencies f =
            GetDTMFFrequencies(static_cast<std::uint32_t>(this->GetCurrentTone()));
        const double low = 2.0 * std::numbers::pi * f.low / rate;
        const double high = 2.0 * std::numbers::pi * f.high / rate;
        unsigned t = m_phase;
        for (int i = 0; i < toneFrames; ++i) {
            const auto value = static_cast<std::int16_t>(
                std::trunc(10000.0 * (std::sin(high * t) + std::sin(low * t))));
            for (unsigned c = 0; c < channels; ++c) {
                samples[i * channels + c] = value;
            }
            if (++t > rate) {
                t = 1;
            }
        }
        m_tone_samples_left -= toneFrames;
        m_phase = static_cast<unsigned>((m_phase + static_cast<unsigned>(frames)) % rate);
        if (m_tone_samples_left > 0) {
            return;
        }
    }
    const int rest = frames - toneFrames;
    if (m_gap_samples_left > 0 && rest > 0) {
        const int gap = std::min(m_gap_samples_left, rest);
        std::fill_n(samples + toneFrames * channels, gap * channels, std::int16_t{0});
        m_gap_samples_left -= gap;
        m_phase = 0;
    }
}

template class DTMFOverlayTone<DTMFFilterBase>;

}  // namespace zor::medialib
