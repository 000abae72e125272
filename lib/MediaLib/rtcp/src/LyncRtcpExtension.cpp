/*
 * Reads and writes the typed, length-prefixed extensions that follow an RTCP report. The parser
 * singleton makes a list, and the list walks the buffer, looks up each type in a registry of
 * prototypes, creates a fresh object from the match and lets it parse its own part. Writing goes
 * the other way: the list calls Fill on its extensions one after another, and the base class
 * writes the 4-octet header before the body. Body parsers return 0 for failure, which the base
 * class passes on.
 */
#include "zor/medialib/LyncRtcpExtension.h"

#include "zor/log/Category.h"
#include "zor/medialib/ByteOrder.h"

#include <cstring>
#include <map>

namespace zor::medialib {

namespace {

using Registry = std::map<std::uint32_t, std::shared_ptr<LyncRtcpExtensionBase>>;

// Type() is read before emplace runs, and std::move is only a cast until then, so the pointer is
// still set when the key is computed.
void Register(Registry& registry, std::shared_ptr<LyncRtcpExtensionBase> prototype) {
    registry.emplace(prototype->Type(), std::move(prototype));  // the first of a type stays
}

// Built once, before the first parse, and never changed: read without locks.
const Registry& GetRegistry() {
    // A function-local static is initialized once even when several threads arrive together. The
    // objects in it are prototypes: the list uses them through Create() and does not parse into
    // them.
    static const Registry registry = [] {
        Registry r;
        Register(r, std::make_shared<LyncRtcpExtensionEstimatedBandwidth>());
        Register(r, std::make_shared<LyncRtcpExtensionPacketLossNotification>());
        Register(r, std::make_shared<LyncRtcpExtensionVideoPreference>());
        Register(r, std::make_shared<LyncRtcpExtensionPadding>());
        Register(r, std::make_shared<LyncRtcpExtensionPacketTrainPacket>());
        Register(r, std::make_shared<LyncRtcpExtensionPeerInfoExchange>());
        Register(r, std::make_shared<LyncRtcpExtensionPolicyServerBandwidth>());
        Register(r, std::make_shared<LyncRtcpExtensionTURNServerBandwidth>());
        Register(r, std::make_shared<LyncRtcpExtensionReceiverSideBandwidthLimit>());
        Register(r, std::make_shared<LyncRtcpNetworkCongestionNotification>());
        Register(r, std::make_shared<LyncRtcpExtensionAudioHealerMetrics>());
        return r;
    }();
    return registry;
}

// Filled at load so that no call has to build it.
[[maybe_unused]] const bool kRegistryBuilt = (GetRegistry(), true);

}  // namespace

// --- one extension ---

std::uint32_t LyncRtcpExtensionBase::Parse(const std::uint8_t* data, unsigned octets) {
    // Four octets are taken by the header, so at least one must remain for a body.
    if (octets < 5) {
        return 0;
    }
    const std::uint32_t type = read16(data);
    // The length field counts the header as well: a length of 12 leaves an 8-octet body. It may be
    // smaller than octets, in which case the rest is left alone.
    const unsigned length = read16(data + 2);
    if (type != Type() || length < 4 || length > octets) {
        return 0;
    }
    // Zero is reserved for failure, so a body parser that consumed nothing makes the whole
    // extension fail; otherwise the header is added to the count.
    const std::uint32_t used = ParseBody(data + 4, length - 4);
    return used == 0 ? 0 : used + 4;
}

// No buffer size is passed in, so the caller must provide room for the header and the body. The
// returned count is what the list uses to place the next extension.
std::uint32_t LyncRtcpExtensionBase::Fill(std::uint8_t* out) const {
    write16(out, static_cast<std::uint16_t>(Type()));
    write16(out + 2, static_cast<std::uint16_t>(Length()));
    return 4 + FillBody(out + 4);
}

std::uint32_t LyncRtcpExtensionEstimatedBandwidth::FillBody(std::uint8_t* out) const {
    write32(out, ssrc);
    write32(out + 4, static_cast<std::uint32_t>(bandwidth));
    // The level sits in the upper four bits, so 5 is written as 0x50 and ParseBody shifts it back
    // to 5. Only values 0 to 15 survive the trip.
    out[8] = static_cast<std::uint8_t>(confidence_level << 4);
    out[9] = out[10] = out[11] = 0;
    return 12;
}

std::uint32_t LyncRtcpExtensionEstimatedBandwidth::ParseBody(const std::uint8_t* data,
                                                             unsigned octets) {
    // The ssrc and the bandwidth are required. With a body shorter than 12 octets confidence_level
    // keeps the value it had before the call.
    if (octets < 8) {
        return 0;
    }
    ssrc = read32(data);
    bandwidth = static_cast<std::int32_t>(read32(data + 4));
    // An 8-octet body (no confidence word) is accepted too.
    if (octets >= 12) {
        confidence_level = static_cast<std::uint8_t>(data[8] >> 4);
    }
    // The full body size is reported, so octets after the known fields are accepted and skipped.
    return octets;
}

std::uint32_t LyncRtcpExtensionPacketLossNotification::FillBody(std::uint8_t* out) const {
    // The first two octets are filler: written as zero here and ignored by ParseBody, which reads
    // the sequence number from offset 2.
    write16(out, 0);
    write16(out + 2, sequence_number);
    return 4;
}

std::uint32_t LyncRtcpExtensionPacketLossNotification::ParseBody(const std::uint8_t* data,
                                                                 unsigned octets) {
    if (octets < 4) {
        return 0;
    }
    sequence_number = read16(data + 2);
    return octets;
}

std::uint32_t LyncRtcpExtensionVideoPreference::FillBody(std::uint8_t* out) const {
    // Offsets 0 to 3 and 14 to 15 are written as zero and not looked at when parsing. The fields
    // between them must keep the same offsets in both methods.
    write32(out, 0);
    write16(out + 4, frame_width);
    write16(out + 6, frame_height);
    write32(out + 8, bitrate);
    write16(out + 12, frame_rate);
    write16(out + 14, 0);
    return 16;
}

std::uint32_t LyncRtcpExtensionVideoPreference::ParseBody(const std::uint8_t* data,
                                                          unsigned octets) {
    if (octets < 16) {
        return 0;
    }
    frame_width = read16(data + 4);
    frame_height = read16(data + 6);
    bitrate = read32(data + 8);
    frame_rate = read16(data + 12);
    return octets;
}

std::uint32_t LyncRtcpExtensionPadding::FillBody(std::uint8_t* out) const {
    // word_count counts 32-bit words, so 3 produces 12 zero octets.
    const std::uint32_t n = 4 * std::uint32_t{word_count};
    std::memset(out, 0, n);
    return n;
}

std::uint32_t LyncRtcpExtensionPadding::ParseBody(const std::uint8_t* data, unsigned octets) {
    // The content is not examined, only measured. A body of 10 octets gives a word_count of 2, as
    // the division drops the remainder, yet all 10 count as consumed.
    word_count = static_cast<std::uint16_t>(octets / 4);
    return octets;
}

std::uint32_t LyncRtcpExtensionBandwidth::FillBody(std::uint8_t* out) const {
    // The bandwidth is the second word; the first is written as zero and skipped by ParseBody.
    write32(out, 0);
    write32(out + 4, bandwidth);
    return 8;
}

std::uint32_t LyncRtcpExtensionBandwidth::ParseBody(const std::uint8_t* data, unsigned octets) {
    if (octets < 8) {
        return 0;
    }
    bandwidth = read32(data + 4);
    return octets;
}

// Values outside the three named states give "Unknown", so the result can be printed without a
// null check.
const char* LyncRtcpExtensionAudioHealerMetrics::toString(QualityState state) {
    switch (state) {
        case Good:
            return "Good";
        case Poor:
            return "Poor";
        case Bad:
            return "Bad";
        default:
            return "Unknown";
    }
}

std::uint32_t LyncRtcpExtensionAudioHealerMetrics::FillBody(std::uint8_t* out) const {
    // The fixed offsets from 20 on assume that metrics holds five words, the last of them at
    // offset 16. A change of the array size has to move those offsets and the size checks in both
    // methods.
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        write32(out + 4 * i, metrics[i]);
    }
    write16(out + 20, 0);
    out[22] = quality_state;
    out[23] = fec_distance_request;
    return 24;
}

