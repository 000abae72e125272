#pragma once

#include <cstddef>
#include <cstdint>

namespace zor::medialib {

// What an audio device tells its user, on the device's own (real-time)
// thread.
class AudioDeviceEventHandler {
public:
    // One device callback.
    struct media_sample_t {
        // Captured samples (input) or the buffer to fill (output), interleaved
        // in the device's audio_media() format.
        void* data = nullptr;
        // Frames offered (input) or asked for (output); for output the
        // handler writes back how many it supplied.
        std::size_t frames = 0;
        // Steady-clock ns of the first frame.
        std::int64_t timestamp = 0;
        // kDiscontinuity, kFromDevice.
        std::uint8_t flags = 0;
    };
    // The device lost continuity since the previous callback.
    static constexpr std::uint8_t kDiscontinuity = 0x1;
    // Set by real devices on every callback.
    static constexpr std::uint8_t kFromDevice = 0x2;

    // Device failure kinds; the filters tell 1 and 2 from all others.
    enum failure_t : int {
        FAILURE_UNKNOWN = 0,
        FAILURE_DEVICE_LOST = 1,     // the device went away or stopped serving
        FAILURE_FORMAT_CHANGED = 2,  // the device cannot keep the agreed format
    };

    virtual void on_media_sample(media_sample_t& sample) = 0;
    virtual void on_failure(failure_t failure) = 0;
    // Volume in 0..1.
    virtual void on_volume_changed(float volume) = 0;
    virtual void on_mute_changed(bool muted) = 0;
    virtual ~AudioDeviceEventHandler() = default;
};

}  // namespace zor::medialib
