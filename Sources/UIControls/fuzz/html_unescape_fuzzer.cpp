// Fuzzes the HTML character-reference unescaper on any bytes. The result is
// valid UTF-8; a text without "&" comes back unchanged; the result is at
// most three bytes per input byte (an invalid byte becomes U+FFFD, no
// reference grows more); the QString form agrees on valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <QString>
#include <QStringDecoder>

#include "UIControls/HtmlEntities.h"

namespace {

// Shortest forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int extra = b < 0x80             ? 0
                          : (b & 0xE0) == 0xC0 ? 1
                          : (b & 0xF0) == 0xE0 ? 2
                          : (b & 0xF8) == 0xF0 ? 3
                                               : -1;
        if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) {
            return false;
        }
        std::uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (t & 0x3F);
        }
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string out = orvo::unescapeHtmlEntities(in);
    if (in.find('&') == std::string_view::npos && out != in) {
        std::abort();
    }
    if (in.find('&') != std::string_view::npos && !validUtf8(out)) {
        std::abort();
    }
    if (out.size() > 3 * size) {
        std::abort();
    }
    if (validUtf8(in)) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        const QString q = orvo::unescapeHtmlEntities(
            QString(decoder(QByteArrayView(in.data(), static_cast<qsizetype>(in.size())))));
        if (q.toUtf8() != QByteArray(out.data(), static_cast<qsizetype>(out.size()))) {
            std::abort();
        }
    }
    return 0;
}
