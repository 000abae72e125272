#pragma once

// Opus format parameters of an a=fmtp line (RFC 7587 §6.1): the two the
// system negotiates.

#include <cstdint>
#include <string>

namespace zor::sip {

class SdpOpusParameters {
public:
    explicit SdpOpusParameters(unsigned int maxAverageBitrate = 0, bool inbandFec = false)
        : m_maxAverageBitrate(maxAverageBitrate), m_inbandFec(inbandFec) {}

    // Resets both members, then reads the fmtp parameter text; false when
    // maxaveragebitrate is outside 6000..510000 or useinbandfec is not 0 or 1
    // (what was read before the failing check stays).
    bool parse(const std::string& text);
    // "maxaveragebitrate=%u" when valid, ";useinbandfec=1" when set; empty
    // when neither.
    std::string save() const;

    static bool is_valid_bitrate(unsigned int bitrate) {
        return bitrate >= 6000 && bitrate <= 510000;
    }

    unsigned int max_average_bitrate() const { return m_maxAverageBitrate; }
    bool inband_fec() const { return m_inbandFec; }

private:
    std::uint32_t m_maxAverageBitrate;  // bit/s; 0 = not given
    bool m_inbandFec;
};

}  // namespace zor::sip
