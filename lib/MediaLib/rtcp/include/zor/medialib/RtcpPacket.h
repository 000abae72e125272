#pragma once

#include "zor/base/NtpTime.h"
#include "zor/medialib/mem_block.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// RTCP packets (RFC 3550 6.4-6.7, RFC 4585 6.1-6.3, RFC 5104 4.2-4.3,
// RFC 2032 FIR/NACK, REMB and the MS-RTP feedback packets) as value classes:
// a sender asks Length(), provides that many octets and calls Fill.
// All wire fields are big-endian; offsets count from the packet's first octet.
namespace zor::medialib {

struct TransmissionStats;

class RtcpPacket {
public:
    virtual ~RtcpPacket() = default;
    // Octets that Fill writes.
    virtual std::uint32_t Length() const = 0;
    // Writes the packet at `out` (at least Length() octets); returns the
    // octets written.
    virtual std::uint32_t Fill(std::uint8_t* out) const = 0;
};

// Octets that follow the report blocks of an SR or RR (RFC 3550 6.4.1).
class RtcpProfileSpecificExtension {
public:
    virtual ~RtcpProfileSpecificExtension() = default;
    virtual std::uint32_t Length() const = 0;
    // Returns the octets consumed, 0 on failure.
    virtual std::uint32_t Parse(const std::uint8_t* data, unsigned octets) = 0;
    virtual std::uint32_t Fill(std::uint8_t* out) const = 0;
};

// One packet of a compound.
class ControlPacket : public RtcpPacket {
public:
    enum PacketType : std::uint32_t {
        FIR = 192,
        NACK = 193,
        SR = 200,
        RR = 201,
        SDES = 202,
        BYE = 203,
        APP = 204,
        RTPFB = 205,
        PSFB = 206,
        XR = 207,
    };

    explicit ControlPacket(PacketType type) : packet_type(type) {}
    ControlPacket(const ControlPacket&) = delete;
    ControlPacket& operator=(const ControlPacket&) = delete;

    const char* TypeStr() const { return TypeStr(packet_type); }
    static const char* TypeStr(std::uint32_t type);

    // The common header: version 2, padding flag, 5-bit count or FMT, type
    // and the length field for a packet of `octets` octets.
    void FillHeader(std::uint8_t* out, unsigned count, bool padding, unsigned octets) const;

    // For a received packet, when its datagram was parsed (steady clock);
    // zero for packets built here.
    zor::base::NtpTime arrival_time;
    // The following packet of the owning compound; the compound owns it.
    ControlPacket* next = nullptr;
    PacketType packet_type;
};

// Sender information of an SR (24 octets).
struct SenderInfo {
    SenderInfo() = default;
    SenderInfo(unsigned ssrc, const zor::base::NtpTime& ntp, unsigned rtpTimestamp,
               unsigned packetCount, unsigned octetCount)
        : ssrc(ssrc),
          ntp(ntp),
          rtp_timestamp(rtpTimestamp),
          packet_count(packetCount),
          octet_count(octetCount) {}

    std::uint32_t Fill(std::uint8_t* out) const;

    std::uint32_t ssrc = 0;
    zor::base::NtpTime ntp;
    std::uint32_t rtp_timestamp = 0;
    std::uint32_t packet_count = 0;
    std::uint32_t octet_count = 0;
};

// One report block (24 octets).
struct ReceiverInfo {
    ReceiverInfo() = default;
    ReceiverInfo(unsigned ssrc, unsigned fractionLost, unsigned cumulativeLost,
                 unsigned extendedHighestSequence, unsigned jitter, unsigned lastSr,
                 unsigned delaySinceLastSr)
        : ssrc(ssrc),
          fraction_lost(fractionLost),
          cumulative_lost(cumulativeLost),
          extended_highest_sequence(extendedHighestSequence),
          jitter(jitter),
          last_sr(lastSr),
          delay_since_last_sr(delaySinceLastSr) {}
    ReceiverInfo(const ReceiverInfo&) = delete;
    ReceiverInfo& operator=(const ReceiverInfo&) = delete;

