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

#include "UIControls/HtmlEntities.h"

namespace {

bool validUtf8(std::string_view s) {
    const QString decoded = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    const QByteArray back = decoded.toUtf8();
    return std::string_view(back.constData(), static_cast<std::size_t>(back.size())) == s;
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
        const QString q = orvo::unescapeHtmlEntities(
            QString::fromUtf8(in.data(), static_cast<qsizetype>(in.size())));
        if (q.toUtf8() != QByteArray(out.data(), static_cast<qsizetype>(out.size()))) {
            std::abort();
        }
    }
    return 0;
}
