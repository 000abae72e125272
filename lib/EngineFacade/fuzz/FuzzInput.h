#pragma once

// The fuzz input read front to back; past its end every read gives zeros.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace facade::fuzz {

struct Reader {
    std::string_view data;

    std::uint8_t Byte() {
        if (data.empty()) {
            return 0;
        }
        const auto b = static_cast<std::uint8_t>(data.front());
        data.remove_prefix(1);
        return b;
    }
    // Eight bytes, little-endian.
    std::int64_t Number() {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value |= static_cast<std::uint64_t>(Byte()) << (8 * i);
        }
        std::int64_t result;
        std::memcpy(&result, &value, sizeof result);
        return result;
    }
    std::string Text(std::size_t length) {
        length = std::min(length, data.size());
        std::string text(data.substr(0, length));
        data.remove_prefix(length);
        return text;
    }
};

}  // namespace facade::fuzz
