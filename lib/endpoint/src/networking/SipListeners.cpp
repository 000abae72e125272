// The SIP start of the networking core: listeners with the port-pair
// fallback, the User-Agent products, and the media network settings.

#include <cstdint>

#include "endpoint/NetworkingCore.h"
#include "zor/base/MediaVersion.h"
#include "zor/base/RegExp.h"
#include "zor/base/SysInfoProvider.h"
#include "zor/base/json/Value.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/dns/AresLookupService.h"
#include "zor/sip/SipCore.h"

using zor::net::inet_address;

namespace {

// Ports tried when none is set: 5060 with 5061 for the secure listener, then pairs counted up from
// 5062. The two dynamic bounds stand in for a media port range end left at 0.
constexpr std::uint32_t kSipPort = 5060;
constexpr std::uint32_t kSecureSipPort = 5061;
constexpr std::uint32_t kFirstFallbackPort = 5062;
constexpr std::uint32_t kDynamicFirst = 49152;
constexpr std::uint32_t kDynamicLast = 65535;

// Turns a transport setting into the bit mask kept in m_nTransports: bit 0 is TCP, bit 1 is UDP,
// so 3 means both. A value without its own case also gives 3.
std::int32_t MaskOf(std::uint32_t transport) {
    switch (transport) {
        case KDSIPT_TcpOnly:
            return 1;
        case KDSIPT_UdpOnly:
            return 2;
        case KDSIPT_None:
            return 0;
        default:
            return 3;
    }
}

// Inverse of MaskOf for masks 0 to 3. A mask outside that range would come out as UDP and TCP, so
// GetSIPTransport checks the range before calling.
std::uint32_t TransportOf(std::int32_t mask) {
    switch (mask) {
        case 0:
            return KDSIPT_None;
        case 1:
            return KDSIPT_TcpOnly;
        case 2:
            return KDSIPT_UdpOnly;
        default:
            return KDSIPT_UdpAndTcp;
    }
}

// Replaces each end by itself when it is 0, so 0 and 0 become 49152 to 65535. Zero therefore means
// "not configured" in the stored settings, never a real port.
void Effective(std::uint32_t first, std::uint32_t last, std::uint32_t& outFirst,
               std::uint32_t& outLast) {
    outFirst = first != 0 ? first : kDynamicFirst;
    outLast = last != 0 ? last : kDynamicLast;
}

// Returns false for a member that is missing or not an integer, and then leaves value untouched.
// Callers cannot tell the two cases apart and treat both as "not given".
bool IntegerMember(const zor::base::json::Object& object, const char* name, std::int64_t& value) {
    const zor::base::json::Value member = object.get(name);
    if (!member.isDefined() || !member.isInteger()) {
        return false;
    }
    value = member.asInteger().get();
    return true;
}

}  // namespace

// ---- SIP start

KDNetworkingReasonCode NetworkingCore::InitializeSIP() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("InitializeSIP");
    // Without a selected address there is nothing to choose an IP family from, so no listener is
    // tried and the core is not set up.
    if (!m_selectedAddress.is_address_specified()) {
        return KDNRC_NetworkUnavailable;
    }
    const KDNetworkingReasonCode result = CreateSipListener();
    if (result != KDNRC_Success) {
        m_log.Error("Create SIP listener failed");
        return result;
    }
    // Endpoints start only after the listener exists, so a failed bind leaves them uninitialised.
    // Each one gets its own contact user handed back as the argument.
    for (std::size_t i = 0; i < m_endpointNetworkings.size(); ++i) {
        endpoint::IEndpointNetworking* networking = m_endpointNetworkings[i];
        networking->initializeSIP(networking->getContactUser());
    }
    return KDNRC_Success;
}

