#include "zor/medialib/RtcpParser.h"

#include "zor/log/Category.h"
#include "zor/medialib/ByteOrder.h"
#include "zor/medialib/CompoundPacket.h"
#include "zor/medialib/RtcpPacket.h"

#include <cstring>

namespace zor::medialib {

namespace {

using Owned = std::unique_ptr<ControlPacket>;

void ReadBlocks(const std::uint8_t* p, unsigned count, ReceiversPacket& report) {
    for (unsigned i = 0; i < count; ++i, p += 24) {
        report.AddReceiver(std::make_unique<ReceiverInfo>(read32(p), p[4], read24(p + 5),
                                                          read32(p + 8), read32(p + 12),
                                                          read32(p + 16), read32(p + 20)));
    }
}

// SDES chunks (RFC 3550 6.5). Null when an item runs past the packet.
Owned ReadSdes(const std::uint8_t* p, unsigned n) {
    const unsigned count = p[0] & 0x1F;
    auto sdes = std::make_unique<SDESPacket>();
    sdes->chunks.resize(count);
    if (count == 0 || read16(p + 2) == 0) {
        return sdes;
    }
    unsigned at = 4;
    for (unsigned i = 0; i < count && at < n; ++i) {
        if (at + 4 > n) {
            return nullptr;
        }
        SDESPacket::Chunk& chunk = sdes->chunks[i];
        const unsigned start = at;
        chunk.ssrc = read32(p + at);
        at += 4;
        while (at < n && p[at] != SDESPacket::END) {
            if (at + 2 > n) {
                return nullptr;
            }
            const std::uint8_t type = p[at];
            const unsigned length = p[at + 1];
            at += 2;
            if (at + length > n) {
                return nullptr;
            }
            const char* text = reinterpret_cast<const char*>(p + at);
            if (type == SDESPacket::PRIV) {
                const unsigned prefixLength = length > 0 ? p[at] : 0;
                if (length == 0 || 1 + prefixLength > length) {
                    return nullptr;
                }
                chunk.items.emplace_back(
                    type, std::string(text + 1 + prefixLength, length - 1 - prefixLength),
                    std::string(text + 1, prefixLength));
            } else {
                chunk.items.emplace_back(type, std::string(text, length));
            }
            at += length;
        }
        // The null octets up to the next 32-bit boundary of the chunk.
        at = start + ((at - start) / 4 + 1) * 4;
    }
    return sdes;
}

}  // namespace

RtcpParser::RtcpParser() : m_category(zor::log::Category::GetInstance("medialib.rtcp")) {}

std::unique_ptr<CompoundPacket> RtcpParser::Parse(const std::uint8_t* data, unsigned octets) const {
    return Parse(data, octets, zor::base::NtpTime::HighResolutionNow());
}

std::unique_ptr<CompoundPacket> RtcpParser::Parse(const std::uint8_t* data, unsigned octets,
                                                  const zor::base::NtpTime& arrival) const {
    auto compound = std::make_unique<CompoundPacket>(m_category, octets, arrival);
    if (data == nullptr || octets < 4) {
        return nullptr;
    }
    unsigned remaining = octets;
    const std::uint8_t* p = data;
    bool kept = false;
    for (;;) {
        if ((p[0] >> 6) != 2) {
            return nullptr;
        }
        const unsigned size = 4 * (unsigned{read16(p + 2)} + 1);
        if (size > remaining) {
            return nullptr;
        }
        const bool padding = (p[0] & 0x20) != 0;
        if (padding && size < remaining) {
            return nullptr;
        }
        const unsigned type = p[1];
        // Reduced-size RTCP: only a datagram of one packet may start with
        // something other than a report or FIR.
        if (!kept && size < remaining && type != ControlPacket::SR && type != ControlPacket::RR &&
            type != ControlPacket::FIR) {
            return nullptr;
        }
        // Padding octets end the packet and count themselves; a count that
        // leaves no header is not a packet.
        unsigned content = size;
        if (padding) {
            const unsigned pad = p[size - 1];
            content = (pad == 0 || pad > size - 4) ? 0 : size - pad;
        }
        if (content != 0) {
            if (Owned packet = Decode(p, content)) {
                packet->arrival_time = compound->CreationTime();
                compound->Append(std::move(packet));
                kept = true;
            }
        }
        remaining -= size;
        p += size;
        if (remaining > 3) {
            continue;
        }
        if (remaining == 0 && kept) {
            return compound;
        }
        return nullptr;
    }
}

std::unique_ptr<ControlPacket> RtcpParser::Decode(const std::uint8_t* p, unsigned n) const {
    const unsigned count = p[0] & 0x1F;
    switch (p[1]) {
        case ControlPacket::FIR:
            if (n != 8) {
                return nullptr;
            }
            return std::make_unique<FIRPacket>(read32(p + 4));
        case ControlPacket::NACK:
            if (n != 12) {
                return nullptr;
            }
            return std::make_unique<NACKPacket>(read32(p + 4), read16(p + 8), read16(p + 10));
        case ControlPacket::SR: {
            const unsigned fixed = 28 + 24 * count;
            if (n < fixed) {
                return nullptr;
            }
            auto sr = std::make_unique<SRPacket>();
            sr->SetSender(new SenderInfo(read32(p + 4),
                                         zor::base::NtpTime(read32(p + 8), read32(p + 12)),
                                         read32(p + 16), read32(p + 20), read32(p + 24)));
            ReadBlocks(p + 28, count, *sr);
            ReadExtension(p + fixed, n - fixed, *sr);
            return sr;
        }
        case ControlPacket::RR: {
            const unsigned fixed = 8 + 24 * count;
            if (n < fixed) {
                return nullptr;
            }
            auto rr = std::make_unique<RRPacket>(read32(p + 4));
            ReadBlocks(p + 8, count, *rr);
            ReadExtension(p + fixed, n - fixed, *rr);
            return rr;
        }
        case ControlPacket::SDES:
            return ReadSdes(p, n);
        case ControlPacket::APP: {
            if (n < 12) {
                return nullptr;
            }
            auto app = std::make_unique<ApplicationDefinedPacket>(read32(p + 4), p + 8);
            app->SetData(p + 12, n - 12);
            return app;
        }
        case ControlPacket::RTPFB:
            if (count == 1 && n >= 12) {
                return std::make_unique<GenericNACKPacket>(p, n);
            }
            if ((count == 3 || count == 4) && n >= 20) {
                return FciSsrcPacket(ControlPacket::RTPFB, p, count);
            }
            return nullptr;
        case ControlPacket::PSFB: {
            std::unique_ptr<AvpfPacket> packet = DecodePsfb(p, n);
            if (packet) {
                packet->fmt = count;
                if (packet->Length() != n) {
                    m_category.Info("Invalid AVPF message. Wrong packet length");
                }
            }
            return packet;
        }
        default:
            return nullptr;
    }
}

std::unique_ptr<AvpfPacket> RtcpParser::DecodePsfb(const std::uint8_t* p, unsigned n) const {
    switch (p[0] & 0x1F) {
        case 1:
            if (n == 12 || n == 16) {
                auto pli =
                    std::make_unique<AvpfPacket>(ControlPacket::PSFB, read32(p + 4), read32(p + 8),
                                                 n == 16 ? read32(p + 12) : 0);
                pli->fmt = 1;
                return pli;
            }
            if (n == 24 || n == 32) {
                auto xpli = std::make_unique<MSPLIPacket>(p, n);
                if (xpli->extra_fci_data) {
                    m_category.Warn(
                        "Got non-standard X-PLI packet (32 bytes length): RequestId = %u, SFR = "
                        "0x%08X, extra FCI data = 0x%08X",
                        unsigned{xpli->request_id}, static_cast<unsigned>(xpli->sfr),
                        static_cast<unsigned>(*xpli->extra_fci_data));
                }
                return xpli;
            }
            return nullptr;
        case 4:
            if (n >= 20) {
                return FciSsrcPacket(ControlPacket::PSFB, p, 4);
            }
            return nullptr;
        case 15:
            if (n >= 16 && std::memcmp(p + 12, "REMB", 4) == 0) {
                if (n < 20 || 20 + 4 * unsigned{p[16]} > n) {
                    return nullptr;
                }
                return std::make_unique<REMBPacket>(p, n);
            }
            if (n >= 32 && read16(p + 12) == 1 && p[27] == MSVSRPacket::kEntryLength) {
                if (32 + MSVSRPacket::kEntryLength * unsigned{p[26]} > n) {
                    return nullptr;
                }
                return std::make_unique<MSVSRPacket>(p, n);
            }
            if (n >= 16 && read16(p + 12) == 3) {
                const unsigned afbLength = read16(p + 14);
                if (afbLength < 4 || 12 + afbLength > n) {
                    return nullptr;
                }
                return std::make_unique<MSDominantSpeakerHistoryPacket>(p, n);
            }
            return nullptr;
        default:
            return nullptr;
    }
}

// TMMBR, TMMBN and RFC 5104 FIR: the SSRC that the request concerns is the
// first word of the FCI (octet 12); octets 8-11 are the unused media source.
std::unique_ptr<AvpfPacket> RtcpParser::FciSsrcPacket(unsigned type, const std::uint8_t* p,
                                                      unsigned fmt) {
    auto packet = std::make_unique<AvpfPacket>(static_cast<ControlPacket::PacketType>(type),
                                               read32(p + 4), read32(p + 12), read32(p + 16));
    packet->fmt = fmt;
    return packet;
}

void RtcpParser::ReadExtension(const std::uint8_t* p, unsigned n, ReceiversPacket& report) const {
    if (n > 0 && m_extensionParser != nullptr) {
        report.extension = m_extensionParser->Parse(p, n);
    }
}

}  // namespace zor::medialib
