#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace zor::platform {
class PulseStream;
}

namespace zor::medialib {

// The input level of a PulseAudio source, measured on a float32 record
// stream: per delivered fragment, half the span between each channel's
// smallest and largest sample, averaged over the channels. Measuring
// allocates nothing.
class PulseInputMeter {
public:
    PulseInputMeter();
    ~PulseInputMeter();
    PulseInputMeter(const PulseInputMeter&) = delete;
    PulseInputMeter& operator=(const PulseInputMeter&) = delete;

    // Starts the record stream on the source (its own rate and channels,
    // 20 ms fragments). False with the reason when it does not run; the
    // meter then stays off. True at once when already running.
    bool Start(const std::string& source, std::string& error);
    // Stops the stream and returns the level to silence.
    void Stop();
    bool IsRunning() const;
    // 0.0 (silence, also before the first fragment) .. 1.0 (full scale).
    double Level() const { return m_level.load(std::memory_order_relaxed); }

    // The level of interleaved float samples.
    static double LevelOf(const float* samples, std::size_t frames, unsigned channels);

private:
    std::unique_ptr<zor::platform::PulseStream> m_stream;
    unsigned m_channels = 0;
    std::atomic<double> m_level{0.0};
};

}  // namespace zor::medialib
