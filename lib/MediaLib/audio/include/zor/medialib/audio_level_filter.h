#pragma once

#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

#include <cstdint>
#include <memory>

namespace zor::medialib {

// The engine's audio level: 127 + the RMS level in dB relative to full
// scale (32767), with the dB value truncated toward zero; 0 for silence (or
// -127 dB and below), 127 for full scale.
//
// audio_level_filter measures the microphone level and stamps it onto the
// audio blocks ("in" -> "out") and, as the latest level, onto the camera's
// video blocks ("video_in" -> "video_out"). The audio and video paths and
// the controlling thread (on_muted) may be three different threads.
class audio_level_filter : public Filter, public std::enable_shared_from_this<audio_level_filter> {
public:
    class impl;

    explicit audio_level_filter(bool keep_existing_level = false);
    ~audio_level_filter() override;

    const char* GetFilterName() const override { return "audio_level_filter"; }

    // Level of `count` 16-bit samples; 0 for none.
    static std::uint8_t get_audio_level(const std::int16_t* samples, std::uint32_t count);

    // While muted every audio block gets level 0.
    void on_muted(bool muted);
    // The last audio block's level when it is at most 40 ms old, else 0.
    std::uint8_t get_last_frame_level() const;
    PutBufferOutputPin& output_pin();

private:
    std::unique_ptr<impl> m_impl;
};

}  // namespace zor::medialib
