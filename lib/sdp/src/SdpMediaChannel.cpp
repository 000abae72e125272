/*
 * Reads one media section of an SDP description, from its m= line through its attributes, and
 * prints it or answers lookups on it. MatchChannel tries the known forms of the m= line in turn,
 * drops a section it cannot use and goes on to the next m= line, so null means that no usable
 * section was left at this point. While attributes are read, rtpmap entries are given their
 * position and rtcp-fb lines are gathered into one feedback mask for the section. The Find methods
 * search the attribute list in line order and return pointers that the channel's list keeps alive.
 */
#include "zor/sip/SdpMediaChannel.h"

#include <climits>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "SdpAttributeMaking.h"
#include "SdpAttributeReading.h"
#include "SdpLineMatchers.h"
#include "zor/base/Ascii.h"
#include "zor/log/LogInterface.h"
#include "zor/sip/SdpCapabilityAttributes.h"
#include "zor/sip/SdpIceCandidate.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SipPrinter.h"

namespace zor::sip {

namespace {

constexpr const char* kLogCategory = "SdpSession";

// Floor control (RFC 4583): m=application 5070 TCP/BFCP *.
constexpr const char* kApplicationPattern = "(application) (\\d+) ([a-zA-Z/]+) ([*0-9]+)";
// Any token with RFC 4566 token formats (MSRP, T.38 and the like).
constexpr const char* kGenericPattern =
    "([a-zA-Z0-9]+) (\\d+) ([a-zA-Z/]+)(* ([!#$%&'*+-.0-9A-Z^_`a-z{|}~]+))+";

// Indexed by MediaType. The null in front fills the place below MEDIA_AUDIO, so loops and lookups
// have to start at MEDIA_AUDIO.
const char* const kMediaTokens[] = {
    nullptr, "audio", "video", "control", "application", "applicationsharing", "text"};

SdpMediaChannel::MediaType MediaTypeOf(std::string_view token) {
    // The comparison is exact, case included; a name that is not in the table becomes MEDIA_OTHER.
    // The search must not begin at the null entry, which cannot be compared with a string_view.
    for (int type = SdpMediaChannel::MEDIA_AUDIO; type <= SdpMediaChannel::MEDIA_TEXT; ++type) {
        if (token == kMediaTokens[type]) {
            return static_cast<SdpMediaChannel::MediaType>(type);
        }
    }
    return SdpMediaChannel::MEDIA_OTHER;
}

// Under an RTP profile the formats are payload types (RFC 4566 section
// 5.14): a transport with an "RTP" part.
bool CarriesRtp(std::string_view transport) {
    while (!transport.empty()) {
        const std::size_t slash = transport.find('/');
        // Whole parts are compared: "UDP/TLS/RTP/SAVPF" is cut into "UDP", "TLS" and then "RTP",
        // which matches, while "TCP/BFCP" has no such part. A part that merely contains the
        // letters does not count.
        if (zor::base::ascii::EqualsIgnoreCase(transport.substr(0, slash), "RTP")) {
            return true;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        transport.remove_prefix(slash + 1);
    }
    return false;
}

// The formats of group 3: a token's leading digits (0 without any).
// Nothing for a number too large: a payload type beyond 7 bits under an RTP
// profile, beyond the field otherwise.
std::optional<std::vector<unsigned int>> ReadFormats(const SdpScanner& scanner) {
    // The transport decides the limit: the format 128 is refused under "RTP/AVP" but accepted
    // under "TCP/MSRP", where formats are not payload types.
    const unsigned int most =
        CarriesRtp(scanner.CaptureView(2)) ? detail::kMaxPayloadType : UINT_MAX;
    const std::size_t count = scanner.CaptureSpans(3);
    std::vector<unsigned int> formats;
    formats.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view digits = detail::LeadingDigits(scanner.CaptureView(3, i));
        if (digits.empty()) {
            // A format without leading digits, such as "t38" or "*", still takes its place in the
            // list, so that the later formats keep their position and GetFormatPriority stays
            // right for them.
            formats.push_back(0);
            continue;
        }
        const std::optional<unsigned int> format = zor::base::ReadDecimal(digits, most);
        if (!format) {
            // One format out of range voids the whole list, and through FromMediaLine the section
            // with it.
            return std::nullopt;
        }
        formats.push_back(*format);
    }
    return formats;
}

// The m= line's media, port, transport and, with `withFormats`, formats
// (groups 0 to 3 of every form); null for a number out of range, checked
// before anything is made.
template <class M>
typename M::template Ptr<SdpMediaChannel> FromMediaLine(const SdpScanner& scanner,
                                                        SdpMediaChannel::MediaType type,
                                                        bool withFormats) {
    // Port 65535 passes and 65536 yields nothing. Port 0 is valid and is kept.
    const std::optional<std::uint32_t> port =
        zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(1), detail::kMaxPort);
    std::optional<std::vector<unsigned int>> formats;
    // Without `withFormats` the list stays empty. The floor control branch relies on this: Print
    // then writes "*" for the section, where a parsed "*" would have come out as 0.
    if (withFormats) {
        formats = ReadFormats(scanner);
    }
    if (!port || (withFormats && !formats)) {
        return nullptr;
    }
    auto channel = M::template Make<SdpMediaChannel>(type, *port);
    // The name as read is needed for MEDIA_OTHER, for which Print finds no token in the table.
    channel->m_sMediaName = scanner.CaptureView(0);
    // Goes through the setter so that the transport's text and its parsed type are set together.
    channel->SetTransport(scanner.Capture(2));
    if (formats) {
        channel->m_Formats = std::move(*formats);
    }
    return channel;
}

// The lines a dropped section may have after its m= line.
void SkipSection(SdpScanner& scanner) {
    // The calls follow the order SDP prescribes within a section, and the results are ignored
    // because each line is optional. Only b= and a= lines may repeat. MatchChannel relies on the
    // scanner standing at the next m= line afterwards, if there is one.
    scanner.MatchLine('i');
    scanner.MatchLine('c');
    while (scanner.MatchLine('b')) {
    }
    scanner.MatchLine('k');
    while (scanner.MatchLine('a')) {
    }
}

// The feedback bits an rtcp-fb line gives a description of `type`, with the
// trace line that says so.
void TakeFeedback(SdpMediaChannel& channel, const SdpRtcpFeedbackCapability& fb) {
    // A control section is handled as video. A feedback type that does not fit the kind of media
    // sets no bit, though the attribute itself is still stored by ReadAttributes.
    const bool video = channel.m_nMediaType == SdpMediaChannel::MEDIA_VIDEO ||
                       channel.m_nMediaType == SdpMediaChannel::MEDIA_CONTROL;
    const bool audio = channel.m_nMediaType == SdpMediaChannel::MEDIA_AUDIO;
    switch (fb.GetValueType()) {
        case SdpRtcpFeedbackCapability::NACK_PLI:
            if (video) {
                channel.SetSdpFeedbackType(fb.GetValueType());
                LogTrace(kLogCategory, "RTCP feedback (nack pli) is supported");
            }
            break;
        case SdpRtcpFeedbackCapability::CCM_FIR:
            if (video) {
                channel.SetSdpFeedbackType(fb.GetValueType());
                LogTrace(kLogCategory, "RTCP feedback (ccm fir) is supported");
            }
            break;
        case SdpRtcpFeedbackCapability::CCM_FIR_TMMBR:
            if (video) {
                channel.SetSdpFeedbackType(fb.GetValueType());
                LogTrace(kLogCategory,
                         "RTCP feedback (ccm fir tmmbr - tollan specific) is supported");
            }
            break;
        case SdpRtcpFeedbackCapability::CCM_TMMBR:
            if (video) {
                channel.SetSdpFeedbackType(fb.GetValueType());
                LogTrace(kLogCategory, "RTCP feedback (ccm tmmbr) is supported");
            }
            break;
        case SdpRtcpFeedbackCapability::NACK:
            // Plain nack is the one type accepted for both audio and video. The bit holds for the
            // whole section, whatever payload type the line names; FindRtcpFeedbackCapability
            // answers for a single one.
            if (video || audio) {
                channel.SetSdpFeedbackType(fb.GetValueType());
                LogTrace(kLogCategory, "RTCP feedback (nack) for ptype %u is supported",
                         static_cast<unsigned int>(fb.GetPayloadType()));
            }
            break;
        case SdpRtcpFeedbackCapability::GOOG_REMB:
            if (video) {
                channel.SetSdpFeedbackType(fb.GetValueType());
                LogTrace(kLogCategory, "RTCP feedback (goog-remb) is supported");
            }
            break;
        case SdpRtcpFeedbackCapability::X_MESSAGE_DSH:
            // The DSH message is taken from audio sections only, whereas its SRC and X-PLI
            // counterpart below is taken from video ones.
            if (audio) {
                channel.SetSdpFeedbackType(fb.GetValueType());
                LogTrace(kLogCategory, "RTCP feedback (x-message with DSH) is supported");
            }
            break;
        case SdpRtcpFeedbackCapability::X_MESSAGE_SRC_XPLI:
            if (video) {
                channel.SetSdpFeedbackType(fb.GetValueType());
                LogTrace(kLogCategory, "RTCP feedback (x-message with SRC,X-PLI) is supported");
            }
            break;
        case SdpRtcpFeedbackCapability::X_ART:
            if (video) {
                channel.SetSdpFeedbackType(fb.GetValueType());
                LogTrace(kLogCategory, "RTCP feedback (x-art) is supported");
            }
            break;
        default:
            break;
    }
}

// What ReadAttributes does besides storing: nothing for floor control, rtpmap positions for the
// generic form, and positions with the feedback mask for the standard form.
enum class AttributeSideEffects { None, Positions, PositionsAndFeedback };

void ReadAttributes(SdpScanner& scanner, SdpMediaChannel& channel, AttributeSideEffects effects) {
    // A media description has a score of attributes or so, a video one with
    // several formats often more.
    channel.m_Attributes.reserve(channel.m_Attributes.size() + 32);
    while (std::shared_ptr<SdpAttribute> attribute = detail::MatchShared(scanner)) {
        // A plain pointer is enough for the inspection, since the shared pointer is moved into the
        // list only at the end of the loop body.
        SdpAttribute* read = attribute.get();
        if (effects != AttributeSideEffects::None) {
            if (read->GetType() == SdpAttribute::RTPMAP) {
                // The position is the index the entry is about to get, so it has to be set before
                // push_back: with two attributes already stored, the new entry receives 2. All
                // attributes count, not just rtpmap ones.
                static_cast<SdpRtpMapEntry*>(read)->SetPosition(
                    static_cast<std::int32_t>(channel.m_Attributes.size()));
            } else if (read->GetType() == SdpAttribute::RTCP_FEEDBACK &&
                       effects == AttributeSideEffects::PositionsAndFeedback) {
                TakeFeedback(channel, *static_cast<SdpRtcpFeedbackCapability*>(read));
            }
        }
        channel.m_Attributes.push_back(std::move(attribute));
    }
}

// Null when the m= line holds a number out of range; the lines after it
// are then left.
template <class M>
typename M::template Ptr<SdpMediaChannel> ReadStandard(SdpScanner& scanner) {
    // The media type and all captures are taken from the m= line here, before the next MatchLine
    // moves on to another line.
    auto channel = FromMediaLine<M>(scanner, MediaTypeOf(scanner.CaptureView(0)), true);
    if (!channel) {
        return nullptr;
    }
    if (scanner.MatchLine('i')) {
        channel->m_sInformation = scanner.GetValueText();
    }
    // Match returns a plain pointer that the member takes over. It is null if the line is absent,
    // which Print tests before it writes.
    channel->m_pConnection.reset(SdpConnectionInfo::Match(scanner));
    channel->m_pBandwidth.reset(SdpBandwidthInfo::Match(scanner));
    // A k= line is read past and not stored, so it does not reappear in Print. Left in place, it
    // would stand before the a= lines and stop the attribute loop.
    scanner.MatchLine('k');
    ReadAttributes(scanner, *channel, AttributeSideEffects::PositionsAndFeedback);
    return channel;
}

template <class M>
typename M::template Ptr<SdpMediaChannel> ReadGeneric(SdpScanner& scanner) {
    auto channel = FromMediaLine<M>(scanner, SdpMediaChannel::MEDIA_OTHER, true);
    if (!channel) {
        return nullptr;
    }
    // The i= and c= lines of a generic section are consumed but not stored; only its bandwidth and
    // attributes are kept.
    scanner.MatchLine('i');
    scanner.MatchLine('c');
    channel->m_pBandwidth.reset(SdpBandwidthInfo::Match(scanner));
    scanner.MatchLine('k');
    ReadAttributes(scanner, *channel, AttributeSideEffects::Positions);
    return channel;
}

// An m= line of a known form with a number out of range (a port beyond 16
// bits, a payload type beyond 7) is malformed: its section is dropped as one
// of no known form.
template <class M>
typename M::template Ptr<SdpMediaChannel> MatchChannel(SdpScanner& scanner) {
    // The standard form is tried first, then floor control, then the generic form. The generic
    // pattern is the widest of the last two and would also take "application 5070 TCP/BFCP *", so
    // it has to stay behind the floor control pattern.
    bool standard = scanner.MatchLine('m', detail::kMediaStandardPattern);
    for (;;) {
        if (standard) {
            if (auto channel = ReadStandard<M>(scanner)) {
                return channel;
            }
            // ReadStandard gave up at the m= line, so the lines of its section are still unread
            // and have to be skipped before the next attempt.
            SkipSection(scanner);
        } else if (scanner.MatchLine('m', kApplicationPattern)) {
            // The pattern fits any application section with such a transport, so the transport has
            // to be parsed to tell floor control from the rest.
            const SdpTransportType transport = ParseSDPTransportString(scanner.Capture(2));
            if (is_BFCP_transport_type(transport)) {
                if (auto channel =
                        FromMediaLine<M>(scanner, SdpMediaChannel::MEDIA_APPLICATION, false)) {
                    // Its own i=, c=, b= and k= lines come before the
                    // attributes, as in any section.
                    if (scanner.MatchLine('i')) {
                        channel->m_sInformation = scanner.GetValueText();
                    }
                    channel->m_pConnection.reset(SdpConnectionInfo::Match(scanner));
                    channel->m_pBandwidth.reset(SdpBandwidthInfo::Match(scanner));
                    scanner.MatchLine('k');
                    ReadAttributes(scanner, *channel, AttributeSideEffects::None);
                    return channel;
                }
            }
            // Not floor control (or its port is out of range): this section
            // alone is dropped, the later ones are still read.
            SkipSection(scanner);
        } else if (scanner.MatchLine('m', kGenericPattern)) {
            if (auto channel = ReadGeneric<M>(scanner)) {
                return channel;
            }
            SkipSection(scanner);
        } else if (scanner.IsConsumed() || scanner.GetLineType() != 'm') {
            // End of input, or a line that opens no media section. The test for the end comes
            // first, so the line type is asked for only while a line is left.
            return nullptr;
        } else {
            // An m= line of no known form (no format, a port count): the
            // section goes with it.
            scanner.MatchLine('m');
            SkipSection(scanner);
        }
        // Tries the standard form again on the next section. Every path that gets here has
        // consumed at least one m= line, so the loop comes to an end.
        standard = scanner.MatchLine('m', detail::kMediaStandardPattern);
    }
}

}  // namespace

