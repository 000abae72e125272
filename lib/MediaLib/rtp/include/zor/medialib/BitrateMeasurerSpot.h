#pragma once

#include <cstdint>
#include <deque>

namespace zor::base {
class NtpTime;
}

namespace zor::medialib {

// Received bitrate over a sliding window of `window` seconds, from the
// cumulative octets at each registration. The octets of the oldest sample
// in the window are not counted: they arrived at the window's start. For
// the owner's thread only.
class BitrateMeasurerSpot {
public:
    explicit BitrateMeasurerSpot(double window);

    // At the engine clock's now.
    void register_data(std::uint32_t octets);
    void register_data(const zor::base::NtpTime& time, std::uint32_t octets);
    // Bits per second; 0 until the samples span more than half the window.
    std::uint32_t get_bitrate() const;
    std::uint32_t get_bitrate_kbps() const { return get_bitrate() / 1000; }
    void clear() { m_samples.clear(); }

private:
    struct sample {
        double time;        // seconds
        double kilooctets;  // cumulative
    };

    double m_window;
    double m_minimumSpan;
    std::deque<sample> m_samples;
};

}  // namespace zor::medialib