    std::uint32_t Fill(std::uint8_t* out) const;

    ReceiverInfo* next = nullptr;  // owned by the report that holds the list
    std::uint32_t ssrc = 0;
    std::uint32_t fraction_lost = 0;    // one octet on the wire
    std::uint32_t cumulative_lost = 0;  // low 24 bits on the wire
    std::uint32_t extended_highest_sequence = 0;
    std::uint32_t jitter = 0;  // RTP timestamp units
    std::uint32_t last_sr = 0;
    std::uint32_t delay_since_last_sr = 0;  // 1/65536 s
};

// SR and RR: report blocks plus an optional profile-specific extension.
class ReceiversPacket : public ControlPacket {
public:
    // The 5-bit count field holds at most this many blocks.
    static constexpr unsigned kMaxReportBlocks = 31;

    ~ReceiversPacket() override;

    // Appends the block and takes ownership. A report that already holds
    // kMaxReportBlocks refuses it (the block is destroyed, false returned):
    // further sources go into another RR of the compound.
    bool AddReceiver(ReceiverInfo* block);
    bool AddReceiver(std::unique_ptr<ReceiverInfo> block) { return AddReceiver(block.release()); }
    // Writes the blocks in list order; returns 24 x report count.
    std::uint32_t FillReceivers(std::uint8_t* out) const;
    const ReceiverInfo* Receivers() const { return m_first; }

    std::uint32_t report_count = 0;
    // Shared: an adapter that adds to it may keep it too. Empty when none.
    std::shared_ptr<RtcpProfileSpecificExtension> extension;

protected:
    using ControlPacket::ControlPacket;
    std::uint32_t ExtensionLength() const { return extension ? extension->Length() : 0; }
    std::uint32_t FillExtension(std::uint8_t* out) const {
        return extension ? extension->Fill(out) : 0;
    }

private:
    ReceiverInfo* m_first = nullptr;
    ReceiverInfo* m_last = nullptr;
};

class SRPacket : public ReceiversPacket {
public:
    SRPacket() : ReceiversPacket(SR) {}

    // Sender information from the SSRC, NTP time, RTP timestamp and counts.
    void SetSender(const TransmissionStats& stats);
    // Takes ownership; replaces the previous one.
    void SetSender(SenderInfo* info) { sender_info.reset(info); }
    // Copies the sender information into `out` when both exist.
    void FillTransmissionStats(TransmissionStats* out) const;

    std::uint32_t Length() const override;
    // Without sender information the 24 octets are written as zeros.
    std::uint32_t Fill(std::uint8_t* out) const override;

    std::unique_ptr<SenderInfo> sender_info;
};

class RRPacket : public ReceiversPacket {
public:
    explicit RRPacket(unsigned senderSsrc = 0) : ReceiversPacket(RR), sender_ssrc(senderSsrc) {}

    std::uint32_t Length() const override;
    std::uint32_t Fill(std::uint8_t* out) const override;

    std::uint32_t sender_ssrc;
};

class SDESPacket : public ControlPacket {
public:
    enum ItemType : std::uint8_t {
        END = 0,
        CNAME = 1,
        NAME = 2,
        EMAIL = 3,
        PHONE = 4,
        LOC = 5,
        TOOL = 6,
        NOTE = 7,
        PRIV = 8,
    };

    struct Item {
        Item() = default;
        Item(std::uint8_t type, std::string text, std::string prefix = {})
            : type(type), text(std::move(text)), prefix(std::move(prefix)) {}
        // 2 + text; PRIV: 3 + prefix + value.
        std::uint32_t Length() const;
        std::uint32_t Fill(std::uint8_t* out) const;

        std::uint8_t type = CNAME;
        std::string text;    // for PRIV, the value
        std::string prefix;  // PRIV only
    };

