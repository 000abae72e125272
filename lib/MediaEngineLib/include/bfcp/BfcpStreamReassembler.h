#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "bfcp/NetMessage.h"

namespace bfcp {

// Cuts a TCP byte stream into BFCP messages by the common header's payload
// length: a read may hold several messages or part of one. At most one
// incomplete message is kept, so no more than kMaxBuffered octets.
class BfcpStreamReassembler {
public:
    static constexpr std::size_t kHeaderSize = 12;
    static constexpr std::size_t kMaxBuffered = kHeaderSize + 0xFFFF * 4;

    using Deliver = std::function<void(NetMessage&&)>;

    // Takes one read; `deliver` gets every message it completes, in order.
    void Feed(const std::uint8_t* data, std::size_t length, const Deliver& deliver);

    // Octets of the incomplete message held now.
    std::size_t Buffered() const { return m_pending.size(); }
    void Reset() { m_pending.clear(); }

private:
    std::vector<std::uint8_t> m_pending;
};

}  // namespace bfcp
