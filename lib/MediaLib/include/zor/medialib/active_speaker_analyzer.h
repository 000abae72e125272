#pragma once

#include <cstdint>

namespace zor::medialib::sfu {

// The active-speaker query the audio mixer stamps into its mixes; the video
// composition side implements it.
class active_speaker_analyzer {
public:
    virtual ~active_speaker_analyzer() = default;
    // 0 before any speaker was chosen; otherwise the low 8 bits are a change
    // counter (1..255, never 0) and the upper 32 bits the speaker's source id.
    virtual std::uint64_t get_active_speaker() const = 0;
};

}  // namespace zor::medialib::sfu
