#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace facade::test {

// The UDP sockets listening, as `ss -lnu` lists them.
inline std::string ListeningUdp() {
    std::string text;
    if (FILE* ss = ::popen("ss -lnu 2>&1", "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, ss)) {
            text += buffer;
        }
        ::pclose(ss);
    }
    return text;
}

// Whether a socket of the listing is bound to `port` (on any address).
inline bool Listening(const std::string& listing, std::int64_t port) {
    return listing.find(":" + std::to_string(port) + " ") != std::string::npos;
}

}  // namespace facade::test
