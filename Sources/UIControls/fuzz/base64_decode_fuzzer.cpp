// Fuzzes the Base64 reader on any text: what it reads is three bytes per
// quartet of alphabet characters less the padding, and writing those bytes
// and reading them back gives them again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "UIControls/StringHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);
    const QString alphabet = orvo::base64CharacterSet();
    qsizetype kept = 0;
    qsizetype padding = 0;
    for (QChar c : text) {
        if (alphabet.contains(c)) {
            ++kept;
            padding += c == u'=' ? 1 : 0;
        }
    }
    if (const auto decoded = orvo::dataWithBase64String(text)) {
        if (kept % 4 != 0 || decoded->size() != kept / 4 * 3 - padding) {
            std::abort();
        }
        if (orvo::dataWithBase64String(orvo::base64String(*decoded)) != *decoded) {
            std::abort();
        }
    }
    if (orvo::dataWithBase64String(orvo::base64String(bytes)) != bytes) {
        std::abort();
    }
    return 0;
}
