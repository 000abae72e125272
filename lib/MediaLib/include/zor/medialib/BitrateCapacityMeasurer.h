#pragma once

#include <cstdint>

namespace zor::medialib {

class Frame;

// Path capacity from the dispersion of the packets of received frames: a
// frame's packets leave the sender back to back, so its bytes over the spread
// of their arrivals bound the bottleneck rate (packet-train probing). The
// estimate is smoothed over frames.
class BitrateCapacityMeasurer {
public:
    // A frame taken out of a jitter queue; frames of one packet or with all
    // packets arriving at once tell nothing and are ignored.
    void register_frame(const Frame* frame, unsigned clockRate);
    unsigned get_capacity_kbps() const { return m_kbps; }

private:
    double m_average = 0;  // kbit/s
    unsigned m_kbps = 0;
};

}  // namespace zor::medialib
