#pragma once

#include <cstdint>
#include <memory>

namespace zor::medialib {

// One-second average audio level per remote source, fed from RTP packets
// (their audio-level extension) and from decoded frames (their level byte).
// Shared by the feeding filters and the readers; lives as long as the last
// holder.
class audio_level_analyzer {
public:
    virtual ~audio_level_analyzer() = default;

    // The average of the preferred history when it was updated within the
    // last second of `now` (steady-clock ns), else the other's, else 0.
    virtual std::uint8_t get_source_level(std::uint64_t source, bool prefer_packets,
                                          std::int64_t now) = 0;

    static std::shared_ptr<audio_level_analyzer> create();
};

}  // namespace zor::medialib