std::shared_ptr<SdpMediaChannel> detail::MatchMediaShared(SdpScanner& scanner) {
    return MatchChannel<detail::MakeShared>(scanner);
}

SdpMediaChannel::SdpMediaChannel(MediaType type, unsigned int port)
    : m_nMediaType(type), m_nPort(port) {}

// Connection and bandwidth are copied as separate objects. The attribute list copies its shared
// pointers, so both channels refer to the same attributes and a change made through one is seen
// through the other.
SdpMediaChannel::SdpMediaChannel(const SdpMediaChannel& other)
    : m_nMediaType(other.m_nMediaType),
      m_nPort(other.m_nPort),
      m_nTransportType(other.m_nTransportType),
      m_sTransport(other.m_sTransport),
      m_Formats(other.m_Formats),
      m_sInformation(other.m_sInformation),
      m_pConnection(other.m_pConnection ? new SdpConnectionInfo(*other.m_pConnection) : nullptr),
      m_pBandwidth(other.m_pBandwidth ? new SdpBandwidthInfo(*other.m_pBandwidth) : nullptr),
      m_Attributes(other.m_Attributes),
      m_sMediaName(other.m_sMediaName),
      m_nFeedbackTypes(other.m_nFeedbackTypes) {}

SdpMediaChannel::~SdpMediaChannel() = default;

