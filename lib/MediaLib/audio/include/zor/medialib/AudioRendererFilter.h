#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zor/medialib/AudioCircularBuffer.h"
#include "zor/medialib/AudioDeviceEventHandler.h"
#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

class AudioSessionEventListener;
class ErrorListener;
class GenericAudioDevice;

// The speaker as a sink filter: blocks pushed into IN_PIN_NAME go into a
// half-second timestamped ring; the output device's callback takes frames
// from it and the filter sends exactly the frames played, stamped with the
// callback's time, on the "feedback" pin (the echo canceller's far end).
//
// The device is set up at the first media change, for the id given to
// set_device; ZvSimulatedDevice::ID_SIMULATED_AUDIO_OUTPUT takes media and
// plays nothing. The owner gives it mono 16-bit media.
class AudioRendererFilter : public Filter,
                            public IPutBufferPinOwner,
                            public AudioDeviceEventHandler {
public:
    static constexpr const char* kFeedbackPinName = "feedback";

    explicit AudioRendererFilter(
        std::shared_ptr<AudioDeviceFactory> factory = AudioDeviceFactory::GetInstance());
    ~AudioRendererFilter() override;

    const char* GetFilterName() const override { return "AudioRendererFilter"; }

    // Owner's thread. While not running, only records the id for the next
    // media change; while running (or away from the simulated output), sets
    // up and starts the new device at once.
    void set_device(const std::string& id);

    // Set by the owner before start; not owned; may be null.
    ErrorListener* error_listener = nullptr;
    AudioSessionEventListener* event_listener = nullptr;

    // AudioDeviceEventHandler, on the device's thread.
    void on_media_sample(media_sample_t& sample) override;
    void on_failure(failure_t failure) override;
    void on_volume_changed(float volume) override;
    void on_mute_changed(bool muted) override;

    // IPutBufferPinOwner, on the upstream thread.
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;
    void OnStop(IMediaPin* pin) override;

private:
    bool init_renderer(const std::string& id, const AudioMedia& format);
    // Under m_ringMutex: writes the frames, dropping the oldest ones a full
    // ring has no room for; what would have been played next is kept to
    // fade from at the splice.
    bool WriteFading(const void* data, std::size_t frames, std::int64_t time);
    // Under m_ringMutex: fades the first frames read after a splice from
    // what would have been played into what is played.
    void FadeRead(std::int16_t* samples, std::size_t frames);

    zor::log::Category& m_category;
    PutBufferPin m_in;
    PutBufferOutputPin m_feedback;
    AudioMedia m_format;  // written under m_ringMutex
    std::string m_deviceId;
    std::atomic<bool> m_simulated{false};
    AudioCircularBuffer m_ring;
    std::mutex m_ringMutex;
    // Under m_ringMutex: the fade across a splice of the ring (16-bit
    // formats). `m_fadeFrom` holds `m_fadeLength` frames that would have been
    // played after the last one played; `m_fadeAt` of them are used.
    std::vector<std::int16_t> m_fadeFrom;
    std::vector<std::int16_t> m_dropped;
    std::size_t m_fadeLength = 0;
    std::size_t m_fadeAt = 0;
    std::unique_ptr<GenericAudioDevice> m_device;
    std::atomic<bool> m_initialized{false};
    // Device thread only.
    bool m_hasPreviousCallback = false;
    bool m_previousLackedDeviceFlag = false;
};

}  // namespace zor::medialib
