#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "zor/medialib/AudioDevice.h"
#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/AudioUnitPlatform.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

class AudioUnitController;

// A capture or playout side of the shared audio unit as an AudioDevice.
// Samples cross as signed 16-bit mono, one media sample per unit buffer.
class AudioUnitDevice : public AudioDevice {
public:
    ~AudioUnitDevice() override;

    bool init(const init_arg_t& arg) override;
    bool is_initialized() const override { return false; }
    const AudioMedia& audio_media() const override;
    bool start() override;
    bool is_started() const override { return false; }
    float get_meter_peak_value() const override { return 0.0f; }
    void stop() override;
    void free() override;

    virtual AudioUnitCallback get_callback_struct() = 0;

    bool renderer() const { return m_renderer; }
    init_arg_t get_init_arg() const { return m_arg; }
    bool get_discontinuity() const { return m_discontinuity.load(); }
    void set_discontinuity(bool value) { m_discontinuity.store(value); }
    // Mutes the unit's output; nothing on a capture device.
    void set_mute(bool mute);
    AudioUnitController& controller() const { return *m_controller; }

    // float [-1, 1] -> int16, saturating (1.0 -> 32767, -1.0 -> -32767).
    static void FloatToS16(const float* in, std::int16_t* out, std::size_t n);
    static void S16ToFloat(const std::int16_t* in, float* out, std::size_t n);

protected:
    AudioUnitDevice(bool renderer, AudioUnitController* controller, const char* category);

    zor::log::Category& m_log;
    bool m_renderer;
    AudioUnitController* m_controller;
    init_arg_t m_arg;
    AudioMedia m_media;
    bool m_registered = false;
    std::atomic<bool> m_discontinuity{true};
    // What the callbacks read of the stored argument, set by init while a
    // callback of an earlier registration may still run.
    std::atomic<AudioDeviceEventHandler*> m_handler{nullptr};
    std::atomic<std::uint32_t> m_rate{0};
};

class AudioUnitInputDevice : public AudioUnitDevice {
public:
    // The process-wide controller when null.
    explicit AudioUnitInputDevice(bool renderer = false, AudioUnitController* controller = nullptr);
    ~AudioUnitInputDevice() override;

    void stop() override;
    AudioUnitCallback get_callback_struct() override;
    static std::int32_t input_callback(void* context, AudioUnitRenderArgs& args);
    void process_audio(std::uint64_t timestamp, std::uint32_t frames, std::int16_t* samples);

private:
    zor::log::Category& m_inputLog;
};

class AudioUnitOutputDevice : public AudioUnitDevice {
public:
    explicit AudioUnitOutputDevice(bool renderer = true, AudioUnitController* controller = nullptr);
    ~AudioUnitOutputDevice() override;

    bool start() override;
    void stop() override;
    AudioUnitCallback get_callback_struct() override;
    static std::int32_t output_callback(void* context, AudioUnitRenderArgs& args);

private:
    void on_mute_notification(bool mute);

    zor::log::Category& m_outputLog;
    std::atomic<std::int64_t> m_lastTimestampLog{0};
    int m_observer = 0;
};

// Makes the audio unit's devices: capture for Input, playout for Output,
// on one controller (the process-wide one when null).
class AudioUnitDeviceFactory : public AudioDeviceFactory {
public:
    explicit AudioUnitDeviceFactory(AudioUnitController* controller = nullptr)
        : m_controller(controller) {}
    std::unique_ptr<AudioDevice> CreateAudioDevice(AudioDeviceDirection direction,
                                                   const std::string& device_id) override;

    // Installs a factory on the process-wide controller as the engine's.
    static void Install();

private:
    AudioUnitController* m_controller;
};

}  // namespace zor::medialib
