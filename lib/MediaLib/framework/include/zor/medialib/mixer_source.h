#pragma once

#include <cstdint>

#include "zor/base/Clock.h"

namespace zor::medialib {

// Who a mixed participant is: its channel number (unique per mixer, below
// 2^24) and the contributing-source id the mixer announces for it.
class mixer_source_identity {
public:
    virtual std::uint32_t get_channel_id() const = 0;
    virtual std::uint32_t get_csrc() const = 0;

protected:
    ~mixer_source_identity() = default;
};

// The loudness source of a mixed participant.
class mixer_source : public virtual mixer_source_identity {
public:
    virtual ~mixer_source() = default;
    // Loudness at `now` (MonotonicNow time); larger is louder.
    virtual std::uint8_t get_level(int mode, zor::base::Clock::duration now) = 0;
};

}  // namespace zor::medialib
