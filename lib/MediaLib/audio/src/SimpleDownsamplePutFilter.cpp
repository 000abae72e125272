#include "zor/medialib/SimpleDownsamplePutFilter.h"

#include "zor/medialib/Media.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zor::medialib {

namespace {

// Taps per unit of the factor: about 60 dB of stop band for a Blackman
// window.
constexpr unsigned kTapsPerFactor = 16;

}  // namespace

void SimpleDownsamplePutFilter::Design(unsigned factor) {
    // Windowed sinc with its cut-off at 90% of the output's Nyquist frequency.
    const unsigned n = kTapsPerFactor * factor + 1;
    const double fc = 0.45 / factor;  // cycles per input sample
    m_taps.assign(n, 0);
    double sum = 0;
    for (unsigned k = 0; k < n; ++k) {
        const double m = k - (n - 1) / 2.0;
        const double sinc =
            m == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * m) / (std::numbers::pi * m);
        const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * k / (n - 1)) +
                         0.08 * std::cos(4 * std::numbers::pi * k / (n - 1));
        m_taps[k] = static_cast<float>(sinc * w);
        sum += sinc * w;
    }
    for (auto& t : m_taps) {
        t = static_cast<float>(t / sum);  // unit gain at DC
    }
    m_history.assign(std::size_t{n - 1} * m_channels, 0.0f);
    m_phase = 0;
}

Error SimpleDownsamplePutFilter::OnMediaChange(IMediaPin*, const Media& media) {
    const auto* audio = dynamic_cast<const AudioMedia*>(&media);
    if (audio == nullptr || audio->format != AudioMedia::PCM_S16LE) {
        return Error::MediaNotSupported;
    }
    if (out_clock_rate == 0) {
        return Error::InvalidFormat;
    }
    // A rate of zero is refused even before the first media: the factor and
    // the frame length divide by it.
    if (audio->clock_rate == 0 || audio->clock_rate % out_clock_rate != 0) {
        return Error::InvalidFormat;
    }
    m_in_rate = audio->clock_rate;
    m_channels = std::max(1u, audio->channels);
    Design(m_in_rate / out_clock_rate);
    AudioMedia out = *audio;
    out.SetClockRate(out_clock_rate);
    if (out_clock_rate != m_in_rate) {
        out.SetTicksPerFrame(static_cast<unsigned>(std::uint64_t{out_clock_rate} *
                                                   audio->ticks_per_frame / m_in_rate));
    }
    return out_pin.OnMediaChange(out);
}

Error SimpleDownsamplePutFilter::OnStart(IMediaPin*) {
    std::fill(m_history.begin(), m_history.end(), 0.0f);
    m_phase = 0;
    return out_pin.OnStart();
}

void SimpleDownsamplePutFilter::ResizeResampledBlock(std::size_t bytes) {
    if (m_scratch.size() != bytes) {
        m_scratch.assign(bytes, 0);
    }
    m_out_block.data = m_scratch.empty() ? nullptr : m_scratch.data();
    m_out_block.length = static_cast<std::uint32_t>(bytes);
}

Error SimpleDownsamplePutFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr) {
        return Error::InvalidInput;
    }
    if (m_in_rate == 0 || out_clock_rate == 0) {
        return Error::NotConfigured;  // no media change yet
    }
    if (m_in_rate == out_clock_rate) {
        return out_pin.OnFrame(block);
    }
    const unsigned factor = m_in_rate / out_clock_rate;
    const unsigned ch = m_channels;
    const unsigned frames = block->data != nullptr ? block->length / 2 / ch : 0;
    const auto* in = reinterpret_cast<const std::int16_t*>(block->data);
    const unsigned taps = static_cast<unsigned>(m_taps.size());
    const unsigned hist = taps - 1;
    // Room for every output the phase allows: one more than frames / factor.
    ResizeResampledBlock(std::size_t{frames / factor + 1} * ch * 2);
    auto* out = reinterpret_cast<std::int16_t*>(m_scratch.data());
    // x(j) for j in [-hist, frames): history first, then the block.
    auto x = [&](int j, unsigned c) -> float {
        return j < 0 ? m_history[(hist + j) * ch + c] : in[static_cast<unsigned>(j) * ch + c];
    };
    unsigned produced = 0;
    unsigned pos = m_phase;
    for (; pos < frames; pos += factor, ++produced) {
        for (unsigned c = 0; c < ch; ++c) {
            float acc = 0;
            for (unsigned k = 0; k < taps; ++k) {
                acc += m_taps[k] * x(static_cast<int>(pos) - static_cast<int>(k), c);
            }
            const float r = std::round(acc);
            out[produced * ch + c] = static_cast<std::int16_t>(std::clamp(r, -32768.0f, 32767.0f));
        }
    }
    m_phase = pos - frames;
    // Keep the last `hist` input frames (some may still be history).
    std::vector<float>& next = m_history_next;
    next.resize(std::size_t{hist} * ch);
    for (unsigned j = 0; j < hist; ++j) {
        const int src = static_cast<int>(frames) - static_cast<int>(hist) + static_cast<int>(j);
        for (unsigned c = 0; c < ch; ++c) {
            next[j * ch + c] = x(src, c);
        }
    }
    m_history.swap(next);
    MemCopyUserFlags(&m_out_block, block);
    m_out_block.data = m_scratch.data();
    m_out_block.length = produced * ch * 2;
    m_out_block.next = nullptr;
    return out_pin.OnFrame(&m_out_block);
}

}  // namespace zor::medialib
