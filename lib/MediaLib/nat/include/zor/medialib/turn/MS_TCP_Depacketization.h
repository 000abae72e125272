#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zor/medialib/turn/TCP.h"

namespace zor::log {
class Category;
}

namespace zor::medialib::turn {

class Allocation;

// Reads the MS-TURN framing over TCP: 4-byte headers (0x02 control frame
// holding one STUN message, 0x03 data frame holding one RFC 4571 frame; a
// 16-bit body length, never 0) and their bodies. Control frames go to the
// allocation's gotMessage, data frames' payloads to its userDataOut. A bad
// header or an unparsable control frame ends the connection.
class MS_TCP_Depacketization : public TCP_Depacketization {
public:
    enum State : std::uint32_t {
        HEADER = 0,
        BODY = 1,
    };

    // `target` receives messages and payloads; may be null.
    MS_TCP_Depacketization(TCP* connection, Allocation* target);

    std::uint32_t OnStart() override;
    bool OnData(char* chunk, std::size_t length, unsigned& next) override;
    // One complete RFC 4571 frame.
    void onDataCompleted(unsigned char* frame, std::size_t length);

    State state() const { return m_state; }

private:
    // RFC 4571 reassembly over data-frame bodies.
    void rfc4571(const std::uint8_t* data, std::size_t length);
    std::string host() const;
    std::string remote() const;

    State m_state = HEADER;
    std::uint8_t m_type = 0;
    zor::log::Category* m_own;
    Allocation* const m_target;
    std::vector<std::uint8_t> m_frame;
    std::size_t m_frameWanted = 0;
    std::uint8_t m_lengthBytes[2] = {0, 0};
    std::size_t m_lengthHave = 0;
};

}  // namespace zor::medialib::turn
