// Fuzzes the strict Base64 decoder: whatever it accepts must be the canonical
// encoding of what it returns (up to the ignored spare bits), and the encoder
// must round-trip arbitrary bytes through it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "zor/base/Base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValueOf(char c) {
    const char* p = std::strchr(kAlphabet, c);
    return c != '\0' && p != nullptr ? static_cast<int>(p - kAlphabet) : -1;
}

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Arbitrary bytes survive encode then decode.
    const std::string encodedInput = zor::base::b64_encode(data, size);
    std::size_t roundLength = 0;
    std::unique_ptr<unsigned char[]> round(zor::base::b64_decode(encodedInput, &roundLength));
    if (size == 0) {
        Check(round == nullptr && roundLength == 0);
    } else {
        Check(round != nullptr && roundLength == size && std::memcmp(round.get(), data, size) == 0);
    }

    std::size_t length = 12345;
    std::unique_ptr<unsigned char[]> decoded(zor::base::b64_decode(text, &length));
    if (decoded == nullptr) {
        Check(length == 0);
        return 0;
    }
    Check(size != 0 && size % 4 == 0);
    Check(decoded[length] == 0);

    // The accepted prefix is the canonical encoding of the result, and the
    // text ends there (end of input or a NUL byte).
    const std::string encoded = zor::base::b64_encode(decoded.get(), length);
    Check(encoded.size() <= text.size());
    Check(encoded.size() == text.size() || text[encoded.size()] == '\0');
    std::string canonical = text.substr(0, encoded.size());
    if (!canonical.empty()) {
        const std::size_t g = canonical.size() - 4;
        if (canonical[g + 2] == '=') {
            const int v = ValueOf(canonical[g + 1]);
            Check(v >= 0);
            canonical[g + 1] = kAlphabet[v & 0x30];
        } else if (canonical[g + 3] == '=') {
            const int v = ValueOf(canonical[g + 2]);
            Check(v >= 0);
            canonical[g + 2] = kAlphabet[v & 0x3C];
        }
    }
    Check(canonical == encoded);

    // And the canonical form decodes to the same bytes.
    std::size_t againLength = 0;
    std::unique_ptr<unsigned char[]> again(zor::base::b64_decode(encoded, &againLength));
    if (length == 0) {
        Check(again == nullptr);
    } else {
        Check(again != nullptr && againLength == length &&
              std::memcmp(again.get(), decoded.get(), length) == 0);
    }
    return 0;
}
