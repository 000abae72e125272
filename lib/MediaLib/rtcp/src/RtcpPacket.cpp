#include "zor/medialib/RtcpPacket.h"

#include "zor/medialib/ByteOrder.h"
#include "zor/medialib/TransmissionStats.h"

#include <algorithm>
#include <cstring>

namespace zor::medialib {

namespace {

void WriteLittle64(std::uint8_t* out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

std::uint64_t ReadLittle64(const std::uint8_t* in) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | in[i];
    }
    return v;
}

constexpr std::uint32_t kAfbVideoSourceRequest = 1;
constexpr std::uint32_t kAfbDominantSpeakerHistory = 3;
constexpr unsigned kVsrHeader = 32;

}  // namespace

// --- ControlPacket ---

const char* ControlPacket::TypeStr(std::uint32_t type) {
    switch (type) {
        case FIR:
            return "FIR";
        case NACK:
            return "NACK";
        case SR:
            return "SR";
        case RR:
            return "RR";
        case SDES:
            return "SDES";
        case BYE:
            return "BYE";
        case APP:
            return "APP";
        case RTPFB:
            return "RTPFB";
        case PSFB:
            return "PSFB";
        case XR:
            return "XR";
        default:
            return "Unknown";
    }
}

void ControlPacket::FillHeader(std::uint8_t* out, unsigned count, bool padding,
                               unsigned octets) const {
    out[0] = static_cast<std::uint8_t>(0x80 | (padding ? 0x20 : 0) | (count & 0x1F));
    out[1] = static_cast<std::uint8_t>(packet_type);
    write16(out + 2, static_cast<std::uint16_t>(octets / 4 - 1));
}

// --- report parts ---

std::uint32_t SenderInfo::Fill(std::uint8_t* out) const {
    write32(out, ssrc);
    write32(out + 4, ntp.seconds);
    write32(out + 8, ntp.fraction);
    write32(out + 12, rtp_timestamp);
    write32(out + 16, packet_count);
    write32(out + 20, octet_count);
    return 24;
}

std::uint32_t ReceiverInfo::Fill(std::uint8_t* out) const {
    write32(out, ssrc);
    out[4] = static_cast<std::uint8_t>(fraction_lost);
    write24(out + 5, cumulative_lost);
    write32(out + 8, extended_highest_sequence);
    write32(out + 12, jitter);
    write32(out + 16, last_sr);
    write32(out + 20, delay_since_last_sr);
    return 24;
}

ReceiversPacket::~ReceiversPacket() {
    for (ReceiverInfo* r = m_first; r != nullptr;) {
        ReceiverInfo* following = r->next;
        delete r;
        r = following;
    }
}

bool ReceiversPacket::AddReceiver(ReceiverInfo* block) {
    std::unique_ptr<ReceiverInfo> owned(block);
    if (!owned || report_count >= kMaxReportBlocks) {
        return false;
    }
    owned->next = nullptr;
    ReceiverInfo* raw = owned.release();
    if (m_last != nullptr) {
        m_last->next = raw;
    } else {
        m_first = raw;
    }
    m_last = raw;
    ++report_count;
    return true;
}

std::uint32_t ReceiversPacket::FillReceivers(std::uint8_t* out) const {
    std::uint32_t written = 0;
    for (const ReceiverInfo* r = m_first; r != nullptr; r = r->next) {
        written += r->Fill(out + written);
    }
    return written;
}

void SRPacket::SetSender(const TransmissionStats& stats) {
    sender_info = std::make_unique<SenderInfo>(stats.ssrc, stats.ntp_timestamp, stats.rtp_timestamp,
                                               stats.packet_count, stats.octet_count);
}

void SRPacket::FillTransmissionStats(TransmissionStats* out) const {
    if (out == nullptr || !sender_info) {
        return;
    }
    out->ssrc = sender_info->ssrc;
    out->ntp_timestamp = sender_info->ntp;
    out->rtp_timestamp = sender_info->rtp_timestamp;
    out->packet_count = sender_info->packet_count;
    out->octet_count = sender_info->octet_count;
}