const char* SdpMediaChannel::MediaTypeText(int type) {
    // Null covers MEDIA_OTHER and any value outside the table, and tells Print to use the name
    // that was read.
    if (type < MEDIA_AUDIO || type > MEDIA_TEXT) {
        return nullptr;
    }
    return kMediaTokens[type];
}

void SdpMediaChannel::SetTransport(const std::string& text) {
    // The text is kept beside the parsed type because Print writes it back unchanged, even for a
    // transport the parser does not know.
    m_sTransport = text;
    m_nTransportType = ParseSDPTransportString(text);
}

SdpMediaChannel* SdpMediaChannel::Match(SdpScanner& scanner) {
    return MatchChannel<detail::MakeRaw>(scanner);
}

void SdpMediaChannel::Print(SipPrinter& printer) const {
    const char* token = MediaTypeText(m_nMediaType);
    printer << "m=";
    if (token != nullptr) {
        printer << token;
    } else {
        printer << m_sMediaName;
    }
    printer << " " << m_nPort << " " << m_sTransport;
    for (unsigned int format : m_Formats) {
        printer << " " << format;
    }
    // An m= line needs at least one format, so an empty list gets a placeholder: "*" for floor
    // control, whose formats are not read, and "0" otherwise.
    if (m_Formats.empty()) {
        printer << (m_nMediaType == MEDIA_APPLICATION && is_BFCP_transport_type(m_nTransportType)
                        ? " *"
                        : " 0");
    }
    printer << SipPrinter::EndOfLine();
    // Port 0 marks a stream as rejected or disabled in SDP offer and answer, so the m= line stands
    // alone and the rest of the section is not written.
    if (m_nPort == 0) {
        return;
    }
    // The order i=, c=, b=, a= is the one SDP demands and the one ReadStandard expects when the
    // text is read again.
    if (!m_sInformation.empty()) {
        printer << "i=" << m_sInformation << SipPrinter::EndOfLine();
    }
    if (m_pConnection) {
        m_pConnection->Print(printer);
    }
    if (m_pBandwidth) {
        m_pBandwidth->Print(printer);
    }
    for (const auto& attribute : m_Attributes) {
        attribute->Print(printer);
    }
}

