// A stream's SDES keys (RFC 4568), its SSRC range and its label.

#include <memory>
#include <string>
#include <vector>

#include "zor/base/Ascii.h"
#include "zor/base/Random.h"
#include "zor/encryption/SRTPSuites.h"
#include "zor/endpoint/SSRCRangeRegistry.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/SdpFloorControlAttributes.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpTransportAttributes.h"

namespace endpoint {

using zor::sip::SdpTransportType;

// One registry serves all streams, so a range drawn for one stream cannot overlap a range that
// another still holds. Each range registered here has to be given back through Unregister, or its
// numbers stay taken.
Stream::SSRCRangeRegistry Stream::m_SSRCRangeRegistry;

// --- SSRC ranges ---

bool Stream::SSRCRangeRegistry::Overlaps(unsigned first, unsigned last) const {
    // The registered ranges are disjoint, so ordered by first they are also
    // ordered by last: only the last one starting at or before `last` can
    // reach into [first, last].
    auto it = m_ranges.upper_bound(Range{last, ~0u});
    // The probe pairs last with the largest unsigned value, so a range starting exactly at last
    // still sorts before it and gets examined. With {10,25} and {40,55} registered, the query
    // [20,35] steps back to {10,25} and overlaps, since 25 >= 20. The query [26,39] reaches the
    // same range and does not. An iterator at begin means no range starts early enough, or none is
    // registered, and must not be decremented.
    if (it == m_ranges.begin()) {
        return false;
    }
    --it;
    return it->second >= first;
}

// Draws random candidates until one is free, records it and returns it. The caller has to keep the
// returned pair, because Unregister finds a range only by both of its ends.
Stream::SSRCRangeRegistry::Range Stream::SSRCRangeRegistry::Register(
    zor::medialib::MediaStreamType kind) {
    // The generator is created and seeded on the first registration; later calls continue the same
    // sequence.
    if (!m_generator) {
        m_generator = std::make_unique<std::mt19937>(zor::base::Random::strong_32());
    }
    const bool single = kind == zor::medialib::MEDIA_STREAM_AUDIO;
    // The span is the distance between the two inclusive ends: 0 gives audio a single SSRC, while
    // any other kind gets kBlockSize consecutive ones. A block size of 16 would make the span 15,
    // and a first of 100 the range 100 to 115.
    const unsigned span = single ? 0 : kBlockSize - 1;
    // Starting at 1 keeps SSRC 0 out of every range, and lowering the upper bound by the span
    // keeps first + span from passing kMaxSsrc.
    std::uniform_int_distribution<unsigned> draw(1, kMaxSsrc - span);
    Range range;
    do {
        const unsigned first = draw(*m_generator);
        range = Range{first, first + span};
    } while (Overlaps(range.first, range.second));
    // Inserting only after the overlap test keeps the set disjoint, which Overlaps depends on when
    // it looks at a single neighbour.
    m_ranges.insert(range);
    return range;
}

bool Stream::SSRCRangeRegistry::Unregister(const Range& range) {
    return m_ranges.erase(range) != 0;
}

// A second call does nothing, because the first leaves NO_SSRC_RANGE behind.
void Stream::ReleaseLocalSsrcRange() {
    if (m_localSsrcRange != NO_SSRC_RANGE) {
        m_SSRCRangeRegistry.Unregister(m_localSsrcRange);
        m_localSsrcRange = NO_SSRC_RANGE;
    }
}

// Only a stream that already holds a range gets a new one; a stream without one stays without. The
// old range goes back before the draw, so its numbers are free again for that draw.
void Stream::RenewLocalSsrcRange() {
    if (m_localSsrcRange != NO_SSRC_RANGE) {
        m_SSRCRangeRegistry.Unregister(m_localSsrcRange);
        m_localSsrcRange = m_SSRCRangeRegistry.Register(m_kind);
    }
}

void Stream::on_create_ssrc_range_attr(zor::sip::SdpMediaChannel* description, Session& /*session*/,
                                       bool /*isOffer*/) {
    if (m_localSsrcRange == NO_SSRC_RANGE) {
        return;
    }
    description->m_Attributes.push_back(
        std::make_shared<zor::sip::SdpSsrcRange>(m_localSsrcRange.first, m_localSsrcRange.second));
}

int Stream::on_process_ssrc_range_attr(const zor::sip::SdpSession& /*remote*/,
                                       const zor::sip::SdpMediaChannel& description,
                                       Session& /*session*/, bool /*remoteIsOffer*/) {
    if (const zor::sip::SdpSsrcRange* range = description.FindSsrcRangeAttribute()) {
        // The remote range is replaced with each description that has one, but ours is registered
        // only if none is held. Repeated negotiations therefore keep the numbers already
        // announced.
        m_remoteSsrcRange = SsrcRange{range->GetFirst(), range->GetLast()};
        if (m_localSsrcRange == NO_SSRC_RANGE) {
            m_localSsrcRange = m_SSRCRangeRegistry.Register(m_kind);
        }
    } else {
        // The peer stopped announcing ranges: ours is of no use to it.
        m_remoteSsrcRange = NO_SSRC_RANGE;
        ReleaseLocalSsrcRange();
    }
    return RESULT_OK;
}

// --- Labels ---

void Stream::on_create_lable_attr(zor::sip::SdpMediaChannel* description, Session& /*session*/,
                                  bool /*isOffer*/) {
    if (!m_label.empty()) {
        description->m_Attributes.push_back(std::make_shared<zor::sip::SdpLabel>(m_label));
    }
}

int Stream::on_process_lable_attr(const zor::sip::SdpSession& /*remote*/,
                                  const zor::sip::SdpMediaChannel& description,
                                  Session& /*session*/, bool /*remoteIsOffer*/) {
    // A description without a label leaves the previous remote label in place, unlike the SSRC
    // range above, which is cleared. The cast relies on the lookup by LABEL returning an attribute
    // of that type.
    if (const auto* label = static_cast<const zor::sip::SdpLabel*>(
            description.FindAttribute(zor::sip::SdpAttribute::LABEL))) {
        m_remoteLabel = label->GetValue();
    }
    return RESULT_OK;
}

// --- SDES keys ---

namespace {

// The RTP transports a crypto negotiation runs on.
bool IsKeyableTransport(SdpTransportType type) {
    // The plain AVP forms belong here because they may carry crypto lines without promising SRTP.
    // Any transport not listed fails the negotiation before the encryption policy is even looked
    // at.
    switch (type) {
        case zor::sip::SDP_TRANSPORT_RTP_AVP:
        case zor::sip::SDP_TRANSPORT_RTP_AVPF:
        case zor::sip::SDP_TRANSPORT_TCP_RTP_AVP:
        case zor::sip::SDP_TRANSPORT_RTP_SAVP:
        case zor::sip::SDP_TRANSPORT_TCP_RTP_SAVP:
        case zor::sip::SDP_TRANSPORT_RTP_SAVPF:
            return true;
        default:
            return false;
    }
}

// Transports that promise SRTP: the peer insists on keys.
bool IsSecureTransport(SdpTransportType type) {
    return type == zor::sip::SDP_TRANSPORT_RTP_SAVP ||
           type == zor::sip::SDP_TRANSPORT_TCP_RTP_SAVP ||
           type == zor::sip::SDP_TRANSPORT_RTP_SAVPF;
}

// Maps each plain transport to its SRTP counterpart, for example RTP_AVPF to RTP_SAVPF. A
// transport that is already secure comes back unchanged.
SdpTransportType SecureFormOf(SdpTransportType type) {
    switch (type) {
        case zor::sip::SDP_TRANSPORT_RTP_AVP:
            return zor::sip::SDP_TRANSPORT_RTP_SAVP;
        case zor::sip::SDP_TRANSPORT_RTP_AVPF:
            return zor::sip::SDP_TRANSPORT_RTP_SAVPF;
        case zor::sip::SDP_TRANSPORT_TCP_RTP_AVP:
            return zor::sip::SDP_TRANSPORT_TCP_RTP_SAVP;
        default:
            return type;
    }
}

constexpr std::uint32_t kNoTag = 0xFFFFFFFFu;

}  // namespace

void Stream::on_create_encryption_attr(zor::sip::SdpMediaChannel* description, Session& /*session*/,
                                       bool /*isOffer*/) {
    // After a negotiation only the agreed profile is offered or answered.
    if (m_selectedSrtpProfile) {
        description->m_Attributes.push_back(
            std::make_shared<zor::sip::SdpCryptoAttribute>(*m_selectedSrtpProfile));
        return;
    }
    // Before any agreement the profiles go out in list order, which RFC 4568 reads as order of
    // preference. Null entries are skipped.
    for (const auto& profile : m_offeredSrtpProfiles) {
        if (profile) {
            description->m_Attributes.push_back(
                std::make_shared<zor::sip::SdpCryptoAttribute>(*profile));
        }
    }
}

int Stream::on_process_encryption_attr(const zor::sip::SdpSession& /*remote*/,
                                       const zor::sip::SdpMediaChannel& description,
                                       Session& /*session*/, bool remoteIsOffer) {
    const SdpTransportType transport = description.m_nTransportType;
    if (!IsKeyableTransport(transport)) {
        m_category.Info("Unknown transport type");
        return RESULT_KEY_EXCHANGE_FAILURE;
    }
    const bool secure = IsSecureTransport(transport);

    // Policy 0 refuses a secure transport and accepts a plain one without reading its crypto
    // lines.
    if (m_encryptionPolicy == 0) {
        if (secure) {
            m_category.Info(
                "Encryption is present and is disallowed for this session.  Rejecting.");
            return RESULT_KEY_EXCHANGE_FAILURE;
        }
        m_remoteSrtpProfile.reset();
        return RESULT_OK;
    }
    // Policy 1 makes keys mandatory. Other non-zero values let a plain transport go on without
    // keys: RTP_AVP with no crypto line passes under policy 2 and fails under policy 1, while
    // RTP_SAVP without one fails under both.
    const bool required = m_encryptionPolicy == 1;

    const unsigned int lines = description.GetNumCryptoAttributes();
    if (lines == 0) {
        if (secure || required) {
            m_category.Info(
                "Encryption is not present and we require it for this session.  Rejecting.");
            return RESULT_KEY_EXCHANGE_FAILURE;
        }
        m_remoteSrtpProfile.reset();
        return RESULT_OK;
    }

    // A key that is no Base64 or of the wrong length for its suite counts as
    // an unsupported profile.
    std::vector<const zor::sip::SRTPProfile*> supported;
    for (unsigned int i = 0; i < lines; ++i) {
        const zor::sip::SdpCryptoAttribute* crypto = description.FindCryptoAttribute(i);
        if (crypto == nullptr) {
            continue;
        }
        const zor::sip::SRTPProfile& profile = crypto->GetProfile();
        if (zor::encryption::IsSRTPProfileSupported(profile)) {
            supported.push_back(&profile);
        } else {
            m_category.Info("Skipping unsupported SRTP profile with tag %u", profile.tag);
        }
    }
    if (supported.empty()) {
        if (secure || required) {
            m_category.Info("Could not extract any valid crypto lines from the SDP");
            return RESULT_KEY_EXCHANGE_FAILURE;
        }
        m_remoteSrtpProfile.reset();
        return RESULT_OK;
    }
    // An offer may list alternatives, but an answer has to settle on one of them.
    if (supported.size() > 1 && !remoteIsOffer) {
        m_category.Info(
            "The peer is answering with multiple crypto lines -- a violation of RFC4568 sections "
            "5.1.2 and 7.1.2");
        return RESULT_KEY_EXCHANGE_FAILURE;
    }

    // The peer's first supported line becomes its profile, and that one alone is compared below.
    // It is copied because the list holds only pointers to profiles read from the description.
    m_remoteSrtpProfile = std::make_shared<zor::sip::SRTPProfile>(*supported.front());
    const zor::sip::SRTPProfile& remoteProfile = *m_remoteSrtpProfile;

    // RFC 4568 5.1.2: an answer names the offered line by suite and tag; an
    // offer is answered with our profile of its first suite we share.
    std::shared_ptr<zor::sip::SRTPProfile> matched;
    // Say we offered suite A with tag 1 and suite B with tag 2. An answer of suite B with tag 2
    // selects the second profile, and suite B with tag 1 selects none. An offer of suite A with
    // tag 5 selects the first, as tags are not compared for offers.
    for (const auto& ours : m_offeredSrtpProfiles) {
        if (ours && zor::base::ascii::EqualsIgnoreCase(ours->suite, remoteProfile.suite) &&
            (remoteIsOffer || ours->tag == remoteProfile.tag)) {
            matched = ours;
            break;
        }
    }
    // The peer has sent usable keys by now, so a mismatch fails under either kind of policy, even
    // where missing keys would have been accepted.
    if (!matched) {
        m_category.Info(
            "Crypto-suites and tags not matched up per RFC 4568 sec 5.1.2.  Rejecting.");
        return RESULT_KEY_EXCHANGE_FAILURE;
    }

    SetTransport(zor::sip::ToString(SecureFormOf(transport)));
    if (remoteProfile.tag == kNoTag) {
        m_category.Info("Crypto-suites and tags has not compatible.  Rejecting.");
        return RESULT_KEY_EXCHANGE_FAILURE;
    }
    // An answer must repeat the tag of the offered line, so our profile takes over the peer's; for
    // a received answer the two are equal already. The profile is shared with
    // m_offeredSrtpProfiles, so the entry there changes too. From here on
    // on_create_encryption_attr writes this profile alone.
    matched->tag = remoteProfile.tag;
    m_selectedSrtpProfile = matched;
    return RESULT_OK;
}

}  // namespace endpoint