std::uint32_t SRPacket::Length() const {
    return 28 + 24 * report_count + ExtensionLength();
}

std::uint32_t SRPacket::Fill(std::uint8_t* out) const {
    std::uint32_t n = 4;
    if (sender_info) {
        n += sender_info->Fill(out + n);
    } else {
        std::memset(out + n, 0, 24);
        n += 24;
    }
    n += FillReceivers(out + n);
    n += FillExtension(out + n);
    FillHeader(out, report_count, false, n);
    return n;
}

std::uint32_t RRPacket::Length() const {
    return 8 + 24 * report_count + ExtensionLength();
}

std::uint32_t RRPacket::Fill(std::uint8_t* out) const {
    write32(out + 4, sender_ssrc);
    std::uint32_t n = 8;
    n += FillReceivers(out + n);
    n += FillExtension(out + n);
    FillHeader(out, report_count, false, n);
    return n;
}

// --- SDES ---

std::uint32_t SDESPacket::Item::Length() const {
    if (type == PRIV) {
        return static_cast<std::uint32_t>(3 + prefix.size() + text.size());
    }
    return static_cast<std::uint32_t>(2 + text.size());
}

std::uint32_t SDESPacket::Item::Fill(std::uint8_t* out) const {
    out[0] = type;
    out[1] = static_cast<std::uint8_t>(Length() - 2);
    std::uint32_t n = 2;
    if (type == PRIV) {
        out[n++] = static_cast<std::uint8_t>(prefix.size());
        std::memcpy(out + n, prefix.data(), prefix.size());
        n += static_cast<std::uint32_t>(prefix.size());
    }
    std::memcpy(out + n, text.data(), text.size());
    return n + static_cast<std::uint32_t>(text.size());
}

std::uint32_t SDESPacket::Chunk::Length() const {
    std::uint32_t n = 4;
    for (const Item& item : items) {
        n += item.Length();
    }
    // The null octets: at least one, up to the next 32-bit boundary.
    return (n / 4 + 1) * 4;
}

std::uint32_t SDESPacket::Chunk::Fill(std::uint8_t* out) const {
    write32(out, ssrc);
    std::uint32_t n = 4;
    for (const Item& item : items) {
        n += item.Fill(out + n);
    }
    const std::uint32_t end = (n / 4 + 1) * 4;
    std::memset(out + n, 0, end - n);
    return end;
}

std::uint32_t SDESPacket::Length() const {
    std::uint32_t n = 4;
    for (const Chunk& chunk : chunks) {
        n += chunk.Length();
    }
    return n;
}

std::uint32_t SDESPacket::Fill(std::uint8_t* out) const {
    std::uint32_t n = 4;
    for (const Chunk& chunk : chunks) {
        n += chunk.Fill(out + n);
    }
    FillHeader(out, static_cast<unsigned>(chunks.size()), false, n);
    return n;
}

// --- APP, RFC 2032 FIR and NACK ---

ApplicationDefinedPacket::ApplicationDefinedPacket(unsigned ssrc, const std::uint8_t* name)
    : ControlPacket(APP), ssrc(ssrc) {
    if (name != nullptr) {
        std::memcpy(this->name.octets, name, 4);
    }
}

void ApplicationDefinedPacket::SetData(const std::vector<std::uint8_t>& value) {
    if (&value != &data) {
        data = value;
    }
}

void ApplicationDefinedPacket::SetData(const std::uint8_t* value, unsigned octets) {
    data.assign(value, value + octets);
}

std::uint32_t ApplicationDefinedPacket::Length() const {
    return static_cast<std::uint32_t>(12 + data.size());
}

