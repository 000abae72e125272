#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "zor/medialib/turn/IETF_Allocation.h"
#include "zor/medialib/turn/TCP.h"

namespace zor::medialib::turn {

// RFC 5766 section 11 framing over TCP: STUN messages and ChannelData
// messages (padded to 4 bytes) back to back. STUN messages go to the
// allocation's gotMessage, the bound channel's payloads to its userDataOut;
// ChannelData of other channels is skipped.
class IETF_TCP_Depacketization : public TCP_Depacketization {
public:
    enum State : std::uint32_t {
        HEADER = 0,
        CHANNEL_PAYLOAD = 1,
        STUN_COOKIE = 2,
        STUN_REST = 3,
        SKIP = 4,
    };

    // Listens to the allocation's channel number.
    IETF_TCP_Depacketization(TCP* connection, IETF_Allocation* allocation);
    // The same over any allocation; `signal` may be null (no channel then
    // unless set_channel is called).
    IETF_TCP_Depacketization(TCP* connection, Allocation* target,
                             IETF_Allocation::ChannelSignal* signal);

    std::uint32_t OnStart() override;
    bool OnData(char* chunk, std::size_t length, unsigned& next) override;

    void set_channel(std::uint16_t channel) { m_channel = channel; }
    State state() const { return m_state; }

    // The longest STUN message accepted (its rest must fit the 64 KiB read
    // buffer of the connection).
    static constexpr std::size_t kMaxStunLength = 65524;

private:
    std::string describe() const;

    State m_state = HEADER;
    zor::log::Category* m_own;
    Allocation* const m_target;
    std::uint16_t m_channel = 0;
    boost::signals2::scoped_connection m_channelConnection;
    std::vector<std::uint8_t> m_message;
};

}  // namespace zor::medialib::turn