// Binds one plain and secure port pair on the wildcard address and reports whether the core took
// it. On failure it drops all channels of the core, so it is meant for start-up, when no other
// listener has to survive.
bool NetworkingCore::TryChannels(std::uint32_t port, std::uint32_t securePort,
                                 const inet_address& any) {
    SipCore* core = SipCore::g_pCore;
    inet_address address = any;
    address.port(static_cast<std::uint16_t>(port));
    inet_address secureAddress = any;
    secureAddress.port(static_cast<std::uint16_t>(securePort));
    if (core->addChannels(SipHost(any), SipPort(static_cast<int>(port)),
                          SipPort(static_cast<int>(securePort)), address, secureAddress, true)) {
        return true;
    }
    // Listeners of a half-bound pair go before the next one.
    core->removeAllChannels();
    return false;
}

// Sets up the SIP core, copies the settings into it and then binds the listeners. The order
// matters: the core must exist before it is configured, and its transport fields must be filled
// before they decide which failures and log lines apply.
KDNetworkingReasonCode NetworkingCore::CreateSipListener() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::string suffix;
    if (MediaVersion::GetCurrentApplication() == 1) {
        suffix = "-" + SysInfoProvider().GetCurrentProcessName();
    }
    // Everything below goes through g_pCore without a null check and so relies on this call having
    // set it.
    SipCore::Init(zor::net::IOChannelDispatcher::GetCurrentDispatcher(),
                  user_agent_by(m_compatibilityMode), MediaVersion::GetVersionString() + suffix,
                  m_certificateAcceptor, m_certificateProvider);
    SipCore* core = SipCore::g_pCore;
    core->SetDnsLookupService(zor::net::dns::AresWrapper::AresLookupService::get_instance());
    core->m_pEventHandler = this;
    core->m_bLooseDialogMatching = relaxed_dialog_matching;
    // Has to follow Init, because AddSipProduct drops products while g_pCore is null. The result
    // is ignored, so a user agent that fails validation does not stop the SIP start.
    applySIPUserAgent(m_userAgent);

    core->m_nTransports = MaskOf(m_settings.GetSIPTransport());
    const std::uint32_t secure = m_settings.GetSecureSIPTransport();
    // A stored value above KDSIPST_Mode2 is not copied, and the core keeps the secure transport it
    // already had.
    if (secure <= KDSIPST_Mode2) {
        core->m_nSecureTransport = static_cast<std::int32_t>(secure);
    }
    core->m_bBestEffortIncomingTLS = m_settings.GetEnableBestEffortIncomingTLS();
    core->m_bBestEffortOutgoingTLS = m_settings.GetEnableBestEffortOutgoingTLS();
    core->m_nMaxUDPRequestSize =
        static_cast<std::int32_t>(m_settings.GetMaximumSIPRequestSizeForUDP());
    core->m_nLyncServerMode = m_compatibilityMode == KDCM_LyncServer ? 1 : 0;

    // The chosen address only decides the family. Listeners bind to the IPv4 or IPv6 wildcard with
    // port 0, and TryChannels fills in the real port.
    const inet_address chosen = select_address(m_ipv4Address, m_ipv6Address);
    const inet_address any = chosen.is_v4() ? inet_address::v4_any(0) : inet_address::v6_any(0);
    // Only a port of 0 is replaced, so a port found by an earlier fallback is tried first the next
    // time this runs.
    if (m_sipPort == 0) {
        m_sipPort = kSipPort;
    }
    if (m_secureSipPort == 0) {
        m_secureSipPort = kSecureSipPort;
    }
    // Read back from the core rather than from the settings, so they reflect the values really in
    // force after the range check above.
    const bool plain = core->m_nTransports != 0;
    const bool tls = core->m_nSecureTransport != 0;
    if (!plain && !tls) {
        m_log.Debug("Sip transport is not defined!");
        return KDNRC_SipListenerFailed;
    }
    if (!TryChannels(m_sipPort, m_secureSipPort, any)) {
        // A port fixed in the settings is a demand, not a hint: the start fails instead of moving
        // to another port. The plain port is checked first, so when both are fixed the result is
        // KDNRC_SipPortInUse, whichever of the two was taken.
        if (plain && m_settings.GetPreferredSIPPort() != 0) {
            m_log.Debug("%s: Can't create Sip listener on port %u. Quit", "CreateSipListener",
                        m_sipPort);
            return KDNRC_SipPortInUse;
        }
        if (tls && m_settings.GetPreferredSecureSIPPort() != 0) {
            m_log.Debug("%s: Can't create secure Sip listener on port %u. Quit",
                        "CreateSipListener", m_secureSipPort);
            return KDNRC_SecureSipPortInUse;
        }
        // Only logs the pair that failed, one line for each transport in use. Moving on to the
        // next pair is done by the loop below.
        auto tryOther = [&](std::uint32_t port, std::uint32_t securePort) {
            if (plain) {
                m_log.Debug("%s: Can't create Sip listener on port %u. Try other port",
                            "CreateSipListener", port);
            }
            if (tls) {
                m_log.Debug("%s: Can't create secure Sip listener on port %u. Try other port",
                            "CreateSipListener", securePort);
            }
        };
        tryOther(m_sipPort, m_secureSipPort);
        bool bound = false;
        // Walks the pairs 5062/5063, 5064/5065 and so on. The condition is on p + 1, so the last
        // pair is 65534/65535 and the narrowing to 16 bits in TryChannels cannot wrap.
        for (std::uint32_t p = kFirstFallbackPort; p + 1 <= 65535; p += 2) {
            if (TryChannels(p, p + 1, any)) {
                // Both members change only once a pair is bound, so they never name a pair that
                // was merely tried in this loop.
                m_sipPort = p;
                m_secureSipPort = p + 1;
                bound = true;
                break;
            }
            tryOther(p, p + 1);
        }
        if (!bound) {
            return KDNRC_SipListenerFailed;
        }
    }
    if (plain) {
        m_log.Trace("%s: Sip listener created on port %u", "CreateSipListener", m_sipPort);
    }
    if (tls) {
        m_log.Trace("%s: secure Sip listener created on port %u", "CreateSipListener",
                    m_secureSipPort);
    }
    return KDNRC_Success;
}

