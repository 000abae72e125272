/*
 * Converts between a BFCP message object and its octets on the wire. Parse reads the fixed header
 * and then hands the payload range to the attribute parser. Compose works the other way round,
 * building the attributes first because the header carries their length. Parse reports bad input
 * by throwing BfcpException, Compose by logging and returning null.
 */
#include "bfcp/BfcpMessage.h"

#include "zor/log/Category.h"

namespace bfcp {

namespace {
zor::log::Category& CodecLog() {
    return zor::log::Category::GetInstance("bfcp.Codec");
}

// A composed buffer starts with this capacity.
constexpr std::size_t kInitialCapacity = 100;
}  // namespace

// The old attributes go before the first check, so a reused object does not keep them after a
// throw.
void BfcpMessage::Parse(const NetMessage& message, BfcpNumbering numbering) {
    ClearAttributes();
    if (message.size() < kHeaderSize) {
        throw BfcpException(BfcpException::END_OF_MESSAGE_IN_HEADER);
    }
    const std::uint8_t* header = message.data();
    m_version = header[0] >> 5;
    m_primitive = PrimitiveFromWire(header[1], numbering);
    const std::size_t payload = PayloadLength(header);
    // The first check guarantees a full header, so this subtraction cannot wrap below zero.
    if (message.size() - kHeaderSize < payload) {
        throw BfcpException(BfcpException::INVALID_PAYLOAD_LENGTH);
    }
    m_conferenceId = (std::uint32_t{header[4]} << 24) | (std::uint32_t{header[5]} << 16) |
                     (std::uint32_t{header[6]} << 8) | header[7];
    m_transactionId = (header[8] << 8) | header[9];
    m_userId = (header[10] << 8) | header[11];
    // Attributes end with the payload; octets after it are ignored.
    ParseAttributes(message, kHeaderSize, kHeaderSize + payload);
}

std::shared_ptr<NetMessage> BfcpMessage::Compose(BfcpNumbering numbering) const {
    const int wire = PrimitiveToWire(m_primitive, numbering);
    if (wire < 0) {
        CodecLog().Error("Message not composed: primitive %d has no number", m_primitive);
        return nullptr;
    }
    NetMessage attributes;
    if (!ComposeAttributes(attributes)) {
        CodecLog().Error("Message %s not composed: an attribute is too long",
                         PrimitiveName(m_primitive));
        return nullptr;
    }
    if (attributes.size() > kMaxPayload) {
        CodecLog().Error("Message %s not composed: payload of %u octets (at most %u)",
                         PrimitiveName(m_primitive), static_cast<unsigned>(attributes.size()),
                         static_cast<unsigned>(kMaxPayload));
        return nullptr;
    }
    auto out = std::make_shared<NetMessage>(kInitialCapacity);
    out->reserve(kHeaderSize + attributes.size());
    out->put8(static_cast<std::uint8_t>((m_version & 7) << 5));
    out->put8(static_cast<std::uint8_t>(wire));
    // The length field counts 4-octet units without the header: 8 octets of attributes are written
    // as 2. A remainder would be lost in the division, so the attributes must fill whole units.
    out->put16(static_cast<std::uint16_t>(attributes.size() / 4));
    out->put32(m_conferenceId);
    out->put16(static_cast<std::uint16_t>(m_transactionId));
    out->put16(static_cast<std::uint16_t>(m_userId));
    out->put(attributes.data(), attributes.size());
    return out;
}

}  // namespace bfcp