    struct Chunk {
        explicit Chunk(unsigned ssrc = 0) : ssrc(ssrc) {}
        // SSRC, items and 1 to 4 null octets up to a 32-bit boundary.
        std::uint32_t Length() const;
        std::uint32_t Fill(std::uint8_t* out) const;

        std::uint32_t ssrc;
        std::vector<Item> items;
    };

    SDESPacket() : ControlPacket(SDES) {}

    std::uint32_t Length() const override;
    std::uint32_t Fill(std::uint8_t* out) const override;

    std::vector<Chunk> chunks;
};

class ApplicationDefinedPacket : public ControlPacket {
public:
    struct Name {
        std::uint8_t octets[4] = {0, 0, 0, 0};
    };

    // A null name gives four zero octets.
    ApplicationDefinedPacket(unsigned ssrc, const std::uint8_t* name);

    void SetData(const std::vector<std::uint8_t>& data);
    void SetData(const std::uint8_t* data, unsigned octets);

    std::uint32_t Length() const override;
    // The data is written as it is; a builder gives a multiple of 4 octets.
    std::uint32_t Fill(std::uint8_t* out) const override;

    std::uint32_t ssrc;
    Name name;
    std::vector<std::uint8_t> data;
};

// RFC 2032 full intra request (type 192).
class FIRPacket : public ControlPacket {
public:
    explicit FIRPacket(unsigned ssrc) : ControlPacket(FIR), ssrc(ssrc) {}
    std::uint32_t Length() const override { return 8; }
    std::uint32_t Fill(std::uint8_t* out) const override;

    std::uint32_t ssrc;
};

// RFC 2032 NACK (type 193).
class NACKPacket : public ControlPacket {
public:
    NACKPacket(unsigned ssrc, std::uint16_t firstSequence, std::uint16_t mask)
        : ControlPacket(NACK), ssrc(ssrc), first_sequence(firstSequence), mask(mask) {}
    std::uint32_t Length() const override { return 12; }
    std::uint32_t Fill(std::uint8_t* out) const override;

    std::uint32_t ssrc;
    std::uint16_t first_sequence;
    std::uint16_t mask;
};

// RTPFB and PSFB feedback (RFC 4585 6.1). Built plainly with FMT 1 (PLI),
// 3 (TMMBR), 4 (TMMBN in RTPFB, FIR in PSFB); the builder sets `fmt`.
//
// FMT 3 and 4, as RFC 5104 4.2 / 4.3 lay them out:
//   0  header | 4 sender SSRC | 8 media source 0 | 12 SSRC | 16 FCI word
// The parser keeps the SSRC at 12 as `second_ssrc`.
class AvpfPacket : public ControlPacket {
public:
    AvpfPacket(PacketType type, unsigned senderSsrc, unsigned secondSsrc, unsigned fciWord)
        : ControlPacket(type),
          sender_ssrc(senderSsrc),
          second_ssrc(secondSsrc),
          fci_word(fciWord) {}

    // 12 for FMT 1, else 20.
    std::uint32_t Length() const override;
    // Writes the header and the words of the table above (FMT 1: media
    // source at 8; other FMTs: second SSRC at 8, FCI word at 12, 16
    // octets, a subclass writes its body after them).
    std::uint32_t Fill(std::uint8_t* out) const override;

    bool IsValidByLength(std::uint8_t fmt, unsigned octets) const { return Length() == octets; }
    bool IsValidBySender(std::uint8_t fmt, unsigned ssrc) const {
        return !(fmt == 4 && second_ssrc != ssrc);
    }

    std::uint32_t sender_ssrc;
    std::uint32_t second_ssrc;  // media source, or for FMT 3 and 4 the FCI's SSRC
    std::uint32_t fci_word;
    std::uint32_t fmt = 0;
};

// RFC 4585 6.2.1 generic NACK (RTPFB, FMT 1).
class GenericNACKPacket : public AvpfPacket {
public:
    GenericNACKPacket(unsigned senderSsrc, unsigned mediaSsrc);
    // Reads one received packet of `octets` octets (whole FCI entries only).
    GenericNACKPacket(const std::uint8_t* data, unsigned octets);

