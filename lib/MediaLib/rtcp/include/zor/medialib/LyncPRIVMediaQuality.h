#pragma once

#include <cstdint>
#include <string>

namespace zor::medialib {

// The MS-RTP media-quality text carried in an SDES PRIV item with the
// prefix "MS-EVT": which aspects have been assessed, and which are bad.
class LyncPRIVMediaQuality {
public:
    // Single-bit aspects; other bits are used without names.
    enum QualityBitmask : std::uint32_t {
        QB_SEND_NETWORK = 0x1,
        QB_RECEIVE_NETWORK = 0x2,
        QB_NETWORK_LATENCY = 0x4,
        QB_NETWORK_BANDWIDTH = 0x8,
        QB_RECEIVED_VIDEO_RATE_MATCHING = 0x80,
        QB_AUDIO_CAPTURE_NOT_FUNCTIONING = 0x100,
        QB_AUDIO_RENDER_NOT_FUNCTIONING = 0x200,
        QB_LOW_CPU_CYCLE_AVAILABLE = 0x100000,
    };

    static constexpr const char* kPrivPrefix = "MS-EVT";

    explicit LyncPRIVMediaQuality(std::uint8_t version) : m_version(version) {}

    // Marks `bits` known, good or bad.
    void set(std::uint32_t bits, bool good);
    bool isKnownQuality(std::uint32_t bits) const { return (m_known & bits) == bits; }
    // False unless all of `bits` are known; then true when any of them is good.
    bool quality(std::uint32_t bits) const {
        return isKnownQuality(bits) && (m_quality & bits) != bits;
    }

    // "v=%u m=%08x q=%08x".
    std::string toString() const;
    // Throws std::invalid_argument("Invalid 'mediaQuality' parameter") for a
    // text of another form, or masks beyond 32 bits.
    static LyncPRIVMediaQuality parse(const std::string& text);

    // The name of a named bit; null for others.
    static const char* BitName(std::uint32_t bit);

    std::uint32_t known_mask() const { return m_known; }
    std::uint32_t quality_bits() const { return m_quality; }
    std::uint8_t version() const { return m_version; }

private:
    std::uint32_t m_known = 0;    // bit set: assessed
    std::uint32_t m_quality = 0;  // bit set: bad
    std::uint8_t m_version;
};

}  // namespace zor::medialib