bool SdpMediaChannel::LookupFormat(unsigned int payloadType) const {
    return GetFormatPriority(payloadType) != 0xFFFFFFFFu;
}

unsigned int SdpMediaChannel::GetFormatPriority(unsigned int payloadType) const {
    // Priorities start at 1, the most preferred: with the formats 0, 8 and 101, payload type 8 has
    // priority 2. A repeated format counts at its first place, and one that is absent gets the
    // largest value, so it ranks behind all others. LookupFormat tests for that value.
    for (std::size_t i = 0; i < m_Formats.size(); ++i) {
        if (m_Formats[i] == payloadType) {
            return static_cast<unsigned int>(i + 1);
        }
    }
    return 0xFFFFFFFFu;
}

namespace {

template <class T>
T* FindNth(const SdpMediaChannel::AttributeList& attributes, std::size_t index) {
    for (const auto& attribute : attributes) {
        // The index is lowered only for attributes of the wanted type, because && skips its right
        // side for the others. For index 1 the first match lowers it to 0 and the second one is
        // returned.
        if (attribute->GetType() == T::kType && index-- == 0) {
            // The cast is valid only as long as no other class reports the same type value as
            // T::kType.
            return static_cast<T*>(attribute.get());
        }
    }
    return nullptr;
}

unsigned int CountOf(const SdpMediaChannel::AttributeList& attributes, SdpAttribute::Type type) {
    unsigned int count = 0;
    for (const auto& attribute : attributes) {
        count += attribute->GetType() == type ? 1u : 0u;
    }
    return count;
}

}  // namespace

