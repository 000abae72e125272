#pragma once

// The single "bitrate" format parameter of G.722.1 (RFC 5577 §6) and SILK.

#include <cstdint>
#include <string>

namespace zor::sip {

class SdpBitrateParameter {
public:
    static constexpr std::uint32_t DEFAULT_BITRATE = 32000;

    explicit SdpBitrateParameter(unsigned int bitrate = DEFAULT_BITRATE) : m_bitrate(bitrate) {}

    // Sets 32000, then reads the leading bitrate items of the fmtp parameter
    // text (any other item ends the reading). No bitrate item: true with
    // 32000. A bitrate outside 6600..128000: false with 32000.
    bool Parse(const std::string& text);
    // "bitrate=%u".
    std::string Save() const;

    unsigned int GetBitrate() const { return m_bitrate; }
    void SetBitrate(unsigned int bitrate) { m_bitrate = bitrate; }

private:
    std::uint32_t m_bitrate;  // bit/s
};

}  // namespace zor::sip
