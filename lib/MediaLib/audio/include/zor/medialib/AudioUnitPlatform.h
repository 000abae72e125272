#pragma once

#include <cstdint>
#include <memory>

namespace zor::medialib {

class AudioDeviceDirectory;

// One buffer of an audio unit callback. Capture: buffer is null and the
// callback fetches the frames with AudioUnitInstance::Render; playout: the
// callback fills `frames` floats at buffer.
struct AudioUnitRenderArgs {
    std::uint32_t actionFlags = 0;  // out: kOutputIsSilence
    std::uint64_t hostTimeNs = 0;   // CLOCK_MONOTONIC ns of the buffer's first frame
    std::uint32_t bus = 0;          // 0 playout, 1 capture
    std::uint32_t frames = 0;
    float* buffer = nullptr;

    static constexpr std::uint32_t kOutputIsSilence = 16;
};

using AudioUnitRenderProc = std::int32_t (*)(void* context, AudioUnitRenderArgs& args);

struct AudioUnitCallback {
    AudioUnitRenderProc proc = nullptr;
    void* context = nullptr;
};

// Statuses of the unit operations besides 0 (success).
inline constexpr std::int32_t kAudioUnitErrInvalidParameter = -10878;
inline constexpr std::int32_t kAudioUnitErrInstanceInvalidated = -66749;
inline constexpr std::int32_t kAudioUnitErrFailed = -1;

// One duplex audio unit: element 0 drives the speaker (renderer true), element 1
// is fed by the microphone. Every operation returns a status, 0 on success.
class AudioUnitInstance {
public:
    virtual ~AudioUnitInstance() = default;

    virtual std::int32_t EnableIO(bool renderer, bool enabled) = 0;
    virtual std::int32_t SetCurrentDevice(bool renderer, std::uint32_t id) = 0;
    virtual std::int32_t GetCurrentDevice(bool renderer, std::uint32_t& id) = 0;
    // Float32 mono or multi-channel client format of one side.
    virtual std::int32_t SetClientFormat(bool renderer, double rate, std::uint32_t channels) = 0;
    virtual std::int32_t GetClientFormat(bool renderer, double& rate, std::uint32_t& channels) = 0;
    // The rate of the hardware side.
    virtual std::int32_t GetDeviceRate(bool renderer, double& rate) = 0;
    // Once it returns, the side's previous callback is not running and will
    // not run again.
    virtual std::int32_t SetCallback(bool renderer, AudioUnitCallback callback) = 0;
    virtual std::int32_t SetIOBufferSize(std::uint32_t frames) = 0;
    virtual std::int32_t GetIOBufferSize(std::uint32_t& frames) = 0;
    virtual std::int32_t SetMaxFramesPerSlice(std::uint32_t frames) = 0;
    virtual std::int32_t SetBypassVoiceProcessing(bool bypass) = 0;
    virtual std::int32_t SetAgcEnabled(bool enabled) = 0;
    virtual std::int32_t Reset() = 0;
    virtual std::int32_t Initialize() = 0;
    virtual std::int32_t Uninitialize() = 0;
    // Starts the given sides (those with enabled I/O); a running side stays.
    virtual std::int32_t Start(bool render, bool capture) = 0;
    // Stops one side; the other runs on.
    virtual std::int32_t StopSide(bool renderer) = 0;
    virtual std::int32_t Stop() = 0;
    virtual std::int32_t SetOutputVolume(float volume) = 0;
    // Inside the capture callback: the captured frames, as floats.
    virtual std::int32_t Render(std::uint32_t frames, float* out) = 0;
};

// The system services of the audio unit.
class AudioUnitPlatform {
public:
    virtual ~AudioUnitPlatform() = default;

    // A new unit: duplex with voice processing, or playout only. Null on
    // failure.
    virtual std::shared_ptr<AudioUnitInstance> NewUnit(bool voiceProcessing) = 0;
    virtual std::int32_t GetDeviceBufferSizeRange(bool renderer, std::uint32_t id, double& minimum,
                                                  double& maximum) = 0;
    virtual std::int32_t GetDeviceBufferSize(bool renderer, std::uint32_t id,
                                             std::uint32_t& frames) = 0;
    virtual std::int32_t SetDeviceBufferSize(bool renderer, std::uint32_t id,
                                             std::uint32_t frames) = 0;
    virtual AudioDeviceDirectory& Directory() = 0;
    // Counted: while kept, the sound-server connection stays between units;
    // otherwise it goes with the last unit or query that uses it.
    virtual void KeepConnection(bool /*keep*/) {}

    // PulseAudio: two streams on the process's connection, echo
    // cancellation and gain control by webrtc-audio-processing.
    static std::shared_ptr<AudioUnitPlatform> MakePulseAudio();
};

}  // namespace zor::medialib