std::uint32_t ApplicationDefinedPacket::Fill(std::uint8_t* out) const {
    const std::uint32_t n = Length();
    FillHeader(out, 0, false, n);
    write32(out + 4, ssrc);
    std::memcpy(out + 8, name.octets, 4);
    if (!data.empty()) {
        std::memcpy(out + 12, data.data(), data.size());
    }
    return n;
}

std::uint32_t FIRPacket::Fill(std::uint8_t* out) const {
    FillHeader(out, 0, false, 8);
    write32(out + 4, ssrc);
    return 8;
}

std::uint32_t NACKPacket::Fill(std::uint8_t* out) const {
    FillHeader(out, 0, false, 12);
    write32(out + 4, ssrc);
    write16(out + 8, first_sequence);
    write16(out + 10, mask);
    return 12;
}

// --- feedback ---

std::uint32_t AvpfPacket::Length() const {
    return fmt == 1 ? 12 : 20;
}

std::uint32_t AvpfPacket::Fill(std::uint8_t* out) const {
    FillHeader(out, fmt, false, Length());
    write32(out + 4, sender_ssrc);
    if (fmt == 1) {
        write32(out + 8, second_ssrc);
        return 12;
    }
    if (fmt == 3 || fmt == 4) {
        write32(out + 8, 0);
        write32(out + 12, second_ssrc);
        write32(out + 16, fci_word);
        return 20;
    }
    write32(out + 8, second_ssrc);
    write32(out + 12, fci_word);
    return 16;
}

GenericNACKPacket::GenericNACKPacket(unsigned senderSsrc, unsigned mediaSsrc)
    : AvpfPacket(RTPFB, senderSsrc, mediaSsrc, 0) {
    fmt = 1;
}

GenericNACKPacket::GenericNACKPacket(const std::uint8_t* data, unsigned octets)
    : AvpfPacket(RTPFB, 0, 0, 0) {
    fmt = 1;
    if (octets < 12) {
        return;
    }
    sender_ssrc = read32(data + 4);
    second_ssrc = read32(data + 8);
    for (unsigned at = 12; at + 4 <= octets; at += 4) {
        const std::uint16_t pid = read16(data + at);
        const std::uint16_t blp = read16(data + at + 2);
        lost_packets.push_back(pid);
        for (unsigned i = 0; i < 16; ++i) {
            if ((blp >> i) & 1) {
                lost_packets.push_back(static_cast<std::uint16_t>(pid + 1 + i));
            }
        }
    }
}

void GenericNACKPacket::SetLostPackets(const std::vector<std::uint16_t>& lost) {
    fci_entries.clear();
    if (lost.empty()) {
        return;
    }
    std::uint16_t pid = lost.front();
    std::uint16_t blp = 0;
    for (std::size_t i = 1; i < lost.size(); ++i) {
        const std::uint16_t n = lost[i];
        if (n == pid) {
            continue;
        }
        const std::uint16_t d = static_cast<std::uint16_t>(n - pid);
        if (d >= 1 && d <= 16) {
            blp = static_cast<std::uint16_t>(blp | (1u << (d - 1)));
        } else {
            fci_entries.push_back((std::uint32_t{pid} << 16) | blp);
            pid = n;
            blp = 0;
        }
    }
    fci_entries.push_back((std::uint32_t{pid} << 16) | blp);
}

std::uint32_t GenericNACKPacket::Length() const {
    return static_cast<std::uint32_t>(12 + 4 * fci_entries.size());
}

std::uint32_t GenericNACKPacket::Fill(std::uint8_t* out) const {
    const std::uint32_t n = Length();
    FillHeader(out, 1, false, n);
    write32(out + 4, sender_ssrc);
    write32(out + 8, second_ssrc);
    std::uint32_t at = 12;
    for (std::uint32_t entry : fci_entries) {
        write32(out + at, entry);
        at += 4;
    }
    return n;
}