std::uint32_t NetworkingCore::GetPreferredSIPPort() const {
    return m_settings.GetPreferredSIPPort();
}

std::uint32_t NetworkingCore::GetPreferredSecureSIPPort() const {
    return m_settings.GetPreferredSecureSIPPort();
}

// Answers from the running core while networking is up and from the stored setting otherwise. The
// two can differ, because ApplySipTransport changes the core alone.
std::uint32_t NetworkingCore::GetSIPTransport() const {
    const SipCore* core = SipCore::g_pCore;
    if (m_state != KDNS_Down && core != nullptr && core->m_nTransports >= 0 &&
        core->m_nTransports <= 3) {
        return TransportOf(core->m_nTransports);
    }
    return m_settings.GetSIPTransport();
}

std::uint32_t NetworkingCore::GetSecureSIPTransport() const {
    const SipCore* core = SipCore::g_pCore;
    // Only 0 to 2 is accepted from the core, which also keeps a negative number from turning into
    // a huge unsigned one. Anything else falls back to the stored setting.
    if (m_state != KDNS_Down && core != nullptr && core->m_nSecureTransport >= 0 &&
        core->m_nSecureTransport <= 2) {
        return static_cast<std::uint32_t>(core->m_nSecureTransport);
    }
    return m_settings.GetSecureSIPTransport();
}

bool NetworkingCore::GetEnableBestEffortIncomingTLS() const {
    const SipCore* core = SipCore::g_pCore;
    return m_state == KDNS_Down || core == nullptr ? m_settings.GetEnableBestEffortIncomingTLS()
                                                   : core->m_bBestEffortIncomingTLS;
}

