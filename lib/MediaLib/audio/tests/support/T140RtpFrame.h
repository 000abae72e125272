#pragma once

// One real-time text message as a far end sends it: the message's archive
// in a single RTP packet of the text stream, marked as the frame's last;
// with `edit`, the revision of the earlier message of that id and author.

#include <cstdint>
#include <string>

#include "zor/medialib/T140Serializer.h"
#include "zor/t140/message.h"

namespace zor::medialib::test {

inline std::string T140RtpFrame(int id, const std::string& author, const std::string& text,
                                bool edit, std::uint8_t payloadType, std::uint16_t sequence,
                                std::uint32_t stamp, std::uint32_t ssrc) {
    t140::message message(id, author, text, false);
    if (edit) {
        message.flags(t140::message::edit_flag);
    }
    std::string packet;
    packet.push_back(static_cast<char>(0x80));
    packet.push_back(static_cast<char>(0x80 | (payloadType & 0x7f)));
    for (int shift = 8; shift >= 0; shift -= 8) {
        packet.push_back(static_cast<char>((sequence >> shift) & 0xff));
    }
    for (const std::uint32_t word : {stamp, ssrc}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            packet.push_back(static_cast<char>((word >> shift) & 0xff));
        }
    }
    return packet + T140Serializer::Serialize(message);
}

}  // namespace zor::medialib::test