REMBPacket::REMBPacket(const std::uint8_t* data, unsigned octets) : AvpfPacket(PSFB, 0, 0, 0) {
    fmt = 15;
    if (octets < 20) {
        return;
    }
    sender_ssrc = read32(data + 4);
    second_ssrc = read32(data + 8);
    const unsigned count = data[16];
    const unsigned exponent = data[17] >> 2;
    const std::uint32_t mantissa = read24(data + 17) & 0x3FFFF;
    // 32 bits hold the value; larger requests saturate rather than wrap.
    const std::uint64_t value =
        exponent >= 32 ? ~std::uint64_t{0} : std::uint64_t{mantissa} << exponent;
    bitrate = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
    for (unsigned i = 0; i < count && 20 + 4 * (i + 1) <= octets; ++i) {
        ssrcs.push_back(read32(data + 20 + 4 * i));
    }
}

std::uint32_t REMBPacket::Length() const {
    return static_cast<std::uint32_t>(20 + 4 * ssrcs.size());
}

MSPLIPacket::MSPLIPacket(unsigned senderSsrc, unsigned mediaSsrc, std::uint16_t requestId,
                         std::uint64_t sfr)
    : AvpfPacket(PSFB, senderSsrc, mediaSsrc, 0), request_id(requestId), sfr(sfr) {
    fmt = 1;
}

MSPLIPacket::MSPLIPacket(const std::uint8_t* data, unsigned octets) : AvpfPacket(PSFB, 0, 0, 0) {
    fmt = 1;
    if (octets < 24) {
        return;
    }
    sender_ssrc = read32(data + 4);
    second_ssrc = read32(data + 8);
    request_id = read16(data + 12);
    sfr = ReadLittle64(data + 16);
    if (octets >= 32) {
        extra_fci_data = ReadLittle64(data + 24);
    }
}

std::uint32_t MSPLIPacket::Length() const {
    return extra_fci_data ? 32 : 24;
}

std::uint32_t MSPLIPacket::Fill(std::uint8_t* out) const {
    FillHeader(out, 1, false, 24);
    write32(out + 4, sender_ssrc);
    write32(out + 8, second_ssrc);
    write16(out + 12, request_id);
    write16(out + 14, 0);
    WriteLittle64(out + 16, sfr);
    return 24;
}

MSVSRPacket::MSVSRPacket(unsigned senderSsrc, unsigned mediaSsrc, std::uint16_t requestId,
                         bool keyframe)
    : AvpfPacket(PSFB, senderSsrc, mediaSsrc, (kAfbVideoSourceRequest << 16) | 20),
      request_id(requestId),
      keyframe(keyframe) {
    fmt = 15;
}

namespace {

void ReadEntry(const std::uint8_t* p, MSVideoSourceRequest::Entry& e) {
    e.payload_type = p[0];
    e.ucconfig_mode = p[1];
    e.flags = p[2];
    e.aspect_ratio_bitmask = p[3];
    e.max_width = read16(p + 4);
    e.max_height = read16(p + 6);
    e.min_bitrate = read32(p + 8);
    e.reserved = read32(p + 12);
    e.bitrate_per_level = read32(p + 16);
    for (std::size_t i = 0; i < e.bitrate_histogram.size(); ++i) {
        e.bitrate_histogram[i] = read16(p + 20 + 2 * i);
    }
    e.framerate_bitmask = read32(p + 40);
    e.must_instances = read16(p + 44);
    e.may_instances = read16(p + 46);
    for (std::size_t i = 0; i < e.quality_report_histogram.size(); ++i) {
        e.quality_report_histogram[i] = read16(p + 48 + 2 * i);
    }
    e.max_number_of_pixels = read32(p + 64);
}

void WriteEntry(std::uint8_t* p, const MSVideoSourceRequest::Entry& e) {
    p[0] = e.payload_type;
    p[1] = e.ucconfig_mode;
    p[2] = e.flags;
    p[3] = e.aspect_ratio_bitmask;
    write16(p + 4, e.max_width);
    write16(p + 6, e.max_height);
    write32(p + 8, e.min_bitrate);
    write32(p + 12, e.reserved);
    write32(p + 16, e.bitrate_per_level);
    for (std::size_t i = 0; i < e.bitrate_histogram.size(); ++i) {
        write16(p + 20 + 2 * i, e.bitrate_histogram[i]);
    }
    write32(p + 40, e.framerate_bitmask);
    write16(p + 44, e.must_instances);
    write16(p + 46, e.may_instances);
    for (std::size_t i = 0; i < e.quality_report_histogram.size(); ++i) {
        write16(p + 48 + 2 * i, e.quality_report_histogram[i]);
    }
    write32(p + 64, e.max_number_of_pixels);
}

}  // namespace