bool NetworkingCore::GetEnableBestEffortOutgoingTLS() const {
    const SipCore* core = SipCore::g_pCore;
    return m_state == KDNS_Down || core == nullptr ? m_settings.GetEnableBestEffortOutgoingTLS()
                                                   : core->m_bBestEffortOutgoingTLS;
}

std::uint32_t NetworkingCore::GetMaximumSIPRequestSizeForUDP() const {
    const SipCore* core = SipCore::g_pCore;
    return m_state == KDNS_Down || core == nullptr
               ? 0
               : static_cast<std::uint32_t>(core->m_nMaxUDPRequestSize);
}

// Changes the mask in the running core only. It neither stores the setting nor opens or closes a
// listener here, and does nothing before the core exists.
void NetworkingCore::ApplySipTransport(KDSIPTransport transport) {
    if (SipCore::g_pCore != nullptr) {
        SipCore::g_pCore->m_nTransports = MaskOf(transport);
    }
}

// Ignores a mode above KDSIPST_Mode2, the same limit CreateSipListener applies to the stored
// value.
void NetworkingCore::ApplyTLSSipTransport(KDSIPSecureTransport mode) {
    if (SipCore::g_pCore != nullptr && mode <= KDSIPST_Mode2) {
        SipCore::g_pCore->m_nSecureTransport = static_cast<std::int32_t>(mode);
    }
}

// ---- user agent

std::string NetworkingCore::user_agent_by(KDSIPCompatibilityMode mode) {
    switch (static_cast<std::int32_t>(mode)) {
        case 2:
            return "Brenlo-X7-ME-RUDI";
        case 3:
            return "Brenlo-X7-ME-VO";
        default:
            return "Brenlo-X7-ME";
    }
}

// Splits the text at spaces and adds each product to the core, so "Foo/1.0 Bar" gives Foo with
// version 1.0 and Bar without a version. An empty text adds nothing and succeeds.
bool NetworkingCore::applySIPUserAgent(const std::optional<std::string>& userAgent) {
    const std::string text = userAgent.value_or(std::string());
    m_log.Trace("%s(\"%s\")", "applySIPUserAgent", text.c_str());
    zor::base::RegExp product("([[:sip-token:]]+)(\\/[[:sip-token:]]+)?$");
    std::size_t at = 0;
    // The end is marked by setting at to size + 1. Using <= lets a text that ends in a space give
    // one last empty token, which is skipped; substr accepts a start equal to the size.
    while (at <= text.size()) {
        const std::size_t space = text.find(' ', at);
        const std::string token =
            text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? text.size() + 1 : space + 1;
        // Empty tokens come from leading, trailing or doubled spaces. A token that opens with a
        // parenthesis is a comment in User-Agent syntax, not a product.
        if (token.empty() || token.front() == '(') {
            continue;
        }
        const zor::base::SubString subject(token);
        // The pattern is anchored only at its end, so it could match just the tail of a bad token:
        // in "a@b/1" it would find "b/1". Comparing the match length with the token length demands
        // a match of the whole token.
        if (!product.Match(subject) || product.GetMatch().length != token.size()) {
            m_log.Error("applySIPUserAgent: validation failed. \"%s\"", text.c_str());
            return false;
        }
        AddSipProduct(token);
    }
    return true;
}

void NetworkingCore::AddSipProduct(const std::string& token) {
    if (token.empty() || SipCore::g_pCore == nullptr) {
        return;
    }
    // Without a slash, find gives npos, so substr(0, slash) is the whole token and the version is
    // empty.
    const std::size_t slash = token.find('/');
    SipCore::g_pCore->AddSipProduct(
        new SipProduct(token.substr(0, slash),
                       slash == std::string::npos ? std::string() : token.substr(slash + 1)));
}