SdpAttribute* SdpMediaChannel::FindAttribute(SdpAttribute::Type type) const {
    // The first attribute of the type wins. The pointer stays owned by the list, so the caller
    // must not delete it or use it once the attribute is gone.
    for (const auto& attribute : m_Attributes) {
        if (attribute->GetType() == type) {
            return attribute.get();
        }
    }
    return nullptr;
}

SdpRtpMapEntry* SdpMediaChannel::FindMapEntry(unsigned int payloadType) const {
    // If several rtpmap lines name the same payload type, the first one is returned; null means
    // that there is none, as for a static payload type listed without a map.
    return detail::FindFirstAttribute<SdpRtpMapEntry>(
        m_Attributes, [payloadType](const auto& a) { return a.GetPayloadType() == payloadType; });
}

SdpFormatParameters* SdpMediaChannel::FindFormatParameters(unsigned int payloadType) const {
    return detail::FindFirstAttribute<SdpFormatParameters>(
        m_Attributes, [payloadType](const auto& a) { return a.GetPayloadType() == payloadType; });
}

SdpLyncVideoCapability* SdpMediaChannel::FindLyncVideoCapability(unsigned int payloadType) const {
    return detail::FindFirstAttribute<SdpLyncVideoCapability>(
        m_Attributes, [payloadType](const auto& a) { return a.GetPayloadType() == payloadType; });
}

