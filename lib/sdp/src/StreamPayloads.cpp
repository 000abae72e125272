// Payload negotiation of a stream: which payloads the peer's description
// activates, the numbers they carry and the order in which they are used.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "zor/base/StringUtils.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/sip/INetworking.h"
#include "zor/sip/INetworkingCore.h"
#include "zor/sip/SdpSession.h"

namespace endpoint {

namespace {

using zor::medialib::PayloadClass;
using zor::sip::SdpBandwidthInfo;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpRtcpFeedbackCapability;
using zor::sip::SdpRtpMapEntry;

// Dynamic payload types run from 96 to 127; renumber_ptypes starts counting here for payloads that
// need a number of their own.
constexpr unsigned int kFirstDynamicPayloadType = 96;
constexpr unsigned int kLastPayloadType = 127;

// Lower priority values are preferred; "none" (-1) ranks after all others.
std::uint32_t RankOf(int priority) {
    // The conversion turns -1 into 4294967295, so priorities 0, 5 and -1 rank in that order
    // without a special case for "none".
    return static_cast<std::uint32_t>(priority);
}

int FormatPosition(const SdpMediaChannel& description, unsigned int payloadType) {
    return static_cast<int>(description.GetFormatPriority(payloadType));
}

bool HasNack(const Payload& payload) {
    return (payload.GetRtcpFeedback() & SdpMediaChannel::SDP_FB_NACK) != 0;
}

// These classes form one group for update_payloads_send_priority_based_on_reliability, which
// trades priorities only inside it.
bool IsH264Class(PayloadClass payloadClass) {
    return payloadClass == PayloadClass::H264 || payloadClass == PayloadClass::H264_SVC ||
           payloadClass == PayloadClass::H264UC;
}

// The rtpmap entries of the description in attribute order, limited to the
// formats its m= line lists: an entry for a format the peer does not list
// offers nothing.
template <class Visit>
void ForEachListedRtpMap(const SdpMediaChannel& description, Visit&& visit) {
    // The visitor returns true to go on and false to stop the walk. With 96 and 97 on the m= line,
    // an rtpmap entry for 98 never reaches the visitor.
    for (const auto& attribute : description.m_Attributes) {
        if (attribute->GetType() != zor::sip::SdpAttribute::RTPMAP) {
            continue;
        }
        auto entry = std::static_pointer_cast<SdpRtpMapEntry>(attribute);
        if (description.LookupFormat(entry->GetPayloadType()) && !visit(entry)) {
            return;
        }
    }
}

// The first listed rtpmap entry the payload takes; null when none.
std::shared_ptr<SdpRtpMapEntry> FindMatchingRtpMap(const SdpMediaChannel& description,
                                                   const Payload& payload) {
    std::shared_ptr<SdpRtpMapEntry> found;
    // Returning false at the first match lets the peer's attribute order decide when several
    // entries would fit.
    ForEachListedRtpMap(description, [&](const std::shared_ptr<SdpRtpMapEntry>& entry) {
        if (payload.Match(description, *entry)) {
            found = entry;
            return false;
        }
        return true;
    });
    return found;
}

// Whether the peer announces NACK for a format that is this payload.
bool PeerNacks(const SdpMediaChannel& description, const Payload& payload) {
    bool nacked = false;
    // Unlike FindMatchingRtpMap, the walk goes on past a matching entry without NACK, because the
    // peer may list the same codec under several numbers and announce NACK for just one of them.
    ForEachListedRtpMap(description, [&](const std::shared_ptr<SdpRtpMapEntry>& entry) {
        const unsigned int number = entry->GetPayloadType();
        // The range check has to come before the narrowing cast: 300 would otherwise become 44 and
        // look up the feedback of a different format.
        if (number <= kLastPayloadType && payload.Match(description, *entry) &&
            description.FindRtcpFeedbackCapability(static_cast<std::uint8_t>(number),
                                                   SdpRtcpFeedbackCapability::NACK) != nullptr) {
            nacked = true;
            return false;
        }
        return true;
    });
    return nacked;
}

// kbit/s of a b= line; TIAS is given in bit/s.
unsigned int KilobitsOf(const SdpBandwidthInfo& bandwidth) {
    // Rounds up, so that 64500 bit/s gives 65 and 64000 gives 64. The sum is done in 64 bits,
    // since adding 999 to a value near the 32-bit limit would wrap.
    if (bandwidth.GetModifier() == SdpBandwidthInfo::TIAS) {
        return static_cast<unsigned int>((std::uint64_t{bandwidth.GetValue()} + 999u) / 1000u);
    }
    return bandwidth.GetValue();
}

// The bandwidth the peer's audio must fit: the description's b= line, else
// the session's; 0 for no limit.
unsigned int ReceiveLimitOf(const zor::sip::SdpSession& remote,
                            const SdpMediaChannel& description) {
    // A media-level line replaces the session's even when it is the larger of the two. A line
    // whose result is 0 reads as no limit, just like a missing one.
    const SdpBandwidthInfo* line =
        description.m_pBandwidth ? description.m_pBandwidth.get() : remote.m_pBandwidth.get();
    return line != nullptr ? KilobitsOf(*line) : 0;
}

}  // namespace

unsigned int Stream::RequestBitrate(unsigned int offered) {
    // A configured bitrate takes the place of the caller's figure, whether that is higher or
    // lower.
    if (GetBitrateType() == CONFIGURED) {
        offered = GetBitrate();
    }
    // One payload sends at a time: each active one is an alternative.
    BitrateAllocator allocator;
    for (const auto& payload : m_sendablePayloads) {
        if (payload->IsActive()) {
            allocator.AddUser(payload.get());
        }
    }
    return allocator.AllocateSharedBitrate(offered);
}

// Scans the active payloads for the lowest rank. The strict comparison keeps the earlier one on a
// tie, and a payload without a priority can still win if no active one has any. The result is null
// when nothing is active.
std::shared_ptr<Payload> Stream::GetHighestPrioritySendableCodecPayload() const {
    std::shared_ptr<Payload> best;
    for (const auto& payload : m_sendablePayloads) {
        if (payload->IsActive() &&
            (!best || RankOf(payload->GetSendPriority()) < RankOf(best->GetSendPriority()))) {
            best = payload;
        }
    }
    return best;
}

std::uint32_t Stream::GetPayloadPriorityOrder() const {
    const std::shared_ptr<zor::sip::INetworking> networking =
        zor::sip::INetworking::getInstancePtr();
    // The core is a plain pointer obtained from the instance, whose shared pointer is held until
    // the return. Without an instance or a core the default order applies.
    const zor::sip::INetworkingCore* core = networking ? networking->GetNetworkingCore() : nullptr;
    if (core != nullptr &&
        zor::base::contains_case_insensitive(core->GetSIPUserAgent(), "tollan")) {
        return Payload::PRIORITY_ORDER_NO_CN_SILK;
    }
    return Payload::PRIORITY_ORDER_DEFAULT;
}

// Returns true once a payload that is not auxiliary has matched; auxiliary ones are activated too
// but do not count. Dynamic matches are also appended to offers, which on_process_codec_list later
// hands to renumber_ptypes.
bool Stream::activate_sendable_payloads(const SdpMediaChannel& description, bool /*remoteIsOffer*/,
                                        OfferPtypeList& offers) {
    bool codecMatched = false;
    for (const auto& payload : m_sendablePayloads) {
        bool matched = false;
        int position = Payload::NO_PRIORITY;
        std::shared_ptr<SdpRtpMapEntry> entry;
        // A static payload is identified by its number alone and needs no rtpmap entry. A dynamic
        // one is found by its mapping and adopts the peer's number: ours at 104 moves to 96 if the
        // peer maps that codec to 96.
        if (payload->IsStaticPayloadType()) {
            matched = description.LookupFormat(payload->GetPayloadType());
            position = FormatPosition(description, payload->GetPayloadType());
        } else if ((entry = FindMatchingRtpMap(description, *payload)) != nullptr) {
            matched = true;
            payload->SetPayloadType(entry->GetPayloadType());
            offers.push_back(OfferPtypeInfo{entry, payload});
            position = FormatPosition(description, entry->GetPayloadType());
        }
        payload->SetActive(matched);
        payload->SetEnabled(matched);
        // Both flags and the priority are written for a payload that no longer matches, so nothing
        // survives from an earlier negotiation.
        if (!matched) {
            payload->SetSendPriority(Payload::NO_PRIORITY);
            continue;
        }
        // Policy 1 follows the order of the peer's m= line; under other values the payload keeps
        // the priority it had.
        if (m_sendOrderPolicy == 1) {
            payload->SetSendPriority(position);
        }
        if (!payload->IsAuxiliary()) {
            codecMatched = true;
        }
        // A missing or unreadable fmtp is only logged; the payload stays active. The entry is null
        // here for static payloads.
        switch (payload->FillParameters(description, entry.get(), true)) {
            case Payload::FILL_FMTP_UNPARSABLE:
                m_category.Notice("fmtp for '%s' is incorrect, assuming default parameters",
                                  payload->get_encoding_name().c_str());
                break;
            case Payload::FILL_NO_FMTP:
                m_category.Notice("fmtp for '%s' is absent, assuming default parameters",
                                  payload->get_encoding_name().c_str());
                break;
            default:
                break;
        }
    }
    // Has to follow the loop, because it redistributes the priorities that the loop has just set.
    if (codecMatched) {
        update_payloads_send_priority_based_on_reliability(description, m_sendablePayloads);
    }
    return codecMatched;
}

int Stream::on_process_codec_list(const zor::sip::SdpSession& remote,
                                  const SdpMediaChannel& description, Session& /*session*/,
                                  bool remoteIsOffer) {
    OfferPtypeList offers;
    const bool sendCodec = activate_sendable_payloads(description, remoteIsOffer, offers);
    // Lacking a common codec is an error only if the stream has sendable payloads and is sending
    // or receiving. An idle stream passes with its payloads switched off.
    if (!sendCodec && !m_sendablePayloads.empty() &&
        (IsActuallySending() || IsActuallyReceiving())) {
        m_category.Notice("No common payload types, rejecting");
        return RESULT_UNABLE_TO_MATCH_CHANNELS;
    }
    // An answer: we keep receiving on the numbers we offered.
    if (!remoteIsOffer) {
        return RESULT_OK;
    }

    const unsigned int limit = ReceiveLimitOf(remote, description);
    bool receiveCodec = false;
    for (const auto& payload : m_receivablePayloads) {
        bool matched = false;
        int position = Payload::NO_PRIORITY;
        if (payload->IsStaticPayloadType()) {
            matched = description.LookupFormat(payload->GetPayloadType());
            position = FormatPosition(description, payload->GetPayloadType());
        } else if (auto entry = FindMatchingRtpMap(description, *payload)) {
            matched = true;
            payload->SetPayloadType(entry->GetPayloadType());
            payload->FillParameters(description, entry.get(), false);
            position = FormatPosition(description, entry->GetPayloadType());
        }
        // With a limit set, an audio payload whose receive priority at that bandwidth is "none" is
        // dropped although the peer lists it. A limit of 0 skips the test.
        if (matched && limit != 0 && payload->GetMediaType() == MediaConstants::AUDIO &&
            payload->GetReceivePriority(limit) == Payload::NO_PRIORITY) {
            matched = false;
        }
        payload->SetActive(matched);
        if (!matched) {
            continue;
        }
        // The position goes into the send priority of receivable payloads as well, since that is
        // the value the reliability step below reads and redistributes.
        if (m_receiveOrderPolicy == 1) {
            payload->SetSendPriority(position);
        }
        if (!payload->IsAuxiliary()) {
            receiveCodec = true;
        }
    }
    if (!m_receivablePayloads.empty() && !receiveCodec &&
        (IsActuallySending() || IsActuallyReceiving())) {
        m_category.Notice("No common payload types, rejecting");
        return RESULT_UNABLE_TO_MATCH_CHANNELS;
    }
    update_payloads_send_priority_based_on_reliability(description, m_receivablePayloads);
    // Runs last because it may replace numbers assigned in the loop above. It is reached only for
    // an offer, so the numbers of our own offer survive the peer's answer.
    renumber_ptypes(offers, m_receivablePayloads);
    return RESULT_OK;
}

// Hands the priorities already held by the active H.264 payloads out again among them, those with
// NACK on both sides first. Say A without NACK has 1, another codec 2 and B with NACK 4: B gets 1,
// A gets 4, and the other codec keeps 2.
void Stream::update_payloads_send_priority_based_on_reliability(const SdpMediaChannel& description,
                                                                const PayloadList& payloads) {
    struct Scored {
        std::shared_ptr<Payload> payload;
        int score;
    };
    std::vector<Scored> h264;
    std::vector<int> priorities;
    h264.reserve(payloads.size());
    priorities.reserve(payloads.size());
    for (const auto& payload : payloads) {
        if (payload->IsActive() && IsH264Class(payload->GetPayloadClass())) {
            h264.push_back(Scored{payload, 0});
            priorities.push_back(payload->GetSendPriority());
        }
    }
    if (h264.size() < 2) {
        return;
    }
    for (auto& scored : h264) {
        // Both ends must support NACK; our own flag or the peer's line alone leaves the score at
        // 0.
        if (HasNack(*scored.payload) && PeerNacks(description, *scored.payload)) {
            scored.score = 2;
        }
    }
    std::sort(priorities.begin(), priorities.end(),
              [](int a, int b) { return RankOf(a) < RankOf(b); });
    // Equal scores keep their former priority order. The old priorities are read here, so the sort
    // must be finished before the loop below overwrites them.
    std::stable_sort(h264.begin(), h264.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        return RankOf(a.payload->GetSendPriority()) < RankOf(b.payload->GetSendPriority());
    });
    for (std::size_t i = 0; i < h264.size(); ++i) {
        h264[i].payload->SetSendPriority(priorities[i]);
    }
}

