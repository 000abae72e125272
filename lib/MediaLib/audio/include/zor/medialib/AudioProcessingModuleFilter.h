#pragma once

#include "zor/medialib/AudioCircularBuffer.h"
#include "zor/medialib/AudioSettings.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/InputVolumeControl.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Cleans microphone audio with the WebRTC audio processing module: echo
// cancellation against the far-end audio that reached the speaker ("feedback"
// pin), noise and transient suppression, analog gain control through the
// capture device's input volume, and digital gain control.
//
// Capture audio arrives on IN_PIN_NAME in 10 ms blocks and leaves on
// OUT_PIN_NAME in blocks of the output format. Capture and far-end blocks
// come from two threads; the far-end ring and the processor each have a
// mutex, never held together.
class AudioProcessingModuleFilter : public Filter, public IPutBufferPinOwner {
public:
    static constexpr std::chrono::milliseconds WEBRTC_PACKET_DURATION{10};
    static constexpr const char* FEEDBACK_PIN_NAME = "feedback";
    // Startup volume of the analog gain control, in percent.
    static constexpr int kStartupMinVolume = 35;

    AudioProcessingModuleFilter();
    ~AudioProcessingModuleFilter() override;

    const char* GetFilterName() const override { return "AudioProcessingModuleFilter"; }

    // Any thread; takes effect at the next frame on either pin.
    void set_settings(const AudioSettings& settings);
    // Before the input pin's media change; false for a format it cannot use.
    bool set_output_format(const AudioMedia& format);
    // The capture device whose input volume the analog gain control drives.
    // Any thread.
    void set_mic_gain_device(std::weak_ptr<InputVolumeControl> device);

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    struct Processor;

    // Builds the processor configuration for the settings; called under
    // m_processorMutex. Re-creates the processor when the analog gain choice
    // changed, because the library takes it only at creation.
    void ApplySettingsLocked(const AudioSettings& settings);
    Error OnCaptureFrame(mem_block* block, bool appliedSettings);
    Error OnFeedbackFrame(mem_block* block);
    std::shared_ptr<InputVolumeControl> LockMicGainDevice();

    zor::log::Category& m_category;

    std::mutex m_settingsMutex;
    AudioSettings m_settings;
    std::atomic<bool> m_settingsChanged{true};

    std::mutex m_deviceMutex;
    std::weak_ptr<InputVolumeControl> m_micGainDevice;
    bool m_hasLevel = false;
    int m_level = 0;

    PutBufferPin m_inPin;
    AudioMedia m_inputFormat;
    bool m_hasCaptureTime = false;
    std::chrono::steady_clock::time_point m_captureTime;

    PutBufferOutputPin m_outPin;
    AudioMedia m_outputFormat;
    AudioCircularBuffer m_outputRing;
    std::vector<std::uint8_t> m_outputBlock;

    PutBufferPin m_feedbackPin;
    AudioMedia m_feedbackFormat;
    std::atomic<bool> m_feedbackStarted{false};
    bool m_hasFeedbackTime = false;
    std::int64_t m_feedbackTime = 0;
    std::mutex m_feedbackMutex;
    AudioCircularBuffer m_feedbackRing;
    // One 10 ms far-end chunk; used on the capture thread only.
    std::vector<std::int16_t> m_scratch;
    int m_lastDelayMs = 0;

    std::mutex m_processorMutex;
    std::unique_ptr<Processor> m_processor;
};

}  // namespace zor::medialib
