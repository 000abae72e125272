#include "zor/sip/SdpBitrateParameter.h"

#include "FmtpText.h"

namespace zor::sip {

namespace {

constexpr const char* kBitratePattern = "(* *(*bitrate *= *(\\d+))(* *;| | *$))*";

}  // namespace

bool SdpBitrateParameter::Parse(const std::string& text) {
    m_bitrate = DEFAULT_BITRATE;
    zor::base::RegExp re(kBitratePattern);
    if (!fmtp::MatchItems(re, text) || fmtp::Count(re, 0) == 0) {
        return true;
    }
    const std::optional<std::uint32_t> bitrate = fmtp::ToU32(fmtp::Last(re, 0));
    if (!bitrate || *bitrate < 6600 || *bitrate > 128000) {
        return false;
    }
    m_bitrate = *bitrate;
    return true;
}

std::string SdpBitrateParameter::Save() const {
    return "bitrate=" + std::to_string(m_bitrate);
}

}  // namespace zor::sip
