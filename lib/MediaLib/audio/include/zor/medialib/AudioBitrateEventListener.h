#pragma once

#include <cstdint>

namespace zor::medialib {

// Told of a new ceiling for the audio send bitrate, in bit/s; the media
// session controller implements it. Called on the RTCP thread of the audio
// stream's graph.
class AudioBitrateEventListener {
public:
    virtual void OnNewMaximumAudioTransmitBitrate(std::uint32_t bps) = 0;

protected:
    ~AudioBitrateEventListener() = default;
};

}  // namespace zor::medialib
