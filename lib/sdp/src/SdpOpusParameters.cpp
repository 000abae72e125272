#include "zor/sip/SdpOpusParameters.h"

#include "FmtpText.h"

namespace zor::sip {

namespace {

constexpr const char* kOpusPattern =
    "(* *(*maxaveragebitrate *= *(\\d+)|useinbandfec *= *(\\d+)|([a-z0-9\\-_]+) *= "
    "*([a-z0-9,:\\-_]+))(* *;| | *$))*";

// The last maxaveragebitrate and useinbandfec items, each within 32 bits.
struct OpusItems {
    bool hasBitrate = false;
    std::optional<std::uint32_t> bitrate;
    bool hasFec = false;
    std::optional<std::uint32_t> fec;
};

OpusItems ReadOpusItems(const std::string& text) {
    OpusItems items;
    zor::base::RegExp re(kOpusPattern);
    if (!fmtp::MatchItems(re, text)) {
        return items;
    }
    if (fmtp::Count(re, 0) > 0) {
        items.hasBitrate = true;
        items.bitrate = fmtp::ToU32(fmtp::Last(re, 0));
    }
    if (fmtp::Count(re, 1) > 0) {
        items.hasFec = true;
        items.fec = fmtp::ToU32(fmtp::Last(re, 1));
    }
    return items;
}

}  // namespace

bool SdpOpusParameters::parse(const std::string& text) {
    m_maxAverageBitrate = 0;
    m_inbandFec = false;
    const OpusItems& items =
        fmtp::Remembered<OpusItems>(text, [](const std::string& t) { return ReadOpusItems(t); });
    if (items.hasBitrate) {
        const std::optional<std::uint32_t> bitrate = items.bitrate;
        if (!bitrate || !is_valid_bitrate(*bitrate)) {
            return false;
        }
        m_maxAverageBitrate = *bitrate;
    }
    if (items.hasFec) {
        const std::optional<std::uint32_t> fec = items.fec;
        if (!fec || *fec > 1) {
            return false;
        }
        m_inbandFec = *fec == 1;
    }
    return true;
}

std::string SdpOpusParameters::save() const {
    std::string text;
    if (is_valid_bitrate(m_maxAverageBitrate)) {
        text = "maxaveragebitrate=" + std::to_string(m_maxAverageBitrate);
    }
    if (m_inbandFec) {
        if (!text.empty()) {
            text += ';';
        }
        text += "useinbandfec=1";
    }
    return text;
}

}  // namespace zor::sip
