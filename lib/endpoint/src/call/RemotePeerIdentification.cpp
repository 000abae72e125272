#include "endpoint/RemotePeerIdentification.h"

#include <cctype>
#include <charconv>
#include <cstddef>
#include <string_view>

#include "zor/base/StringUtils.h"
#include "zor/log/Category.h"
#include "zor/sip/SipMessage.h"
#include "zor/sip/SipPrivateHeaders.h"
#include "zor/sip/SipRemoteEndpoint.h"
#include "zor/sip/SipValues.h"

namespace endpoint {

namespace {

constexpr const char* kThisEngineProduct = "Brenlo-X7-ME";
constexpr const char* kConferenceInterfaceFeature = "+com.zelvane.confapi.v1";
constexpr const char* kConferenceFeature = "com.zelvane.conference";

bool Contains(const std::string& text, const char* needle) {
    return zor::base::contains_case_insensitive(text, needle);
}

// One "%d" of sscanf: blanks, an optional sign, at least one digit. A value
// that does not fit an int ends the scan like a mismatch.
bool ScanInt(std::string_view& in, int& out) {
    std::size_t i = 0;
    while (i < in.size() && std::isspace(static_cast<unsigned char>(in[i])) != 0) {
        ++i;
    }
    std::size_t start = i;
    if (i < in.size() && (in[i] == '+' || in[i] == '-')) {
        ++i;
    }
    const std::size_t digits = i;
    while (i < in.size() && std::isdigit(static_cast<unsigned char>(in[i])) != 0) {
        ++i;
    }
    if (i == digits) {
        return false;
    }
    if (in[start] == '+') {
        ++start;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(in.data() + start, in.data() + i, value);
    if (error != std::errc() || end != in.data() + i) {
        return false;
    }
    out = value;
    in.remove_prefix(i);
    return true;
}

bool ScanLiteral(std::string_view& in, char c) {
    if (in.empty() || in.front() != c) {
        return false;
    }
    in.remove_prefix(1);
    return true;
}

void SkipBlanks(std::string_view& in) {
    while (!in.empty() && std::isspace(static_cast<unsigned char>(in.front())) != 0) {
        in.remove_prefix(1);
    }
}

struct Version {
    int major = 0;
    int minor = 0;
    int patch = 0;
    int build = 0;
};

// "%d.%d.%d (%d)" after the last "_", as far as it matches; what was not
// read stays 0.
Version ScanVersion(const std::string& userAgent) {
    Version version;
    const std::size_t underscore = userAgent.rfind('_');
    if (underscore == std::string::npos) {
        return version;
    }
    std::string_view in(userAgent);
    in.remove_prefix(underscore + 1);
    if (!ScanInt(in, version.major) || !ScanLiteral(in, '.') || !ScanInt(in, version.minor) ||
        !ScanLiteral(in, '.') || !ScanInt(in, version.patch)) {
        return version;
    }
    SkipBlanks(in);
    if (ScanLiteral(in, '(')) {
        ScanInt(in, version.build);
    }
    return version;
}

bool BelowOrAt40(const Version& v) {
    return v.major < 4 || (v.major == 4 && v.minor == 0);
}

}  // namespace

RemotePeerFacts RemotePeerFacts::From(const zor::sip::SipRemoteEndpoint& remote) {
    RemotePeerFacts facts;
    for (const auto& product : remote.userAgentProducts) {
        if (product) {
            facts.products.push_back(product->m_sProduct);
        }
    }
    facts.userAgent = remote.userAgent;
    for (const auto& parameter : remote.contact.GetParams()) {
        facts.contactParameters.emplace_back(parameter.GetName(), parameter.GetValue());
    }
    facts.conferenceServer = remote.isConferenceServer;
    facts.sfu = remote.isSfu;
    return facts;
}

RemotePeerType GetRemotePeerType(const RemotePeerFacts* peer) {
    if (peer == nullptr) {
        return RemotePeerType::Unknown;
    }
    bool conferenceInterface = peer->conferenceServer || peer->sfu;
    for (const auto& product : peer->products) {
        if (product.find(kThisEngineProduct) != std::string::npos) {
            return RemotePeerType::ThisEngine;
        }
    }
    for (const auto& [name, value] : peer->contactParameters) {
        if (name == kConferenceInterfaceFeature) {
            conferenceInterface = true;
        } else if (name == kConferenceFeature) {
            if (value == "ad-hoc") {
                return RemotePeerType::AdHocConference;
            }
            if (value == "room") {
                return RemotePeerType::Room;
            }
            if (value == "auto-attendant") {
                return RemotePeerType::AutoAttendant;
            }
            if (value == "gateway") {
                return RemotePeerType::Gateway;
            }
            if (value == "stacked") {
                return RemotePeerType::StackedConference;
            }
        }
    }
    return conferenceInterface ? RemotePeerType::ConferenceServer : RemotePeerType::Unknown;
}

bool IsConferenceFocus(RemotePeerType type) {
    const int value = static_cast<int>(type);
    return value >= static_cast<int>(RemotePeerType::Room) &&
           value <= static_cast<int>(RemotePeerType::ConferenceServer);
}

bool DoesPeerUseBigEndianG7221(const RemotePeerFacts* peer,
                               const std::optional<std::string>& ownUserAgent,
                               zor::log::Category& category) {
    if (peer == nullptr || peer->userAgent.empty()) {
        category.Trace(
            "Could not find SIP User-Agent from the peer, defaulting to big endian G.722.1.");
        return true;
    }
    const std::string& text = peer->userAgent;
    if (Contains(text, "Brenlo-X7")) {
        category.Trace("Peer is a known big endian G.722.1 target");
        return true;
    }
    const bool tollan = Contains(text, "tollan");
    const Version version = tollan ? ScanVersion(text) : Version{};
    // The "siemens" test takes the numbers read for "tollan": 0 without it.
    const bool swapping = (tollan && BelowOrAt40(version)) ||
                          (Contains(text, "siemens") && BelowOrAt40(version)) ||
                          Contains(text, "codian") || Contains(text, "quillon");
    if (!swapping) {
        category.Trace("Selecting big endian G.722.1 for this peer");
        return true;
    }
    if (ownUserAgent && Contains(*ownUserAgent, "tollan")) {
        category.Trace("Not a G722.1 byte swapping target");
        return false;
    }
    category.Trace("Is a G722.1 byte swapping target");
    return true;
}

bool IsCallToSelfRefusal(const SipMessage& response) {
    for (const auto& header : response.m_Headers) {
        if (header && header->GetType() == SipHeader::HDR_ZELVANE_ERROR_CODE) {
            return static_cast<const SipHdrZelvaneErrorCode&>(*header).m_nCode ==
                   kCallToSelfErrorCode;
        }
    }
    return false;
}

}  // namespace endpoint
