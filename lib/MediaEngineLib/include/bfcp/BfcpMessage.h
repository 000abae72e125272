#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bfcp/BfcpAttribute.h"
#include "bfcp/BfcpTypes.h"
#include "bfcp/NetMessage.h"

namespace bfcp {

// One BFCP message: the 12-octet common header and its attributes. Copies
// share the attribute objects.
class BfcpMessage : public AttributeContainer {
public:
    static constexpr std::size_t kHeaderSize = 12;
    // The largest payload the 16-bit word count can announce.
    static constexpr std::size_t kMaxPayload = 0xFFFF * 4;

    // Fills this message from the buffer, starting at octet 0. Primitives are
    // read in `numbering` (unknown values become 0). Throws BfcpException.
    void Parse(const NetMessage& message, BfcpNumbering numbering = BfcpNumbering::Default);

    // The encoded message; null when an attribute is too long, the payload
    // reaches 262144 octets or the primitive has no number in `numbering`
    // (each logged as an error).
    std::shared_ptr<NetMessage> Compose(BfcpNumbering numbering = BfcpNumbering::Default) const;

    // Payload octets a complete message whose header starts at `header`
    // announces (4 x the word count).
    static std::size_t PayloadLength(const std::uint8_t* header) {
        return 4u * ((std::size_t{header[2]} << 8) | header[3]);
    }

    int GetVersion() const { return m_version; }
    void SetVersion(int version) { m_version = version & 7; }
    int GetPrimitive() const { return m_primitive; }
    void SetPrimitive(int primitive) { m_primitive = primitive; }
    std::uint32_t GetConferenceId() const { return m_conferenceId; }
    void SetConferenceId(std::uint32_t id) { m_conferenceId = id; }
    int GetTransactionId() const { return m_transactionId; }
    void SetTransactionId(int id) { m_transactionId = id & 0xFFFF; }
    int GetUserId() const { return m_userId; }
    void SetUserId(int id) { m_userId = id & 0xFFFF; }

private:
    int m_version = 1;
    int m_primitive = BFCP_PRIMITIVE_UNKNOWN;
    std::uint32_t m_conferenceId = 0;
    int m_transactionId = 0;
    int m_userId = 0;
};

}  // namespace bfcp