// Numbers from the peer's offer are assigned first, and dynamic payloads left over take free ones
// from 96 up. If two payloads match an offer of 96, the first gets 96 and the second 97. A further
// offer of 97 then finds its number taken and gets 98.
void Stream::renumber_ptypes(const OfferPtypeList& offers, const PayloadList& payloads) {
    std::vector<unsigned int> assigned;  // sorted
    auto isAssigned = [&assigned](unsigned int number) {
        return std::binary_search(assigned.begin(), assigned.end(), number);
    };
    unsigned int counter = kFirstDynamicPayloadType;
    auto nextFree = [&]() {
        // The counter only moves forward, so a number it has returned is not returned again, even
        // though the last loop does not record its numbers in assigned.
        while (isAssigned(counter)) {
            ++counter;
        }
        return counter++;
    };

    std::vector<bool> matched(payloads.size(), false);
    for (const auto& offer : offers) {
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            if (!payloads[i]->Match(*offer.payload)) {
                continue;
            }
            matched[i] = true;
            unsigned int number = offer.GetPayloadType();
            if (isAssigned(number)) {
                number = nextFree();
            }
            payloads[i]->SetPayloadType(number);
            // Inserting at the upper bound keeps the vector sorted, as binary_search requires.
            assigned.insert(std::upper_bound(assigned.begin(), assigned.end(), number), number);
        }
    }
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        if (!matched[i] && !payloads[i]->IsStaticPayloadType()) {
            payloads[i]->SetPayloadType(nextFree());
        }
    }
}

// Reorders the list itself and leaves the priorities untouched. The key puts NACK before rank, so
// (0, 5) comes ahead of (1, 0), and equal keys keep their order. The bandwidth matters only when
// receive priorities are used.
void Stream::sort_payloads_based_on_reliability(PayloadList& payloads, unsigned int kbps,
                                                bool useReceivePriority) {
    if (payloads.size() < 2) {
        return;
    }
    auto keyOf = [&](const std::shared_ptr<Payload>& payload) {
        const int priority =
            useReceivePriority ? payload->GetReceivePriority(kbps) : payload->GetSendPriority();
        return std::make_pair(HasNack(*payload) ? 0 : 1, RankOf(priority));
    };
    std::stable_sort(payloads.begin(), payloads.end(),
                     [&](const std::shared_ptr<Payload>& a, const std::shared_ptr<Payload>& b) {
                         return keyOf(a) < keyOf(b);
                     });
}

}  // namespace endpoint
