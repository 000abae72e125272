#pragma once

#include "zor/base/NtpTime.h"

#include <cstdint>
#include <memory>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

class AvpfPacket;
class CompoundPacket;
class ControlPacket;
class ReceiversPacket;
class RtcpProfileSpecificExtension;

// Reads the profile-specific extension of a received SR or RR.
class RtcpProfileSpecificExtensionParser {
public:
    virtual ~RtcpProfileSpecificExtensionParser() = default;
    // Empty when nothing could be parsed.
    virtual std::shared_ptr<RtcpProfileSpecificExtension> Parse(const std::uint8_t* data,
                                                                unsigned octets) const = 0;
};

// Turns one received RTCP datagram into a compound packet. Every count and
// length inside a packet is checked against the packet: a packet whose
// contents would run past it is skipped, a datagram whose framing is broken
// is rejected.
class RtcpParser {
public:
    RtcpParser();

    // Not owned; the process-wide parser outlives every RtcpParser. Null
    // removes it.
    void SetProfileExtensionParser(const RtcpProfileSpecificExtensionParser* parser) {
        m_extensionParser = parser;
    }
    const RtcpProfileSpecificExtensionParser* GetProfileExtensionParser() const {
        return m_extensionParser;
    }

    // The compound of the datagram, or null when it is rejected. Its packets
    // arrived at `arrival` (HighResolutionNow's scale), by default now.
    std::unique_ptr<CompoundPacket> Parse(const std::uint8_t* data, unsigned octets) const;
    std::unique_ptr<CompoundPacket> Parse(const std::uint8_t* data, unsigned octets,
                                          const zor::base::NtpTime& arrival) const;

private:
    // One packet of `n` octets (padding removed); null when it is skipped.
    std::unique_ptr<ControlPacket> Decode(const std::uint8_t* p, unsigned n) const;
    std::unique_ptr<AvpfPacket> DecodePsfb(const std::uint8_t* p, unsigned n) const;
    static std::unique_ptr<AvpfPacket> FciSsrcPacket(unsigned type, const std::uint8_t* p,
                                                     unsigned fmt);
    void ReadExtension(const std::uint8_t* p, unsigned n, ReceiversPacket& report) const;

    const RtcpProfileSpecificExtensionParser* m_extensionParser = nullptr;
    zor::log::Category& m_category;
};

}  // namespace zor::medialib
