#include "SdpAttributeReading.h"

#include <arpa/inet.h>

#include <cstring>

namespace zor::sip::detail {

std::vector<std::string> SplitWords(std::string_view text, char separator) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == separator) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && text[i] != separator) {
            ++i;
        }
        if (i > start) {
            words.emplace_back(text.substr(start, i - start));
        }
    }
    return words;
}

std::size_t CountWords(std::string_view text, char separator) {
    std::size_t count = 0;
    bool inWord = false;
    for (char c : text) {
        const bool word = c != separator;
        count += word && !inWord ? 1 : 0;
        inWord = word;
    }
    return count;
}

std::size_t SplitWordViews(std::string_view text, std::string_view* words, std::size_t most,
                           char separator) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size() && count < most) {
        while (i < text.size() && text[i] == separator) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && text[i] != separator) {
            ++i;
        }
        if (i > start) {
            words[count++] = text.substr(start, i - start);
        }
    }
    return count;
}

namespace {

// inet_pton's reading of an IPv4 literal, step for step (up to the first
// NUL: four decimal parts of at most 255 without leading zeros), without its
// length scan and call overhead: every candidate line has one.
bool ReadIpv4(const std::string& text, in_addr& out) {
    unsigned char parts[4] = {0, 0, 0, 0};
    int part = 0;
    int octets = 0;
    bool sawDigit = false;
    for (const char ch : text) {
        if (ch == '\0') {
            break;
        }
        if (ch >= '0' && ch <= '9') {
            const unsigned int next = parts[part] * 10u + static_cast<unsigned int>(ch - '0');
            if ((sawDigit && parts[part] == 0) || next > 255) {
                return false;
            }
            parts[part] = static_cast<unsigned char>(next);
            if (!sawDigit) {
                if (++octets > 4) {
                    return false;
                }
                sawDigit = true;
            }
        } else if (ch == '.' && sawDigit) {
            if (octets == 4) {
                return false;
            }
            parts[++part] = 0;
            sawDigit = false;
        } else {
            return false;
        }
    }
    if (octets < 4) {
        return false;
    }
    std::memcpy(&out.s_addr, parts, sizeof parts);
    return true;
}

}  // namespace

std::optional<zor::net::inet_address> ParseIpLiteral(const std::string& text) {
    in_addr v4{};
    if (ReadIpv4(text, v4)) {
        return zor::net::inet_address(v4, 0);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        return zor::net::inet_address(v6, 0, 0);
    }
    return std::nullopt;
}

bool IsIpv6Literal(const std::string& text) {
    in6_addr v6{};
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

}  // namespace zor::sip::detail
