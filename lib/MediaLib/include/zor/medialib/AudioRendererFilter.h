#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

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

    zor::log::Category& m_category;
    PutBufferPin m_in;
    PutBufferOutputPin m_feedback;
    AudioMedia m_format;  // written under m_ringMutex
    std::string m_deviceId;
    std::atomic<bool> m_simulated{false};
    AudioCircularBuffer m_ring;
    std::mutex m_ringMutex;
    std::unique_ptr<GenericAudioDevice> m_device;
    std::atomic<bool> m_initialized{false};
    // Device thread only.
    bool m_hasPreviousCallback = false;
    bool m_previousLackedDeviceFlag = false;
};

}  // namespace zor::medialib
