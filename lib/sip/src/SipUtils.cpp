#include "zor/sip/SipUtils.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <map>
#include <string_view>

#include "zor/base/Ascii.h"
#include "zor/base/RegExp.h"

namespace {

// The value of a hex digit, or -1.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The bytes (but NUL) that `pattern` matches as a whole one-byte text, found
// once per pattern and thread.
const std::bitset<256>& SingleBytesOf(const char* pattern) {
    thread_local std::map<std::string, std::bitset<256>, std::less<>> tables;
    const std::string_view key(pattern);
    if (auto found = tables.find(key); found != tables.end()) {
        return found->second;
    }
    std::bitset<256> bytes;
    zor::base::RegExp allowed(pattern);
    for (int c = 1; c < 256; ++c) {
        const std::string one(1, static_cast<char>(c));
        if (allowed.Match(zor::base::SubString(one, 0, 1)) && allowed.GetMatch().length == 1) {
            bytes.set(static_cast<std::size_t>(c));
        }
    }
    return tables.emplace(std::string(key), bytes).first->second;
}

}  // namespace

int SipUtils::CompareIgnoreCase(const char* a, const char* b) {
    return zor::base::ascii::CompareIgnoreCase(a ? a : "", b ? b : "");
}

bool SipUtils::EqualIgnoreCase(const std::string& a, const std::string& b) {
    return zor::base::ascii::EqualsIgnoreCase(a, b);
}

std::string SipUtils::Unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string SipUtils::Escape(const char* allowedPattern, const std::string& text) {
    // A text whose every byte the pattern matches alone stays as it is: a
    // pattern without anchors that matches a byte matches it at that
    // position of any longer text too.
    const std::bitset<256>& single = SingleBytesOf(allowedPattern);
    if (std::all_of(text.begin(), text.end(),
                    [&](char c) { return single.test(static_cast<unsigned char>(c)); })) {
        return text;
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    zor::base::RegExp allowed(allowedPattern);
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (allowed.Match(zor::base::SubString(text, pos, text.size() - pos)) &&
            allowed.GetMatch().length > 0) {
            const zor::base::SubString run = allowed.GetMatch();
            out.append(run.data(), run.length);
            pos += run.length;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[pos]);
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
        ++pos;
    }
    return out;
}

std::string SipUtils::Quote(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    char last = '\0';
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // An SP after an SP is escaped too: line assembly reads a run of
        // white space as one SP.
        if (c == '"' || c == '\\' || b < 0x20 || (c == ' ' && last == ' ')) {
            out += '\\';
        }
        out += c;
        last = c;
    }
    out += '"';
    return out;
}

std::string SipUtils::Unquote(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '"' && (i == 0 || i == n - 1)) {
            continue;
        }
        if (c == '\\' && i + 1 < n) {
            out += text[++i];
            continue;
        }
        out += c;
    }
    return out;
}

std::string SipUtils::rightSpacesTrim(const std::string& text) {
    return std::string(zor::base::ascii::TrimRight(text, zor::base::ascii::kBlanksAndLineEnds));
}

std::string SipUtils::NumberToLHex(unsigned int value, int width) {
    // Widths beyond any sensible nonce count are clamped.
    if (width < 0) {
        width = 0;
    } else if (width > 64) {
        width = 64;
    }
    char buf[72];
    std::snprintf(buf, sizeof buf, "%0*x", width, value);
    return buf;
}

unsigned int SipUtils::HexToNumber(const std::string& text) {
    unsigned int value = 0;
    for (char c : text) {
        const int digit = HexValue(c);
        value = (value << 4) | (digit >= 0 ? static_cast<unsigned int>(digit) : 0xFFFFFFFFu);
    }
    return value;
}

bool SipUtils::IsSipUriIsTelUri(const std::string& text) {
    return text.find(";user=phone") != std::string::npos;
}

bool SipUtils::IsContactIsServer(const std::string& text) {
    return text.find(";opaque=srvr") != std::string::npos;
}

std::string SipUtils::NormalizeUri(const std::string& text) {
    return text.substr(0, text.find(';'));
}