// Replaces the products in a running core and stores the text for later starts. No value is
// treated as an empty text.
bool NetworkingCore::SetSIPUserAgent(const std::optional<std::string>& userAgent) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::string text = userAgent.value_or(std::string());
    m_log.Trace("%s(\"%s\")", "SetSIPUserAgent", text.c_str());
    if (m_state != KDNS_Down && SipCore::g_pCore != nullptr) {
        // applySIPUserAgent only adds, so the old products must go first or they would be sent
        // along with the new ones.
        SipCore::g_pCore->m_products.clear();
        applySIPUserAgent(userAgent);
    }
    if (!m_settings.SetSipUserAgent(text)) {
        return false;
    }
    // CreateSipListener builds the products from this member, so it changes only after the
    // settings accepted the text.
    m_userAgent = text;
    return true;
}

// ---- RTP and media

void NetworkingCore::GetUdpPortRange(std::uint32_t& first, std::uint32_t& last) const {
    Effective(m_settings.GetUdpFirstPort(), m_settings.GetUdpLastPort(), first, last);
}

void NetworkingCore::GetTcpPortRange(std::uint32_t& first, std::uint32_t& last) const {
    Effective(m_settings.GetTcpFirstPort(), m_settings.GetTcpLastPort(), first, last);
}

// Accepts either two zeros, meaning the default range, or two real ports with last at least first
// + 3: 5000 to 5003 passes, 5000 to 5002 does not. The highest range allowed is 65531 to 65534. If
// first is so large that first + 3 wraps, the limit on first still rejects it.
bool NetworkingCore::portRangeCheck(std::uint32_t first, std::uint32_t last) const {
    if ((first != 0 && last != 0 && last < first + 3) || first > 65531 || last > 65534) {
        m_log.Error("Invalid port range");
        return false;
    }
    // Half a range is refused, since Effective would pair the given end with a default for the
    // other and could produce a range nobody checked.
    if ((first == 0) != (last == 0)) {
        m_log.Debug(
            "Attempting to configure a port range where either first or last is undefined, but "
            "not both");
        return false;
    }
    return true;
}

// Checks the pair as a whole before touching the settings, then writes only the ends that differ.
bool NetworkingCore::StorePortRange(bool udp, std::uint32_t first, std::uint32_t last) {
    if (!portRangeCheck(first, last)) {
        return false;
    }
    // A store that fails is reported, not taken as done.
    bool stored = true;
    if (udp) {
        if (first != m_settings.GetUdpFirstPort()) {
            // The setter stands left of && so that it runs even when an earlier store has failed;
            // swapping the operands would skip it.
            stored = m_settings.SetUdpFirstPort(first) && stored;
        }
        if (last != m_settings.GetUdpLastPort()) {
            stored = m_settings.SetUdpLastPort(last) && stored;
        }
    } else {
        if (first != m_settings.GetTcpFirstPort()) {
            stored = m_settings.SetTcpFirstPort(first) && stored;
        }
        if (last != m_settings.GetTcpLastPort()) {
            stored = m_settings.SetTcpLastPort(last) && stored;
        }
    }
    return stored;
}

bool NetworkingCore::SetUdpPortRange(std::uint32_t first, std::uint32_t last) {
    return StorePortRange(true, first, last);
}

bool NetworkingCore::SetTcpPortRange(std::uint32_t first, std::uint32_t last) {
    return StorePortRange(false, first, last);
}

// Uses one range for both protocols. If the UDP part fails, TCP is not attempted.
bool NetworkingCore::SetRTPPortRange(std::uint32_t first, std::uint32_t last) {
    return SetUdpPortRange(first, last) && SetTcpPortRange(first, last);
}

// Shared by the three TOS settings, with the getter and setter passed as member pointers. Only the
// low byte counts: 440 is 0x1b8 and is stored as 0xb8, or 184. An unchanged value succeeds without
// a store.
bool NetworkingCore::StoreTos(const char* what, long value,
                              std::uint8_t (NetworkingSettings::*get)() const,
                              bool (NetworkingSettings::*set)(std::uint8_t)) {
    const auto low = static_cast<std::uint8_t>(value & 0xff);
    if (low != (m_settings.*get)() && !(m_settings.*set)(low)) {
        m_log.Error("Save settings failed. Wrong %s", what);
        return false;
    }
    return true;
}

