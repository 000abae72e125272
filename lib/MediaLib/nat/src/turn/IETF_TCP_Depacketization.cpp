/*
 * Cuts the byte stream of a TURN connection into STUN messages and ChannelData frames and passes
 * both to the allocation. It is a pull-style state machine: each OnData() call gets the bytes
 * asked for last time, sets next to the count it wants now and moves m_state on. A STUN message is
 * gathered in m_message over three steps, while channel payload goes straight from the chunk to
 * userDataOut(). The channel number arrives through a signal from the allocation. A false return
 * means the stream can no longer be followed.
 */
#include "zor/medialib/turn/IETF_TCP_Depacketization.h"

#include <cstring>

#include "zor/fwt/stun/STUN_Message.h"
#include "zor/log/Category.h"

namespace zor::medialib::turn {

namespace {

// Kept as bytes in wire order, so that memcmp works on any host byte order.
constexpr std::uint8_t kMagicCookie[4] = {0x21, 0x12, 0xA4, 0x42};

}  // namespace

// A null allocation gives a null signal, and the delegated constructor then makes no subscription;
// m_channel is not updated in that case.
IETF_TCP_Depacketization::IETF_TCP_Depacketization(TCP* connection, IETF_Allocation* allocation)
    : IETF_TCP_Depacketization(connection, allocation,
                               allocation != nullptr ? &allocation->channelSignal() : nullptr) {}

IETF_TCP_Depacketization::IETF_TCP_Depacketization(TCP* connection, Allocation* target,
                                                   IETF_Allocation::ChannelSignal* signal)
    : TCP_Depacketization(connection, connection != nullptr ? &connection->log() : nullptr),
      m_own(&zor::log::Category::GetInstance("medialib.ietf_pkt.tcp")),
      m_target(target) {
    if (signal != nullptr) {
        // The slot captures this, so the connection held in m_channelConnection must not outlive
        // the object.
        m_channelConnection =
            signal->connect([this](std::uint16_t channel) { m_channel = channel; });
    }
}

std::string IETF_TCP_Depacketization::describe() const {
    return m_connection != nullptr ? m_connection->describe() : std::string();
}

// Asks for four bytes, which is enough to tell a STUN header from a channel header. m_channel is
// left as it is.
std::uint32_t IETF_TCP_Depacketization::OnStart() {
    m_state = HEADER;
    m_message.clear();
    return 4;
}

bool IETF_TCP_Depacketization::OnData(char* chunk, std::size_t length, unsigned& next) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk);
    switch (m_state) {
        case HEADER: {
            if (length < 4) {
                return false;
            }
            // The two top bits tell the formats apart: 00 starts a STUN message, 01 a channel
            // number. First byte 0x40 gives 1, first byte 0x01 gives 0.
            const unsigned top = bytes[0] >> 6;
            if (top == 0) {
                m_message.assign(bytes, bytes + 4);
                next = 4;
                m_state = STUN_COOKIE;
                return true;
            }
            const unsigned number = (unsigned{bytes[0]} << 8) | bytes[1];
            const unsigned payload = (unsigned{bytes[2]} << 8) | bytes[3];
            // While m_channel is 0 no channel is known, and a channel frame counts as a framing
            // error.
            if (top == 1 && m_channel != 0) {
                if (number == m_channel) {
                    next = payload;
                    m_state = CHANNEL_PAYLOAD;
                } else {
                    // Takes payload and padding in one go: a length of 10 gives (10 + 3) & ~3 = 12
                    // bytes to skip.
                    next = (payload + 3) & ~3u;
                    m_state = SKIP;
                }
                return true;
            }
            if (m_category != nullptr) {
                m_category->Error("*** Bad TCP framing header %02x %02x%02x %02x from %s, dropping",
                                  bytes[0], bytes[1], bytes[2], bytes[3], describe().c_str());
            }
            return false;
        }
        case CHANNEL_PAYLOAD:
            if (m_target != nullptr) {
                (void)m_target->userDataOut(chunk, length, m_target->destination());
            }
            // Over TCP a frame is padded to a multiple of four, and the padding is not part of its
            // length field. A payload of 10 leaves 10 % 4 = 2, so 2 more bytes are skipped before
            // the next header.
            if (length % 4 != 0) {
                next = static_cast<unsigned>(4 - length % 4);
                m_state = SKIP;
            } else {
                next = 4;
                m_state = HEADER;
            }
            return true;
        case STUN_COOKIE: {
            if (length < 4 || std::memcmp(bytes, kMagicCookie, 4) != 0) {
                if (m_category != nullptr) {
                    m_category->Error(
                        "Corrupted or bad STUN message; discarding (STUN_MAGIC not found)");
                }
                return false;
            }
            // The length field sits in bytes 2 and 3 of the header saved earlier. It is checked
            // before use, since it decides how many bytes are gathered next.
            const std::size_t declared = (std::size_t{m_message[2]} << 8) | m_message[3];
            if (declared > kMaxStunLength || declared % 4 != 0) {
                if (m_category != nullptr) {
                    m_category->Error("Corrupted or bad STUN message; discarding (length %u)",
                                      static_cast<unsigned>(declared));
                }
                return false;
            }
            m_message.insert(m_message.end(), bytes, bytes + 4);
            // The length leaves out the 20-byte STUN header, of which 8 bytes have been read: a
            // declared 8 asks for 8 + 20 - 8 = 20 more.
            next = static_cast<unsigned>(declared + 20 - 8);
            m_state = STUN_REST;
            return true;
        }
        case STUN_REST: {
            m_message.insert(m_message.end(), bytes, bytes + length);
            zor::fwt::STUN_Message message;
            message.logCategory = m_own;
            message.traceMethodMask = 0xFFFFFFFFu;
            unsigned consumed = 0;
            const zor::fwt::STUN_ErrorCode code = message.parse(
                m_message.data(), m_message.size(), consumed, zor::fwt::STUN_COMPAT_RFC5389);
            bool accepted = false;
            if (code == zor::fwt::STUN_ERR_SUCCESS && m_target != nullptr) {
                const zor::net::inet_address from = m_connection != nullptr
                                                        ? m_connection->remoteAddress()
                                                        : zor::net::inet_address();
                const zor::net::inet_address to = m_connection != nullptr
                                                      ? m_connection->localAddress()
                                                      : zor::net::inet_address();
                accepted = m_target->gotMessage(message, zor::fwt::STUN_ERR_SUCCESS, from, to);
            }
            // A message the target turns down ends the stream just like one that does not parse;
            // the logged code may then be the one for success.
            if (!accepted) {
                if (m_category != nullptr) {
                    m_category->Error("Corrupted or bad STUN message; discarding (%s)",
                                      zor::fwt::stun_errcode2str(code));
                }
                return false;
            }
            m_message.clear();
            m_state = HEADER;
            next = 4;
            return true;
        }
        case SKIP:
            m_state = HEADER;
            next = 4;
            return true;
    }
    return true;
}

}  // namespace zor::medialib::turn
