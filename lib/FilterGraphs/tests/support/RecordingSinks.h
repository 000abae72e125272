#pragma once

// Sinks of the test device graphs: they keep what the codec graphs deliver
// for the test to inspect. Frames arrive on media threads; every accessor
// takes the sink's lock and returns a copy.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Pins.h"

namespace FilterGraphs::test {

// Keeps the 16-bit mono PCM it is given (other formats are counted, not
// kept), up to a bound so a long run cannot grow without end.
class RecordingAudioSink
    : public zor::medialib::filter_with_in_pin<zor::medialib::PutBufferPin,
                                               zor::medialib::IPutBufferPinOwner> {
public:
    static constexpr std::size_t kMaxSamples = 16000 * 60;

    const char* GetFilterName() const override { return "RecordingAudioSink"; }
    zor::medialib::Error OnMediaChange(zor::medialib::IMediaPin* pin,
                                       const zor::medialib::Media& media) override;
    zor::medialib::Error OnStart(zor::medialib::IMediaPin* pin) override;
    void OnStop(zor::medialib::IMediaPin* pin) override;
    zor::medialib::Error OnFrame(zor::medialib::IPutBufferPin* pin, mem_block* block) override;

    std::vector<std::int16_t> Samples() const;
    unsigned Rate() const;
    std::size_t Frames() const;
    void Clear();
    // Until `count` samples are kept or `timeout` passed (real time: the
    // two-sided runs play out over real sockets); whether they are.
    bool WaitForSamples(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<std::int16_t> m_samples;
    unsigned m_rate = 0;
    bool m_pcm16Mono = false;
    std::size_t m_frames = 0;
};

// Keeps the count and the last I420 picture it is given (tight planes).
class RecordingVideoSink
    : public zor::medialib::filter_with_in_pin<zor::medialib::PutBufferPin,
                                               zor::medialib::IPutBufferPinOwner> {
public:
    struct Picture {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint8_t> y, u, v;
        std::int64_t time = 0;
    };

    const char* GetFilterName() const override { return "RecordingVideoSink"; }
    zor::medialib::Error OnMediaChange(zor::medialib::IMediaPin* pin,
                                       const zor::medialib::Media& media) override;
    zor::medialib::Error OnStart(zor::medialib::IMediaPin* pin) override;
    void OnStop(zor::medialib::IMediaPin* pin) override;
    zor::medialib::Error OnFrame(zor::medialib::IPutBufferPin* pin, mem_block* block) override;

    std::size_t Frames() const;
    // When each picture came, on the engine's steady clock (the last 4096).
    std::vector<std::chrono::steady_clock::time_point> Arrivals() const;
    // Empty (0 x 0) before the first picture.
    Picture Last() const;
    // Until `count` pictures arrived or `timeout` passed; whether they did.
    bool WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::size_t m_frames = 0;
    std::vector<std::chrono::steady_clock::time_point> m_arrivals;
    Picture m_last;
};

// The strongest frequency of x[from..] between `low` and `high` Hz, searched
// at `step` Hz by a least-squares sine fit; 0 for silence.
double DominantFrequency(const std::vector<std::int16_t>& x, std::size_t from, unsigned rate,
                         double low = 50, double high = 4000, double step = 5);

}  // namespace FilterGraphs::test
