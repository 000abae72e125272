#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace zor::medialib {

class Frame;

// Path capacity from the dispersion of the packets a peer sent in one burst
// (packet-pair probing over whole frames): the packets of a frame whose send
// times (RTP timestamp plus transmission offset) lie within 3 ms left back to
// back, so their octets over the spread of their arrivals bound the
// bottleneck rate. Keeps the last 30 samples and, per burst size, the newest
// sample of the last 10 s (at most 20 sizes). For the owner's thread only.
class BitrateCapacityMeasurer {
public:
    static constexpr std::uint32_t kUnknownCapacity = 100000000;

    BitrateCapacityMeasurer() = default;

    void register_frame(const Frame* frame, std::uint32_t clockRate);
    // Bits per second: the smaller of the medians of the recent samples and
    // of the per-size samples; kUnknownCapacity with fewer than 3 samples.
    std::uint32_t get_capacity() const;
    std::uint32_t get_capacity_kbps() const { return get_capacity() / 1000; }
    void clear();

private:
    struct burst {
        double time;    // seconds, arrival of the burst's first packet
        double sample;  // bit/s
    };
    static constexpr std::size_t kSamples = 30;
    static constexpr std::size_t kSizes = 20;

    static double Median(std::vector<double>& values);

    std::array<double, kSamples> m_ring{};
    std::size_t m_ringCount = 0;
    std::size_t m_ringNext = 0;
    std::map<std::uint32_t, burst> m_bursts;  // by burst octets
    mutable std::vector<double> m_scratch;
};

}  // namespace zor::medialib
