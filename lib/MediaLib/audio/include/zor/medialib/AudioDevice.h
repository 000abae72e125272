#pragma once

#include <string>

#include "zor/medialib/AudioDeviceEventHandler.h"
#include "zor/medialib/Media.h"

namespace zor::medialib {

// A platform microphone or speaker as the capture and playout filters drive
// it. The devices call their handler on their own real-time thread.
class AudioDevice {
public:
    struct init_arg_t {
        std::string device_id;  // the platform device's identifier
        AudioMedia media;       // the requested format
        AudioDeviceEventHandler* handler = nullptr;
    };

    // Opens the device for the requested format and remembers the handler.
    virtual bool init(const init_arg_t& arg) = 0;
    virtual bool is_initialized() const = 0;
    // The format the device actually runs at.
    virtual const AudioMedia& audio_media() const = 0;
    virtual bool start() = 0;
    virtual bool is_started() const = 0;
    virtual float get_meter_peak_value() const = 0;
    virtual void stop() = 0;
    virtual void free() = 0;
    virtual ~AudioDevice() = default;
};

}  // namespace zor::medialib
