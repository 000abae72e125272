// Reading an SDP body's media descriptions: their ports and payload types.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace orvo::test {

// The `nth` media description of `sdp` whose m= line starts with `head`,
// up to the next one; empty when there is none.
inline std::string mediaSection(const std::string& sdp, const std::string& head,
                                std::size_t nth = 0) {
    std::size_t at = 0;
    while ((at = sdp.find("\nm=" + head, at)) != std::string::npos) {
        if (nth-- == 0) {
            const auto end = sdp.find("\nm=", at + 1);
            return sdp.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
        }
        ++at;
    }
    return {};
}

// The port of a media description's m= line; 0 when none.
inline std::uint16_t portOf(const std::string& section) {
    const auto space = section.find(' ');
    return space == std::string::npos
               ? 0
               : static_cast<std::uint16_t>(std::atoi(section.c_str() + space + 1));
}

// The payload type a media description maps to `codec` ("H264/"); -1 when none.
inline int payloadTypeOf(const std::string& section, const std::string& codec) {
    const auto at = section.find(" " + codec);
    const auto start = section.rfind("a=rtpmap:", at);
    if (at == std::string::npos || start == std::string::npos) {
        return -1;
    }
    return std::atoi(section.c_str() + start + 9);
}

}  // namespace orvo::test
