/*
 * Cuts a byte stream into whole BFCP messages and hands each to the deliver callback. Octets that
 * do not yet complete a message wait in m_pending for a later Feed.
 */
#include "bfcp/BfcpStreamReassembler.h"

#include <algorithm>

namespace bfcp {

namespace {
// Octets 2 and 3 hold the payload length in 4-octet units, high octet first: 0x00 0x03 means 12
// octets after the header.
std::size_t MessageLength(const std::uint8_t* header) {
    return BfcpStreamReassembler::kHeaderSize + 4u * ((std::size_t{header[2]} << 8) | header[3]);
}
}  // namespace

void BfcpStreamReassembler::Feed(const std::uint8_t* data, std::size_t length,
                                 const Deliver& deliver) {
    while (length > 0) {
        if (m_pending.empty() && length >= kHeaderSize && MessageLength(data) <= length) {
            // A whole message in the read: no copy into the pending buffer.
            const std::size_t whole = MessageLength(data);
            deliver(NetMessage(data, whole));
            data += whole;
            length -= whole;
            continue;
        }
        if (m_pending.size() < kHeaderSize) {
            const std::size_t take = std::min(kHeaderSize - m_pending.size(), length);
            m_pending.insert(m_pending.end(), data, data + take);
            data += take;
            length -= take;
            if (m_pending.size() < kHeaderSize) {
                continue;
            }
        }
        // A message without payload is already complete here: take is 0 and it is delivered at
        // once.
        const std::size_t whole = MessageLength(m_pending.data());
        const std::size_t take = std::min(whole - m_pending.size(), length);
        m_pending.insert(m_pending.end(), data, data + take);
        data += take;
        length -= take;
        if (m_pending.size() == whole) {
            NetMessage message(m_pending.data(), m_pending.size());
            // Cleared before the callback, which therefore finds no stale octets pending.
            m_pending.clear();
            deliver(std::move(message));
        }
    }
}

}  // namespace bfcp