std::uint32_t LyncRtcpExtensionAudioHealerMetrics::ParseBody(const std::uint8_t* data,
                                                             unsigned octets) {
    if (octets < 24) {
        return 0;
    }
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        metrics[i] = read32(data + 4 * i);
    }
    quality_state = data[22];
    fec_distance_request = data[23];
    // Returns the fixed size even when the body is longer. That does not disturb the list, which
    // advances by the length in the header and not by this count.
    return 24;
}

std::uint32_t LyncRtcpExtensionPacketTrainPacket::FillBody(std::uint8_t* out) const {
    write32(out, ssrc);
    // The top bit marks the last packet of a train and the low seven bits carry the index: index 5
    // in the last packet gives 0x85.
    out[4] = static_cast<std::uint8_t>((last_packet ? 0x80 : 0) | (packet_index & 0x7F));
    out[5] = train_length;
    write16(out + 6, cumulative_octets);
    return 8;
}

std::uint32_t LyncRtcpExtensionPacketTrainPacket::ParseBody(const std::uint8_t* data,
                                                            unsigned octets) {
    if (octets < 8) {
        return 0;
    }
    ssrc = read32(data);
    last_packet = (data[4] & 0x80) != 0;
    packet_index = data[4] & 0x7F;
    train_length = data[5] & 0x7F;
    cumulative_octets = read16(data + 6);
    return 8;
}

