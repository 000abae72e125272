#include "zor/sip/SdpSession.h"

#include <utility>

#include "SdpAttributeMaking.h"
#include "SdpLineMatchers.h"
#include "zor/log/LogInterface.h"
#include "zor/sip/SdpCapabilityAttributes.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipValues.h"

namespace zor::sip {

namespace {

constexpr const char* kLogCategory = "SdpSession";

// Base64 of 30 zero bytes: AES_CM_128 master key and salt all zero.
constexpr const char* kNullKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

void ReadAttributes(SdpScanner& scanner, SdpSession::AttributeList& attributes) {
    while (std::shared_ptr<SdpAttribute> attribute = detail::MatchShared(scanner)) {
        attributes.push_back(std::move(attribute));
    }
}

// Some peers offer RTP/SAVP with a key of all zero bits when they mean plain
// RTP; taking it at its word would "encrypt" with a known key.
void ApplyNullKeyRule(SdpMediaChannel& channel) {
    if (channel.m_nTransportType != SDP_TRANSPORT_RTP_SAVP ||
        channel.GetNumCryptoAttributes() != 1) {
        return;
    }
    SdpCryptoAttribute* crypto = channel.FindCryptoAttribute(0);
    const auto& key = crypto->GetProfile().key;
    if (!key || key->getKeyInBase64() != kNullKey) {
        return;
    }
    LogWarn(kLogCategory,
            "SAVP transport with NULL key detected (broken OOMA FreeSWITCH ?), replacing with AVP");
    channel.m_nTransportType = SDP_TRANSPORT_RTP_AVP;
    for (auto it = channel.m_Attributes.begin(); it != channel.m_Attributes.end(); ++it) {
        if (it->get() == crypto) {
            channel.m_Attributes.erase(it);
            break;
        }
    }
}

// kbit/s: TIAS is in bit/s (RFC 3890), CT and AS already in kbit/s.
unsigned int KilobitsOf(const SdpBandwidthInfo& bandwidth) {
    if (bandwidth.GetModifier() == SdpBandwidthInfo::TIAS) {
        return static_cast<unsigned int>((std::uint64_t{bandwidth.GetValue()} + 999u) / 1000u);
    }
    return bandwidth.GetValue();
}

}  // namespace

const SipMediaType SdpSession::g_MediaType(SipMediaType::TYPE_APPLICATION,
                                           SipMediaType::SUBTYPE_SDP);

SdpSession::SdpSession(unsigned int sessionId, unsigned int version, const std::string& userName,
                       const SipHost& host)
    : SdpSessionPayload(g_MediaType),
      m_sUserName(userName.empty() ? "-" : userName),
      m_OriginAddress(ToInetAddress(host.GetHost())),
      m_sSessionName("-") {
    m_SessionId = std::uint64_t{sessionId};
    m_SessionVersion = std::uint64_t{version};
    m_Times.push_back(std::make_shared<SdpTime>("0", "0"));
    m_bChanged = true;
}

SdpSession::SdpSession()
    : SdpSessionPayload(g_MediaType),
      m_OriginAddress(zor::net::inet_address::default_any()),
      m_sSessionName("-") {
    m_bChanged = true;
}

SdpSession::SdpSession(const SdpSession& other)
    : SdpSessionPayload(other),
      m_sUserName(other.m_sUserName),
      m_SessionId(other.m_SessionId),
      m_SessionVersion(other.m_SessionVersion),
      m_OriginAddress(other.m_OriginAddress),
      m_sSessionName(other.m_sSessionName),
      m_sInformation(other.m_sInformation),
      m_sUri(other.m_sUri),
      m_Emails(other.m_Emails),
      m_Phones(other.m_Phones),
      m_pConnection(other.m_pConnection ? new SdpConnectionInfo(*other.m_pConnection) : nullptr),
      m_pBandwidth(other.m_pBandwidth ? new SdpBandwidthInfo(*other.m_pBandwidth) : nullptr),
      m_Times(other.m_Times),
      m_sTimeZones(other.m_sTimeZones),
      m_sKey(other.m_sKey),
      m_Attributes(other.m_Attributes),
      m_MediaChannels(other.m_MediaChannels) {
    m_sData = other.GetData();
    m_bChanged = true;
}

SdpSession::~SdpSession() = default;

SdpSession* SdpSession::Scan(const std::string& text) {
    // Read in place: the text outlives the scan.
    SdpScanner scanner(&text);
    std::unique_ptr<SdpSession> session(new SdpSession());
    // Room for the usual few session attributes and media descriptions.
    session->m_Attributes.reserve(8);
    session->m_MediaChannels.reserve(4);

    scanner.ScanLine('v', detail::kVersionPattern);
    scanner.ScanLine('o', detail::kOriginPattern);
    session->m_sUserName = scanner.Capture(0);
    session->m_SessionId = scanner.Capture(1);
    session->m_SessionVersion = scanner.Capture(2);
    // The IP4/IP6 token is not trusted: the address text decides. A host
    // name gives the unspecified address.
    session->m_OriginAddress = ToInetAddress(scanner.Capture(4));

    session->m_sSessionName = scanner.MatchLine('s') ? scanner.GetValueText() : " ";
    if (scanner.MatchLine('i')) {
        session->m_sInformation = scanner.GetValueText();
    }
    if (scanner.MatchLine('u')) {
        session->m_sUri = scanner.GetValueText();
    }
    while (scanner.MatchLine('e')) {
        session->m_Emails.push_back(scanner.GetValueText());
    }
    while (scanner.MatchLine('p')) {
        session->m_Phones.push_back(scanner.GetValueText());
    }
    session->m_pConnection.reset(SdpConnectionInfo::Match(scanner));
    session->m_pBandwidth.reset(SdpBandwidthInfo::Match(scanner));
    // Attributes before the time lines are taken at session level too.
    ReadAttributes(scanner, session->m_Attributes);
    while (SdpTime* time = SdpTime::Match(scanner)) {
        session->m_Times.emplace_back(time);
    }
    if (scanner.MatchLine('z')) {
        session->m_sTimeZones = scanner.GetValueText();
    }
    if (scanner.MatchLine('k')) {
        session->m_sKey = scanner.GetValueText();
    }
    ReadAttributes(scanner, session->m_Attributes);
    while (std::shared_ptr<SdpMediaChannel> channel = detail::MatchMediaShared(scanner)) {
        ApplyNullKeyRule(*channel);
        session->m_MediaChannels.push_back(std::move(channel));
    }
    // Whatever is left (a line out of order, a malformed stretch) is not
    // part of the session.
    return session.release();
}

SipChangingPayload* SdpSession::MakePayload(std::string text) {
    return Scan(text);
}

SipPayload* SdpSession::Clone() const {
    return new SdpSession(*this);
}

const SipMediaType& SdpSession::GetMediaType() const {
    return g_MediaType;
}

const std::string& SdpSession::GetData() const {
    return SipChangingPayload::GetData();
}

void SdpSession::Print(SipPrinter& printer) const {
    const SipPrinter::EndOfLine crlf;
    printer << "v=0" << crlf;
    printer << "o=" << m_sUserName << " " << m_SessionId.GetText() << " "
            << m_SessionVersion.GetText() << " ";
    SdpConnectionInfo(m_OriginAddress).PrintContents(printer);
    printer << crlf;
    printer << "s=" << m_sSessionName << crlf;
    if (!m_sInformation.empty()) {
        printer << "i=" << m_sInformation << crlf;
    }
    if (!m_sUri.empty()) {
        printer << "u=" << m_sUri << crlf;
    }
    for (const auto& email : m_Emails) {
        printer << "e=" << email << crlf;
    }
    for (const auto& phone : m_Phones) {
        printer << "p=" << phone << crlf;
    }
    if (m_pConnection) {
        m_pConnection->Print(printer);
    }
    if (m_pBandwidth) {
        m_pBandwidth->Print(printer);
    }
    for (const auto& time : m_Times) {
        time->Print(printer);
    }
    if (!m_sTimeZones.empty()) {
        printer << "z=" << m_sTimeZones << crlf;
    }
    if (!m_sKey.empty()) {
        printer << "k=" << m_sKey << crlf;
    }
    for (const auto& attribute : m_Attributes) {
        attribute->Print(printer);
    }
    for (const auto& channel : m_MediaChannels) {
        channel->Print(printer);
    }
}

SdpCapabilitySupported* SdpSession::FindCapabilitySupported() const {
    return detail::FindFirstAttribute<SdpCapabilitySupported>(m_Attributes);
}

SdpCapabilityRequired* SdpSession::FindCapabilityRequired() const {
    return detail::FindFirstAttribute<SdpCapabilityRequired>(m_Attributes);
}

SdpTransportCapability* SdpSession::FindTransportCapability() const {
    return detail::FindFirstAttribute<SdpTransportCapability>(m_Attributes);
}

SdpAttributeCapability* SdpSession::FindAttributeCapability(int index) const {
    if (index < 0) {
        return nullptr;
    }
    for (const auto& attribute : m_Attributes) {
        if (attribute->GetType() == SdpAttribute::ATTRIBUTE_CAPABILITY && index-- == 0) {
            return static_cast<SdpAttributeCapability*>(attribute.get());
        }
    }
    return nullptr;
}

SdpRtpHeaderExtMap* SdpSession::FindRtpHeaderExtMap(
    SdpRtpHeaderExtMap::RtpHeaderExtensionType type) const {
    for (const auto& attribute : m_Attributes) {
        if (attribute->GetType() == SdpAttribute::RTP_HEADER_EXTMAP) {
            auto* map = static_cast<SdpRtpHeaderExtMap*>(attribute.get());
            if (map->GetExtensionType() == type) {
                return map;
            }
        }
    }
    return nullptr;
}

SdpIceUserFragment* SdpSession::FindIceUserFragment() const {
    return detail::FindFirstAttribute<SdpIceUserFragment>(m_Attributes);
}

SdpIcePassword* SdpSession::FindIcePassword() const {
    return detail::FindFirstAttribute<SdpIcePassword>(m_Attributes);
}

bool SdpSession::HasProperty(const std::string& name) const {
    for (const auto& attribute : m_Attributes) {
        if (attribute->GetType() == SdpAttribute::PROPERTY &&
            static_cast<const SdpProperty&>(*attribute).GetText() == name) {
            return true;
        }
    }
    return false;
}

SdpTransportType SdpSession::FindTransportType(SdpMediaChannel::MediaType type) const {
    for (const auto& channel : m_MediaChannels) {
        if (channel->m_nMediaType == type) {
            return channel->m_nTransportType;
        }
    }
    return SDP_TRANSPORT_UNKNOWN;
}

bool SdpSession::hasIceRemoteCandidate() const {
    for (const auto& channel : m_MediaChannels) {
        if (channel->FindAttribute(SdpAttribute::ICE_REMOTE_CANDIDATES) != nullptr) {
            return true;
        }
    }
    return false;
}

void InstallSdpSessionFactory() {
    SetSdpPayloadFactory(&SdpSession::MakePayload);
}

bool IsSDPSession(const SipPayload& payload) {
    const SipMediaType& type = payload.GetMediaType();
    return type.GetType() == SipMediaType::TYPE_APPLICATION &&
           type.GetSubType() == SipMediaType::SUBTYPE_SDP;
}

unsigned int GetSessionBandwidth(const SdpSession& session) {
    const SdpBandwidthInfo* own = session.m_pBandwidth.get();
    if (own != nullptr && own->GetValue() != 0) {
        return KilobitsOf(*own);
    }
    if (session.m_MediaChannels.empty() || own != nullptr) {
        return 0;
    }
    bool announced = false;
    unsigned int sum = 0;
    for (const auto& channel : session.m_MediaChannels) {
        if (channel->m_pBandwidth) {
            announced = true;
            sum += KilobitsOf(*channel->m_pBandwidth);
        }
    }
    return announced ? sum : 0xFFFFFFFFu;
}

bool IsGoodHeldSDP(const SdpSession& session, bool recvonlySends) {
    if (session.m_pBandwidth && session.m_pBandwidth->GetValue() == 0) {
        return true;
    }
    if (session.m_MediaChannels.empty()) {
        return false;
    }
    // c=IN IP4 0.0.0.0: the RFC 2543 way of putting a call on hold.
    if (session.m_pConnection && !session.m_pConnection->GetAddress().is_address_specified()) {
        return true;
    }
    bool addressed = false;
    bool sending = false;
    for (const auto& channel : session.m_MediaChannels) {
        if (channel->m_nPort == 0) {
            continue;
        }
        if (!channel->m_pConnection ||
            channel->m_pConnection->GetAddress().is_address_specified()) {
            addressed = true;
        }
        const SdpDirection* direction = channel->FindDirection();
        if (direction == nullptr) {
            sending = true;
            continue;
        }
        switch (direction->GetDirection()) {
            case SdpDirection::INACTIVE:
            case SdpDirection::SENDONLY:
                break;
            case SdpDirection::RECVONLY:
                sending = sending || recvonlySends;
                break;
            default:
                sending = true;
                break;
        }
    }
    return !addressed || !sending;
}

bool IsGoodEmptySDP(const SdpSession& session) {
    if (session.m_pBandwidth && session.m_pBandwidth->GetValue() != 0) {
        return false;
    }
    return session.m_MediaChannels.empty();
}

bool IsGoodMediaSDP(const SdpSession& session) {
    if (session.m_pBandwidth && session.m_pBandwidth->GetValue() == 0) {
        return false;
    }
    return !session.m_MediaChannels.empty();
}

}  // namespace zor::sip