SdpRtcpFeedbackCapability* SdpMediaChannel::FindRtcpFeedbackCapability(
    std::uint8_t payloadType, SdpRtcpFeedbackCapability::FBValueType valueType) const {
    return detail::FindFirstAttribute<SdpRtcpFeedbackCapability>(m_Attributes, [&](const auto& a) {
        if (a.GetValueType() != valueType) {
            return false;
        }
        // A line for "*" answers for every payload type, as does one that names this very number.
        // A line with a token as its format is never returned.
        return a.GetFormat() == SdpRtcpFeedbackCapability::FORMAT_ALL ||
               (a.GetFormat() == SdpRtcpFeedbackCapability::FORMAT_PAYLOAD_TYPE &&
                a.GetPayloadType() == static_cast<std::int32_t>(payloadType));
    });
}

SdpIntValue* SdpMediaChannel::FindIntValue(SdpIntValue::SubType subType) const {
    return detail::FindFirstAttribute<SdpIntValue>(
        m_Attributes, [subType](const auto& a) { return a.GetSubType() == subType; });
}

SdpRtpHeaderExtMap* SdpMediaChannel::FindRtpHeaderExtMap(
    SdpRtpHeaderExtMap::RtpHeaderExtensionType type) const {
    return detail::FindFirstAttribute<SdpRtpHeaderExtMap>(
        m_Attributes, [type](const auto& a) { return a.GetExtensionType() == type; });
}

SdpDirection* SdpMediaChannel::FindDirection() const {
    return detail::FindFirstAttribute<SdpDirection>(m_Attributes);
}