std::uint32_t LyncRtcpExtensionPeerInfoExchange::FillBody(std::uint8_t* out) const {
    // The first and fourth words are carried as read, so an extension that was parsed can be
    // written back with the same values.
    write32(out, first_word);
    write32(out + 4, inbound_bandwidth);
    write32(out + 8, outbound_bandwidth);
    write32(out + 12, fourth_word);
    return 16;
}

std::uint32_t LyncRtcpExtensionPeerInfoExchange::ParseBody(const std::uint8_t* data,
                                                           unsigned octets) {
    if (octets < 16) {
        return 0;
    }
    first_word = read32(data);
    inbound_bandwidth = read32(data + 4);
    outbound_bandwidth = read32(data + 8);
    fourth_word = read32(data + 12);
    return 16;
}

std::uint32_t LyncRtcpNetworkCongestionNotification::FillBody(std::uint8_t* out) const {
    write32(out, first_word);
    write32(out + 4, second_word);
    out[8] = value;
    out[9] = out[10] = out[11] = 0;
    return 12;
}

std::uint32_t LyncRtcpNetworkCongestionNotification::ParseBody(const std::uint8_t* data,
                                                               unsigned octets) {
    // Octets 9 to 11 must be present but their content is ignored; FillBody writes them as zero.
    if (octets < 12) {
        return 0;
    }
    first_word = read32(data);
    second_word = read32(data + 4);
    value = data[8];
    return octets;
}

// --- the list ---

LyncRtcpExtensionList::LyncRtcpExtensionList()
    : m_category(zor::log::Category::GetInstance("medialib.lync-rtcp")) {}

std::uint32_t LyncRtcpExtensionList::Length() const {
    std::uint32_t n = 0;
    for (const auto& e : extensions) {
        n += e->Length();
    }
    return n;
}

// The buffer needs at least Length() octets, since nothing here checks the space. Every extension
// starts where the previous one ended.
std::uint32_t LyncRtcpExtensionList::Fill(std::uint8_t* out) const {
    std::uint32_t n = 0;
    for (const auto& e : extensions) {
        n += e->Fill(out + n);
    }
    return n;
}

// Returns how many octets were walked over, not how many extensions were kept. Unknown or
// malformed extensions count too, so the result can be above zero while nothing was added.
std::uint32_t LyncRtcpExtensionList::Parse(const std::uint8_t* data, unsigned octets) {
    if (octets < 5) {
        return 0;
    }
    const Registry& registry = GetRegistry();
    unsigned at = 0;
    // At least 5 octets are left on every turn, so the header is inside.
    while (octets - at > 4) {
        const unsigned type = read16(data + at);
        const unsigned length = read16(data + at + 2);
        // A zero length would keep the loop at the same place forever, and one that is too large
        // would read past the end. With 24 octets, a first length of 12 and a second of 16, the
        // walk stops at the second and returns 12. As at never passes octets, the subtraction
        // cannot wrap.
        if (length == 0 || length > octets - at) {
            m_category.Warn(
                "Invalid length for MS-RTP RTCP profile specific extension type=%u length=%u, "
                "ignoring",
                type, length);
            break;
        }
        const auto known = registry.find(type);
        if (known != registry.end()) {
            // A new object per extension, because the registry entry is shared by every parse and
            // must stay unchanged.
            std::shared_ptr<LyncRtcpExtensionBase> extension = known->second->Create();
            if (extension->Parse(data + at, length) != 0) {
                extensions.push_back(std::move(extension));
            } else {
                m_category.Warn(
                    "Invalid data for MS-RTP RTCP profile specific extension type=%u length=%u",
                    type, length);
            }
        } else {
            m_category.Warn("Unknown MS-RTP RTCP profile specific extension, type=%u", type);
        }
        // Advancing by the header's length, whatever became of the extension, lets the walk go on
        // to the next one after an unknown type or invalid data.
        at += length;
    }
    return at;
}

// --- the parser ---

LyncRtcpExtensionParser::LyncRtcpExtensionParser()
    : m_category(zor::log::Category::GetInstance("medialib.lync-rtcp")) {}

const LyncRtcpExtensionParser& LyncRtcpExtensionParser::GetInstance() {
    // Never destroyed: RTCP parsers may still point at it during exit.
    static const LyncRtcpExtensionParser* const instance = new LyncRtcpExtensionParser();
    return *instance;
}

std::shared_ptr<RtcpProfileSpecificExtension> LyncRtcpExtensionParser::Parse(
    const std::uint8_t* data, unsigned octets) const {
    // A null result means that nothing could be walked over. A non-null list may still be empty,
    // for example when the buffer held just unknown types.
    if (octets == 0) {
        return {};
    }
    auto list = std::make_shared<LyncRtcpExtensionList>(m_category);
    if (list->Parse(data, octets) == 0) {
        return {};
    }
    return list;
}

}  // namespace zor::medialib