    // Replaces the FCI entries from sequence numbers in ascending serial
    // order (at least one).
    void SetLostPackets(const std::vector<std::uint16_t>& lost);

    std::uint32_t Length() const override;
    std::uint32_t Fill(std::uint8_t* out) const override;

    std::vector<std::uint16_t> lost_packets;  // filled on receipt
    std::vector<std::uint32_t> fci_entries;   // PID << 16 | BLP, filled by SetLostPackets
};

// Receiver estimated maximum bitrate (PSFB, FMT 15, "REMB"); received only.
class REMBPacket : public AvpfPacket {
public:
    REMBPacket(const std::uint8_t* data, unsigned octets);

    std::uint32_t Length() const override;
    std::uint32_t GetBitrate() const { return bitrate; }
    const std::vector<std::uint32_t>& GetSSRCFeedBack() const { return ssrcs; }

    std::uint32_t bitrate = 0;  // bit/s
    std::vector<std::uint32_t> ssrcs;
};

// MS-RTP X-PLI (PSFB, FMT 1, 24 octets; also received as 32).
class MSPLIPacket : public AvpfPacket {
public:
    MSPLIPacket(unsigned senderSsrc, unsigned mediaSsrc, std::uint16_t requestId,
                std::uint64_t sfr);
    MSPLIPacket(const std::uint8_t* data, unsigned octets);

    bool IsPriorityId(std::uint8_t id) const { return id < 64 && ((sfr >> id) & 1) != 0; }
    void SetPriorityId(std::uint8_t id) {
        if (id < 64) {
            sfr |= std::uint64_t{1} << id;
        }
    }
    void SetPriority(std::uint64_t value) { sfr = value; }

    // 32 with extra FCI data, else 24.
    std::uint32_t Length() const override;
    // Always the 24-octet form.
    std::uint32_t Fill(std::uint8_t* out) const override;

    std::uint16_t request_id = 0;
    std::uint64_t sfr = 0;  // bit n: stream priority id n
    std::optional<std::uint64_t> extra_fci_data;
};

// MS-RTP video source request (PSFB, FMT 15, AFB type 1).
class MSVSRPacket : public AvpfPacket {
public:
    static constexpr unsigned kEntryLength = 68;
    static constexpr unsigned kMaxEntries = 255;

    MSVSRPacket(unsigned senderSsrc, unsigned mediaSsrc, std::uint16_t requestId, bool keyframe);
    // Reads one received packet; entries that do not fit are not read.
    MSVSRPacket(const std::uint8_t* data, unsigned octets);

    // Appends a copy and updates the AFB length. A request that already
    // holds kMaxEntries refuses it (false).
    bool AddEntry(const MSVideoSourceRequest::Entry& entry);

    // 32 + 68 x entries.
    std::uint32_t Length() const override;
    std::uint32_t Fill(std::uint8_t* out) const override;

    std::uint32_t requested_msi = 0xFFFFFFFF;
    std::uint16_t request_id = 0;
    bool keyframe = false;
    std::vector<MSVideoSourceRequest::Entry> entries;
};

// Application-layer feedback (PSFB, FMT 15) of the MS-RTP kinds; received only.
class AfbPacket : public AvpfPacket {
public:
    AfbPacket(const std::uint8_t* data, unsigned octets);

    std::uint32_t afb_message_type = 0;  // 3: dominant speaker history
};

class MSDominantSpeakerHistoryPacket : public AfbPacket {
public:
    MSDominantSpeakerHistoryPacket(const std::uint8_t* data, unsigned octets);

    // AFB length + 12.
    std::uint32_t Length() const override;
    // Received only: writes nothing.
    std::uint32_t Fill(std::uint8_t* out) const override { return 0; }

    std::uint16_t afb_length = 0;  // octets of the AFB body, its 4 header octets included
    std::vector<std::uint32_t> media_source_ids;
};

}  // namespace zor::medialib
