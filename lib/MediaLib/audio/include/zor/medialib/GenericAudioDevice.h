#pragma once

#include <atomic>
#include <memory>

#include "zor/medialib/AudioDevice.h"
#include "zor/medialib/AudioDeviceFactory.h"

namespace zor::medialib {

// An AudioDevice in one of three states (uninitialized, stopped, started)
// over a platform device that the factory makes at init for the id asked
// for. Each call does what its state allows:
//
//   call       uninitialized          stopped                  started
//   init       make+init -> stopped   false                    false
//   start      false                  device start -> started  true
//   stop       -                      -                        -> stopped, device stop
//   free       -                      -> uninit, device free   -> uninit, stop, free
//   meter      0                      0                        device's
//
// The destructor frees, so a running device is stopped and released.
class GenericAudioDevice : public AudioDevice {
public:
    GenericAudioDevice(std::shared_ptr<AudioDeviceFactory> factory, AudioDeviceDirection direction);
    ~GenericAudioDevice() override;

    bool init(const init_arg_t& arg) override;
    bool is_initialized() const override;
    const AudioMedia& audio_media() const override;
    bool start() override;
    bool is_started() const override;
    float get_meter_peak_value() const override;
    void stop() override;
    void free() override;

private:
    enum class State { Uninitialized, Stopped, Started };

    std::shared_ptr<AudioDeviceFactory> m_factory;
    AudioDeviceDirection m_direction;
    std::unique_ptr<AudioDevice> m_device;
    // Read by the capture worker while the owner starts and stops.
    std::atomic<State> m_state{State::Uninitialized};
};

}  // namespace zor::medialib
