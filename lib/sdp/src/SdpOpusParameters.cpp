#include "zor/sip/SdpOpusParameters.h"

#include "FmtpText.h"

namespace zor::sip {

namespace {

constexpr const char* kOpusPattern =
    "(* *(*maxaveragebitrate *= *(\\d+)|useinbandfec *= *(\\d+)|([a-z0-9\\-_]+) *= "
    "*([a-z0-9,:\\-_]+))(* *;| | *$))*";

}  // namespace

bool SdpOpusParameters::parse(const std::string& text) {
    m_maxAverageBitrate = 0;
    m_inbandFec = false;
    zor::base::RegExp re(kOpusPattern);
    if (!fmtp::MatchItems(re, text)) {
        return true;
    }
    if (fmtp::Count(re, 0) > 0) {
        const std::optional<std::uint32_t> bitrate = fmtp::ToU32(fmtp::Last(re, 0));
        if (!bitrate || !is_valid_bitrate(*bitrate)) {
            return false;
        }
        m_maxAverageBitrate = *bitrate;
    }
    if (fmtp::Count(re, 1) > 0) {
        const std::optional<std::uint32_t> fec = fmtp::ToU32(fmtp::Last(re, 1));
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