// Applies the values that are present, in order, and stops at the first failure. Values stored
// before that point stay stored.
bool NetworkingCore::SetRTP(const RTPSettings& rtp) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto& [first, last, packetSize, audioTos, videoTos, rtcpTos] = rtp;
    // A range needs both ends; with only one given, the range is left as it is. The signed check
    // below runs before the setters, so a negative number is refused despite the casts above it.
    if (first && last) {
        const auto f = static_cast<std::uint32_t>(*first);
        const auto l = static_cast<std::uint32_t>(*last);
        if (*first < 0 || *last < 0 || !SetUdpPortRange(f, l) || !SetTcpPortRange(f, l)) {
            return false;
        }
    }
    if (packetSize && *packetSize != m_settings.GetMaximumRTPPacketSize() &&
        !m_settings.SetRtpPacketSize(*packetSize)) {
        m_log.Error("Save settings failed. Wrong RTP Max Packet Size");
        return false;
    }
    if (audioTos && !StoreTos("RTP Audio TOS", *audioTos, &NetworkingSettings::GetAudioTOS,
                              &NetworkingSettings::SetAudioTOS)) {
        return false;
    }
    if (videoTos && !StoreTos("RTP Video TOS", *videoTos, &NetworkingSettings::GetVideoTOS,
                              &NetworkingSettings::SetVideoTOS)) {
        return false;
    }
    if (rtcpTos && !StoreTos("RTCP TOS", *rtcpTos, &NetworkingSettings::GetRtcpTOS,
                             &NetworkingSettings::SetRtcpTOS)) {
        return false;
    }
    return true;
}

// Unlike the overloads taking a single range, this reads separate UDP and TCP pairs. An incomplete
// pair is skipped and does not count as an error, so an object without any ports succeeds.
bool NetworkingCore::SetPortRange(const zor::base::json::Object& ranges) {
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (IntegerMember(ranges, "UdpFirstPort", first) &&
        IntegerMember(ranges, "UdpLastPort", last)) {
        if (first < 0 || last < 0 ||
            !SetUdpPortRange(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last))) {
            return false;
        }
    }
    // first and last are reused here. That is harmless because they are read only when both
    // lookups succeed, and then both have been overwritten.
    if (IntegerMember(ranges, "TcpFirstPort", first) &&
        IntegerMember(ranges, "TcpLastPort", last)) {
        return first >= 0 && last >= 0 &&
               SetTcpPortRange(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last));
    }
    return true;
}

bool NetworkingCore::SetRTP(const zor::base::json::Object& rtp) {
    if (!SetPortRange(rtp)) {
        return false;
    }
    // The port fields of the tuple stay empty, since SetPortRange has already handled them; the
    // other overload then skips its range step. The indices 2 to 5 are packet size, audio, video
    // and RTCP TOS, and must follow the order of the tuple.
    RTPSettings rest;
    std::int64_t value = 0;
    if (IntegerMember(rtp, "RtpPacketSize", value)) {
        std::get<2>(rest) = static_cast<long>(value);
    }
    if (IntegerMember(rtp, "AudioTOS", value)) {
        std::get<3>(rest) = static_cast<long>(value);
    }
    if (IntegerMember(rtp, "VideoTOS", value)) {
        std::get<4>(rest) = static_cast<long>(value);
    }
    if (IntegerMember(rtp, "RtcpTOS", value)) {
        std::get<5>(rest) = static_cast<long>(value);
    }
    return SetRTP(rest);
}

bool NetworkingCore::SetRTPDefaults(const NetworkingSettings::RTPDefaults& defaults) {
    m_settings.SetRTPDefaults(defaults);
    return true;
}