SdpCapabilitySupported* SdpMediaChannel::FindCapabilitySupported() const {
    return detail::FindFirstAttribute<SdpCapabilitySupported>(m_Attributes);
}

SdpCapabilityRequired* SdpMediaChannel::FindCapabilityRequired() const {
    return detail::FindFirstAttribute<SdpCapabilityRequired>(m_Attributes);
}

SdpTransportCapability* SdpMediaChannel::FindTransportCapability() const {
    return detail::FindFirstAttribute<SdpTransportCapability>(m_Attributes);
}

SdpActualConfiguration* SdpMediaChannel::FindActualConfiguration() const {
    return detail::FindFirstAttribute<SdpActualConfiguration>(m_Attributes);
}

SdpContentAttribute* SdpMediaChannel::FindContentAttribute() const {
    return detail::FindFirstAttribute<SdpContentAttribute>(m_Attributes);
}

SdpRemoteIceCandidates* SdpMediaChannel::FindRemoteIceCandidates() const {
    return detail::FindFirstAttribute<SdpRemoteIceCandidates>(m_Attributes);
}

SdpIceUserFragment* SdpMediaChannel::FindIceUserFragment() const {
    return detail::FindFirstAttribute<SdpIceUserFragment>(m_Attributes);
}

SdpIcePassword* SdpMediaChannel::FindIcePassword() const {
    return detail::FindFirstAttribute<SdpIcePassword>(m_Attributes);
}

SdpSsrcRange* SdpMediaChannel::FindSsrcRangeAttribute() const {
    return detail::FindFirstAttribute<SdpSsrcRange>(m_Attributes);
}

SdpAttributeCapability* SdpMediaChannel::FindAttributeCapability(int index) const {
    // A negative index is turned away before the cast, which would make a huge unsigned number of
    // it.
    return index < 0
               ? nullptr
               : FindNth<SdpAttributeCapability>(m_Attributes, static_cast<std::size_t>(index));
}

SdpPotentialConfiguration* SdpMediaChannel::FindPotentialConfiguration(int index) const {
    return index < 0
               ? nullptr
               : FindNth<SdpPotentialConfiguration>(m_Attributes, static_cast<std::size_t>(index));
}

SdpCryptoAttribute* SdpMediaChannel::FindCryptoAttribute(unsigned int index) const {
    // The index counts crypto attributes only, from 0 in line order; at or beyond
    // GetNumCryptoAttributes the result is null.
    return FindNth<SdpCryptoAttribute>(m_Attributes, index);
}

unsigned int SdpMediaChannel::GetNumCryptoAttributes() const {
    return CountOf(m_Attributes, SdpAttribute::CRYPTO);
}

unsigned int SdpMediaChannel::GetNumCryptoFingerprints() const {
    return CountOf(m_Attributes, SdpAttribute::FINGERPRINT);
}

void SdpMediaChannel::GetIceCandidates(
    std::vector<std::shared_ptr<const IceCandidate>>& candidates) const {
    // Candidates are appended and what the caller's vector already holds is kept, which is why its
    // current size is part of the reservation.
    candidates.reserve(candidates.size() + CountOf(m_Attributes, SdpAttribute::ICE_CANDIDATE));
    for (const auto& attribute : m_Attributes) {
        if (attribute->GetType() == SdpAttribute::ICE_CANDIDATE) {
            const auto& candidate = static_cast<const SdpIceCandidate&>(*attribute).GetCandidate();
            // An attribute without a candidate object is passed over, so the vector receives no
            // null and may grow by less than was reserved.
            if (candidate) {
                candidates.push_back(candidate);
            }
        }
    }
}

bool SdpMediaChannel::HasProperty(const std::string& name) const {
    // The property's whole text has to equal the name, so a longer text that only begins with it
    // is not found.
    return detail::FindFirstAttribute<SdpProperty>(
               m_Attributes, [&name](const auto& a) { return a.GetText() == name; }) != nullptr;
}