MSVSRPacket::MSVSRPacket(const std::uint8_t* data, unsigned octets) : AvpfPacket(PSFB, 0, 0, 0) {
    fmt = 15;
    if (octets < kVsrHeader) {
        return;
    }
    sender_ssrc = read32(data + 4);
    second_ssrc = read32(data + 8);
    requested_msi = read32(data + 16);
    request_id = read16(data + 20);
    keyframe = (data[25] & 0x80) != 0;
    const unsigned count = data[26];
    for (unsigned i = 0; i < count && kVsrHeader + kEntryLength * (i + 1) <= octets; ++i) {
        ReadEntry(data + kVsrHeader + kEntryLength * i, entries.emplace_back());
    }
}

bool MSVSRPacket::AddEntry(const MSVideoSourceRequest::Entry& entry) {
    if (entries.size() >= kMaxEntries) {
        return false;
    }
    entries.push_back(entry);
    const auto afbLength = static_cast<std::uint32_t>(20 + kEntryLength * entries.size());
    fci_word = (kAfbVideoSourceRequest << 16) | (afbLength & 0xFFFF);
    return true;
}

std::uint32_t MSVSRPacket::Length() const {
    return static_cast<std::uint32_t>(kVsrHeader + kEntryLength * entries.size());
}

std::uint32_t MSVSRPacket::Fill(std::uint8_t* out) const {
    AvpfPacket::Fill(out);
    // A received request keeps FCI word 0; the AFB header follows the entries.
    write16(out + 12, kAfbVideoSourceRequest);
    write16(out + 14, static_cast<std::uint16_t>(20 + kEntryLength * entries.size()));
    write32(out + 16, requested_msi);
    write16(out + 20, request_id);
    write16(out + 22, 0);
    out[24] = 0;
    out[25] = keyframe ? 0x80 : 0;
    out[26] = static_cast<std::uint8_t>(entries.size());
    out[27] = kEntryLength;
    write32(out + 28, 0);
    std::uint32_t at = kVsrHeader;
    for (const auto& e : entries) {
        WriteEntry(out + at, e);
        at += kEntryLength;
    }
    return at;
}

AfbPacket::AfbPacket(const std::uint8_t* data, unsigned octets) : AvpfPacket(PSFB, 0, 0, 0) {
    fmt = 15;
    if (octets >= 14 && read16(data + 12) == kAfbDominantSpeakerHistory) {
        afb_message_type = kAfbDominantSpeakerHistory;
    }
}

MSDominantSpeakerHistoryPacket::MSDominantSpeakerHistoryPacket(const std::uint8_t* data,
                                                               unsigned octets)
    : AfbPacket(data, octets) {
    if (afb_message_type != kAfbDominantSpeakerHistory || octets < 16) {
        return;
    }
    afb_length = read16(data + 14);
    // The IDs that the AFB length announces and the packet holds.
    const unsigned announced = afb_length >= 4 ? (afb_length - 4u) / 4u : 0u;
    for (unsigned i = 0; i < announced && 16 + 4 * (i + 1) <= octets; ++i) {
        media_source_ids.push_back(read32(data + 16 + 4 * i));
    }
}

std::uint32_t MSDominantSpeakerHistoryPacket::Length() const {
    return std::uint32_t{afb_length} + 12;
}

}  // namespace zor::medialib
