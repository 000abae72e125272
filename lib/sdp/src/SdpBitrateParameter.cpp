#include "zor/sip/SdpBitrateParameter.h"

#include "FmtpText.h"

namespace zor::sip {

namespace {

constexpr const char* kBitratePattern = "(* *(*bitrate *= *(\\d+))(* *;| | *$))*";

// The last bitrate item: whether there is one, and its value within 32 bits.
struct BitrateItem {
    bool found = false;
    std::optional<std::uint32_t> value;
};

BitrateItem ReadBitrateItem(const std::string& text) {
    BitrateItem item;
    zor::base::RegExp re(kBitratePattern);
    if (fmtp::MatchItems(re, text) && fmtp::Count(re, 0) > 0) {
        item.found = true;
        item.value = fmtp::ToU32(fmtp::Last(re, 0));
    }
    return item;
}

}  // namespace

bool SdpBitrateParameter::Parse(const std::string& text) {
    m_bitrate = DEFAULT_BITRATE;
    const BitrateItem& item = fmtp::Remembered<BitrateItem>(
        text, [](const std::string& t) { return ReadBitrateItem(t); });
    if (!item.found) {
        return true;
    }
    const std::optional<std::uint32_t> bitrate = item.value;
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