void SdpMediaChannel::SetSdpFeedbackType(SdpRtcpFeedbackCapability::FBValueType valueType) {
    // Indexed by FBValueType, so the rows have to stay in enum order. Two types stand for two bits
    // each: "ccm fir tmmbr" sets what "ccm fir" and "ccm tmmbr" would set together.
    static constexpr std::uint32_t kBits[] = {
        SDP_FB_NACK_PLI,                              // nack pli
        SDP_FB_CCM_FIR,                               // ccm fir
        SDP_FB_CCM_FIR | SDP_FB_CCM_TMMBR,            // ccm fir tmmbr
        SDP_FB_CCM_TMMBR,                             // ccm tmmbr
        SDP_FB_NACK,                                  // nack
        SDP_FB_GOOG_REMB,                             // goog-remb
        SDP_FB_X_MESSAGE_DSH,                         // x-message DSH
        SDP_FB_X_MESSAGE_SRC | SDP_FB_X_MESSAGE_PLI,  // x-message SRC and X-PLI
        SDP_FB_X_ART,                                 // x-art
    };
    const int value = static_cast<int>(valueType);
    // A type without a row, such as OTHER, changes nothing. Bits are only ever added here, so
    // several rtcp-fb lines build up one mask and a repeated line has no further effect.
    if (value >= 0 && value < static_cast<int>(std::size(kBits))) {
        m_nFeedbackTypes |= kBits[value];
    }
}

bool SdpMediaChannel::is_art_enabled(std::uint32_t feedback) {
    constexpr std::uint32_t kPair = SDP_FB_X_MESSAGE_SRC | SDP_FB_X_MESSAGE_PLI;
    // Both x-message bits are needed, hence the comparison with the pair: SRC without X-PLI is not
    // enough. The x-art bit suffices by itself.
    return (feedback & kPair) == kPair || (feedback & SDP_FB_X_ART) != 0;
}

bool SdpMediaChannel::is_dba_enabled(std::uint32_t feedback) {
    // ART takes precedence: TMMBR together with x-art gives false here. is_remb_enabled follows
    // the same rule, and without ART both can be true at once.
    return (feedback & SDP_FB_CCM_TMMBR) != 0 && !is_art_enabled(feedback);
}

bool SdpMediaChannel::is_remb_enabled(std::uint32_t feedback) {
    return (feedback & SDP_FB_GOOG_REMB) != 0 && !is_art_enabled(feedback);
}

std::string ToString(SdpMediaChannel::SdpFeedbackType feedback) {
    // Zero has to be caught first, since no entry would match it and the text would be empty.
    if (feedback == 0) {
        return "UNKNOWN";
    }
    static constexpr struct {
        std::uint32_t bit;
        const char* text;
    } kTexts[] = {
        {SdpMediaChannel::SDP_FB_NACK_PLI, "NACK_PLI"},
        {SdpMediaChannel::SDP_FB_CCM_FIR, "CCM_FIR"},
        {SdpMediaChannel::SDP_FB_CCM_TMMBR, "CCM_TMMBR"},
        {SdpMediaChannel::SDP_FB_NACK, "NACK"},
        {SdpMediaChannel::SDP_FB_GOOG_REMB, "GOOG_REMB"},
        {SdpMediaChannel::SDP_FB_X_MESSAGE_SRC, "SRC"},
        {SdpMediaChannel::SDP_FB_X_MESSAGE_PLI, "X-PLI"},
        {SdpMediaChannel::SDP_FB_X_ART, "X-ART"},
    };
    std::string text;
    // Names appear in table order, whatever the order in which the bits were set, with "|" only
    // between two of them: nack pli and ccm fir give "NACK_PLI|CCM_FIR".
    for (const auto& entry : kTexts) {
        if ((feedback & entry.bit) != 0) {
            if (!text.empty()) {
                text += '|';
            }
            text += entry.text;
        }
    }
    return text;
}

}  // namespace zor::sip
