#include "SdpAttributeReading.h"

#include <arpa/inet.h>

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

std::optional<zor::net::inet_address> ParseIpLiteral(const std::string& text) {
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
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
