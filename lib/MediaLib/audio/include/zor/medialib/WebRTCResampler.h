#pragma once

#include <cstdint>
#include <vector>

struct SpeexResamplerState_;

namespace zor::medialib {

// Converts interleaved samples from one clock rate to another in whole 10 ms
// chunks (in_rate / 100 input frames each), with speexdsp's resampler.
// Input beyond the last whole chunk is kept and put in front of the next
// call's input, so blocks of any size make one gapless stream. Sample is
// short or float. One thread at a time.
template <class Sample>
class WebRTCResampler {
public:
    // Throws std::runtime_error when the converter cannot be made (a rate
    // below 100 Hz, no channel, or the library refuses).
    WebRTCResampler(unsigned in_rate, unsigned out_rate, unsigned channels);
    ~WebRTCResampler();
    WebRTCResampler(const WebRTCResampler&) = delete;
    WebRTCResampler& operator=(const WebRTCResampler&) = delete;

    // `out_count` holds the room of `out` in frames on entry and the frames
    // written on return. Input that finds no room stays pending (at most one
    // second of it; older input beyond that is dropped).
    void resample(const Sample* in, unsigned in_frames, Sample* out, unsigned& out_count);

    // Output frames that a call with `in_frames` more input frames may write;
    // enough room for resample to take all whole chunks.
    unsigned max_output_frames(unsigned in_frames) const;
    // Input frames held back for the next call.
    unsigned pending_frames() const { return static_cast<unsigned>(m_pending.size() / m_channels); }
    // Drops the pending input and the filter's memory.
    void reset();
    // Converts the pending input padded with silence to a whole chunk (end
    // of a stream); `out_count` as for resample, and at most the frames the
    // pending input stands for are written.
    void flush(Sample* out, unsigned& out_count);
    // Output frames by which the output lags the input (the filter's delay).
    unsigned output_latency() const;
    // Aligns the first output frame with the first input frame from here on
    // (the filter's delay is skipped exactly, also a fraction of a frame); the
    // output still comes output_latency() frames later than the input. Undone
    // by reset().
    void skip_delay();

    unsigned in_rate() const { return m_in_rate; }
    unsigned out_rate() const { return m_out_rate; }
    unsigned channels() const { return m_channels; }

    // The sample count rounded up to whole 10 ms chunks of `rate`; `pad`
    // receives the samples added.
    static unsigned samples_aligned_to_10ms(unsigned rate, unsigned samples, unsigned& pad);

private:
    // Runs the whole chunks of `frames` frames at `in`; returns the frames
    // taken and adds the frames written to `written`.
    unsigned Process(const Sample* in, unsigned frames, Sample* out, unsigned room,
                     unsigned& written);

    SpeexResamplerState_* m_state = nullptr;
    unsigned m_in_rate;
    unsigned m_out_rate;
    unsigned m_channels;
    std::vector<Sample> m_pending;  // interleaved
};

extern template class WebRTCResampler<short>;
extern template class WebRTCResampler<float>;

}  // namespace zor::medialib
