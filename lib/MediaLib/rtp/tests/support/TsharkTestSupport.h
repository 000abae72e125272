#pragma once

// Helpers of the tests that write our datagrams into a capture with
// text2pcap and read them back with tshark.

#include "TestFiles.h"

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace zor::medialib::test {

// tshark starts slowly on a loaded machine; the limit only bounds a hang.
inline constexpr int kToolSeconds = 120;

inline bool HaveTools() {
    return zor::test::RunTool("which tshark text2pcap", 10).status == 0;
}

// text2pcap's hex dump: each datagram from offset 0000, 16 octets a line.
inline std::string HexDump(const std::vector<std::vector<std::uint8_t>>& datagrams) {
    std::string out;
    char text[32];
    for (const auto& d : datagrams) {
        for (std::size_t i = 0; i < d.size(); ++i) {
            if (i % 16 == 0) {
                std::snprintf(text, sizeof(text), "%s%06zx", i == 0 ? "" : "\n", i);
                out += text;
            }
            std::snprintf(text, sizeof(text), " %02x", d[i]);
            out += text;
        }
        out += "\n\n";
    }
    return out;
}

inline std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

}  // namespace zor::medialib::test
