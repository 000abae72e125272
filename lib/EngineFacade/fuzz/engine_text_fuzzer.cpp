// Fuzzes the lossy UTF-8 conversion of engine texts: the result is valid
// UTF-8 without a zero byte, a valid text (up to its first zero byte) comes
// back unchanged, and every other byte is the one replacement character of
// its own, as a decoder written from RFC 3629's table says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "EngineFacade/FacadeObject.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// The length of the well-formed sequence at `at`, 0 for none: the scalar
// value it decodes to must need exactly that many bytes and be no surrogate
// and at most U+10FFFF.
std::size_t SequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool IsValid(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = SequenceAt(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// What the conversion must give: the text up to its first zero byte, each
// byte that begins no well-formed sequence replaced by U+FFFD.
std::string Expected(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = SequenceAt(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string text = facade::TextFromEngine(input);

    Check(text.find('\0') == std::string::npos);
    Check(IsValid(text));
    const std::string_view head = input.substr(0, input.find('\0'));
    if (IsValid(head)) {
        Check(text == head);
    }
    Check(text == Expected(input));
    // Converting again changes nothing.
    Check(facade::TextFromEngine(text) == text);
    return 0;
}