bool NetworkingCore::SetRTPSSRCChangingPolicy(zor::medialib::SSRCChangingPolicy policy) {
    // The same policy returns early, so neither a store nor the log line happens without a real
    // change.
    if (policy == m_settings.GetRTPSSRCChangingPolicy()) {
        return true;
    }
    if (!m_settings.SetRTPSSRCChangingPolicy(policy)) {
        return false;
    }
    m_log.Debug("RTP SSRC changing policy was changed to %d", static_cast<int>(policy));
    return true;
}

bool NetworkingCore::SetDualVideo(const DualVideo& flags) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto& [dualVideo, favorPrimary, bfcp] = flags;
    // A member changes only with its store; a failed store is reported.
    bool stored = true;
    // The stores argument is the result of the setter, which has already run when this is entered.
    // An absent flag returns first, so its false is not mistaken for a failed store.
    auto apply = [&stored](const std::optional<bool>& value, bool& member, bool stores) {
        if (!value) {
            return;
        }
        if (stores) {
            member = *value;
        } else {
            stored = false;
        }
    };
    apply(dualVideo, m_enableDualVideo,
          dualVideo && m_settings.SetEnableTollanDualVideo(*dualVideo));
    apply(favorPrimary, m_favorPrimaryVideo,
          favorPrimary && m_settings.SetFavorPrimaryVideo(*favorPrimary));
    apply(bfcp, m_enableBfcp, bfcp && m_settings.SetEnableBfcp(*bfcp));
    m_log.Debug("EnableTollanDualVideo: %s, FavorPrimaryVideo: %s, EnableBfcp: %s",
                m_enableDualVideo ? "true" : "false", m_favorPrimaryVideo ? "true" : "false",
                m_enableBfcp ? "true" : "false");
    return stored;
}

bool NetworkingCore::SetMediaEncryptionPolicy(KDMediaEncryptionPolicy policy) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const bool stored = m_settings.SetMediaEncryptionPolicy(policy);
    // The policy is passed on to a live endpoint only when there is exactly one. With none or
    // several, it is just stored.
    if (stored && m_endpointNetworkings.size() == 1) {
        m_endpointNetworkings.front()->setMediaEncryptionPolicy(policy);
    }
    return stored;
}

// ---- H.323

KDNetworkingReasonCode NetworkingCore::InitializeH323() {
    m_log.Debug("InitializeH323");
    // H.323 switched off in the settings is reported as a failed initialisation, so callers have
    // to expect this code in that case.
    if (!m_settings.GetH323Enabled()) {
        return KDNRC_H323InitializationFailed;
    }
    for (std::size_t i = 0; i < m_h323EndpointNetworkings.size(); ++i) {
        m_h323EndpointNetworkings[i]->initialize();
    }
    return KDNRC_Success;
}

void NetworkingCore::TerminateH323() {
    m_log.Debug("TerminateH323");
    for (std::size_t i = 0; i < m_h323EndpointNetworkings.size(); ++i) {
        m_h323EndpointNetworkings[i]->terminate();
    }
}

// Tries both ports even if the first store fails, but calls Reset only when no store failed. A
// port not given keeps its setting.
bool NetworkingCore::SetH323Settings(std::optional<std::uint32_t> callPort,
                                     std::optional<std::uint32_t> rasPort) {
    bool stored = true;
    if (callPort && !m_settings.SetPreferredH323Port(*callPort)) {
        stored = false;
    }
    if (rasPort && !m_settings.SetPreferredRASPort(*rasPort)) {
        stored = false;
    }
    if (!stored) {
        return false;
    }
    Reset();
    return true;
}

bool NetworkingCore::SetH323Enabled(bool enabled) {
    if (!m_settings.SetH323Enabled(enabled)) {
        return false;
    }
    Reset();
    return true;
}

// Writes the value the getter currently gives back into the settings. Unlike SetH323Enabled, it
// does not call Reset.
bool NetworkingCore::SetH323EnabledDefault() {
    return m_settings.SetH323Enabled(m_settings.GetH323Enabled());
}
