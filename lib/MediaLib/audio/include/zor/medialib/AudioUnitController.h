#pragma once

#include <cstdint>
#include <memory>

#include "zor/medialib/AudioDevice.h"
#include "zor/medialib/AudioUnitPlatform.h"

namespace zor::medialib {

// The one duplex audio unit of the process, shared by the capture and the
// playout device: each registers its side, the controller builds the unit
// from both and starts and stops it. Every operation but the two unit reads
// runs serially (one at a time, in call order) on the caller's thread.
class AudioUnitController {
public:
    // The process-wide controller on PulseAudio, made on first call.
    static AudioUnitController* instance();

    explicit AudioUnitController(std::shared_ptr<AudioUnitPlatform> platform);
    ~AudioUnitController();
    AudioUnitController(const AudioUnitController&) = delete;
    AudioUnitController& operator=(const AudioUnitController&) = delete;

    // Registers one side and rebuilds the unit; SoundException (37) when the
    // rebuild failed or the capture side has no capture device to run on.
    void device_init(bool renderer, const AudioDevice::init_arg_t& arg, AudioUnitCallback callback);
    // Releases one side: its callback is cleared (and not running once this
    // returns); the unit goes when no side needs it.
    void device_deinit(bool renderer);
    // Starts this side; SoundException (37) on failure, a device mismatch
    // included.
    void device_start(bool renderer);
    // Stops this side's stream only.
    void device_stop(bool renderer);
    // AEC and AGC of the process-wide controller; failures are dropped.
    static void set_voice_processing(bool aec, bool agc);
    void set_voice_processing_sync(bool aec, bool agc);
    // The current unit or null; safe on any thread.
    std::shared_ptr<AudioUnitInstance> au_voice_processing() const;
    // Speaker volume 0 (mute) or 1; kept and applied to every later unit.
    void set_output_mute(bool mute);
    // While the returned hold lives (an engine's life), the sound-server
    // connection outlives each call's unit, so the next call's device
    // queries share it; it goes once the last hold and unit have. Any thread.
    std::shared_ptr<void> HoldConnection();

    // Packets are this long; the I/O buffer lasts one of them.
    static constexpr std::uint32_t kPacketMs = 20;
    static constexpr std::uint32_t kMinIoBuffer = 64;
    // The I/O buffer size for both sides, in frames at d, the lower hardware
    // rate: one packet time of the render media at rate r, within
    // kMinIoBuffer and m, the lower of the devices' buffer maxima.
    static std::uint32_t IoBufferSize(std::uint32_t d, std::uint32_t r, std::uint32_t m);

    static constexpr std::int32_t kFailureCode = 37;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zor::medialib
