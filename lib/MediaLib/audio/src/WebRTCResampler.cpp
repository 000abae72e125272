/*
 * Resamples interleaved audio through Speex in chunks of in_rate / 100 frames and keeps the
 * remainder in m_pending. resample puts new input behind that remainder, Process converts the
 * whole chunks, and flush pads what is left with silence to get it out. Callers size their buffer
 * with max_output_frames before resample, since too little room leaves input waiting. Counts in
 * these calls are frames, while m_pending holds one sample per channel for each frame.
 */
#include "zor/medialib/WebRTCResampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace zor::medialib {

namespace {

// Speex's default trade of quality against cost; plenty for speech paths.
constexpr int kQuality = SPEEX_RESAMPLER_QUALITY_DEFAULT;

int Run(SpeexResamplerState* st, const short* in, spx_uint32_t* inLen, short* out,
        spx_uint32_t* outLen) {
    return speex_resampler_process_interleaved_int(st, in, inLen, out, outLen);
}

int Run(SpeexResamplerState* st, const float* in, spx_uint32_t* inLen, float* out,
        spx_uint32_t* outLen) {
    return speex_resampler_process_interleaved_float(st, in, inLen, out, outLen);
}

}  // namespace

template <class Sample>
WebRTCResampler<Sample>::WebRTCResampler(unsigned in_rate, unsigned out_rate, unsigned channels)
    : m_in_rate(in_rate), m_out_rate(out_rate), m_channels(channels) {
    // Stays the reported error when the arguments are refused before Speex is called.
    int err = RESAMPLER_ERR_INVALID_ARG;
    // A chunk is rate / 100 frames, so slower rates have none.
    if (channels != 0 && in_rate >= 100 && out_rate >= 100) {
        m_state = speex_resampler_init(channels, in_rate, out_rate, kQuality, &err);
    }
    // Throwing here guarantees a state for the other methods, which use m_state without a check.
    if (m_state == nullptr) {
        throw std::runtime_error(
            "PushResampler::InitializeIfNeeded fails[in_rate=" + std::to_string(in_rate) +
            ", out_rate=" + std::to_string(out_rate) +
            ", num_channels=" + std::to_string(channels) + ", returned " + std::to_string(err));
    }
}

template <class Sample>
WebRTCResampler<Sample>::~WebRTCResampler() {
    speex_resampler_destroy(m_state);
}

template <class Sample>
void WebRTCResampler<Sample>::reset() {
    m_pending.clear();
    speex_resampler_reset_mem(m_state);
}

// out_count is the room on entry and the frames written on return. From 16000 to 48000 with 100
// frames pending, the input is padded to 160, but only the 300 output frames that match real input
// are kept.
template <class Sample>
void WebRTCResampler<Sample>::flush(Sample* out, unsigned& out_count) {
    const unsigned room = out_count;
    out_count = 0;
    const unsigned frames = pending_frames();
    if (frames == 0) {
        return;
    }
    const unsigned chunk = m_in_rate / 100;
    const unsigned padded = (frames + chunk - 1) / chunk * chunk;
    const auto wanted =
        static_cast<unsigned>((std::uint64_t{frames} * m_out_rate + m_in_rate - 1) / m_in_rate);
    // Has to precede max_output_frames(0), which counts the pending frames: after padding to 160
    // it gives 481, while the 100 unpadded frames hold no whole chunk and would give 1.
    m_pending.resize(std::size_t{padded} * m_channels, Sample{});
    std::vector<Sample> tmp(std::size_t{max_output_frames(0)} * m_channels);
    unsigned written = 0;
    Process(m_pending.data(), padded, tmp.data(), static_cast<unsigned>(tmp.size() / m_channels),
            written);
    m_pending.clear();
    out_count = std::min({written, wanted, room});
    std::copy_n(tmp.begin(), std::size_t{out_count} * m_channels, out);
}

template <class Sample>
unsigned WebRTCResampler<Sample>::output_latency() const {
    return static_cast<unsigned>(speex_resampler_get_output_latency(m_state));
}

// Meant for the time before the first resample, as it removes the zeros that the filter delay puts
// at the start of the output.
template <class Sample>
void WebRTCResampler<Sample>::skip_delay() {
    speex_resampler_skip_zeros(m_state);
}

// Counts only whole chunks: from 44100 to 48000 with 100 frames pending and 400 new ones, 441 of
// the 500 are convertible, so the bound is 441 * 48000 / 44100 + 1 = 481.
template <class Sample>
unsigned WebRTCResampler<Sample>::max_output_frames(unsigned in_frames) const {
    const std::uint64_t chunk = m_in_rate / 100;
    const std::uint64_t whole = (pending_frames() + std::uint64_t{in_frames}) / chunk * chunk;
    // One frame more for the phase the converter carries between calls.
    return static_cast<unsigned>(whole * m_out_rate / m_in_rate + 1);
}

template <class Sample>
unsigned WebRTCResampler<Sample>::Process(const Sample* in, unsigned frames, Sample* out,
                                          unsigned room, unsigned& written) {
    const unsigned chunk = m_in_rate / 100;
    spx_uint32_t inLen = frames / chunk * chunk;
    spx_uint32_t outLen = room;
    if (inLen == 0 || room == 0) {
        return 0;
    }
    // Speex overwrites both lengths with the frames it consumed and produced, so with little
    // output room the returned count can be lower than the chunks offered.
    Run(m_state, in, &inLen, out, &outLen);
    written += outLen;
    return inLen;
}

template <class Sample>
void WebRTCResampler<Sample>::resample(const Sample* in, unsigned in_frames, Sample* out,
                                       unsigned& out_count) {
    const unsigned room = out_count;
    out_count = 0;
    // Null input counts as zero frames, so such a call can still convert whole chunks that are
    // pending.
    if (in == nullptr) {
        in_frames = 0;
    }
    // With nothing pending, the input is converted where it lies and only its unconsumed tail is
    // copied.
    if (m_pending.empty()) {
        const unsigned taken = Process(in, in_frames, out, room, out_count);
        m_pending.assign(in + std::size_t{taken} * m_channels,
                         in + std::size_t{in_frames} * m_channels);
    } else {
        m_pending.insert(m_pending.end(), in, in + std::size_t{in_frames} * m_channels);
        const unsigned taken = Process(m_pending.data(), pending_frames(), out, room, out_count);
        m_pending.erase(m_pending.begin(),
                        m_pending.begin() + static_cast<std::ptrdiff_t>(taken * m_channels));
    }
    // Caps the backlog at one second by dropping the oldest input, which matters when short output
    // room keeps frames waiting. The limit is a whole number of frames, so the channels stay in
    // step.
    const std::size_t limit = std::size_t{m_in_rate} * m_channels;
    if (m_pending.size() > limit) {
        m_pending.erase(m_pending.begin(), m_pending.end() - static_cast<std::ptrdiff_t>(limit));
    }
}

// Rounds up to a whole chunk: 500 samples at 44100 need a pad of 441 - 59 = 382 and return 882.
// The outer modulo turns a full chunk of padding into 0 for exact multiples.
template <class Sample>
unsigned WebRTCResampler<Sample>::samples_aligned_to_10ms(unsigned rate, unsigned samples,
                                                          unsigned& pad) {
    const unsigned chunk = rate / 100;
    pad = chunk == 0 ? 0 : (chunk - samples % chunk) % chunk;
    return samples + pad;
}

// The template bodies are in this source, so another sample type needs an instantiation here and a
// Run overload.
template class WebRTCResampler<short>;
template class WebRTCResampler<float>;

}  // namespace zor::medialib
