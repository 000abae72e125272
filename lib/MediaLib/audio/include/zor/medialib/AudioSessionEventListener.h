#pragma once

namespace zor::medialib {

// Volume and mute changes of the desktop's audio devices (percent 0..100).
class AudioSessionEventListener {
public:
    virtual ~AudioSessionEventListener() = default;
    virtual void OnAudioInputVolumeChanged(int volume) = 0;
    virtual void OnAudioOutputVolumeChanged(int volume) = 0;
    virtual void OnRingingVolumeChanged(int volume) = 0;
    virtual void OnAudioOutputMuteChanged(bool muted) = 0;
};

}  // namespace zor::medialib
