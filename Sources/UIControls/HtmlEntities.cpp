/*
 * Replaces HTML character references in UTF-8 text in one pass from left to right. The text is
 * decoded to code points, so names and digits are examined by character; numeric references go
 * through appendNumeric, named ones through a binary search of the table, and other text is
 * encoded back. Output is not scanned again: with "amp;" in the table, "&amp;lt;" becomes "&lt;"
 * and stays so. An ampersand that starts no known reference remains as text.
 */
#include "UIControls/HtmlEntities.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace orvo {
namespace {

struct Entity {
    std::string_view name;
    std::string_view text;
};

// Has to be sorted by name in byte order, since findEntity searches it by halves. Names stand
// without the ampersand, and a form with the semicolon is a different name from one without.
constexpr Entity kEntities[] = {
#include "UIControls/HtmlEntityTable.inc"
};

constexpr char32_t kReplacement = 0xFFFD;

// The HTML5 replacements of the numbers 0x00, 0x0D and 0x80-0x9F.
char32_t windows1252(std::uint32_t n) {
    // Indexed by n - 0x80, so n has to be 0, 0x0D or within 0x80 to 0x9F, which appendNumeric
    // checks. 0x80 gives U+20AC, while 0x81 gives itself.
    static constexpr char16_t k80[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return n == 0 ? kReplacement : n == 0x0D ? U'\r' : k80[n - 0x80];
}

// Code points a reference may not produce (they vanish).
bool dropped(std::uint32_t n) {
    // The last test catches the two highest code points of each plane: 0x1FFFF & 0xFFFE is 0xFFFE.
    // Tab, line feed and form feed pass.
    return (n >= 0x01 && n <= 0x08) || n == 0x0B || (n >= 0x0E && n <= 0x1F) ||
           (n >= 0x7F && n <= 0x9F) || (n >= 0xFDD0 && n <= 0xFDEF) || (n & 0xFFFE) == 0xFFFE;
}

// Expects a code point of at most 0x10FFFF. U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::u32string decodeUtf8(std::string_view in) {
    std::u32string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const auto b = static_cast<unsigned char>(in[i]);
        int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
        char32_t c = extra == 0   ? b
                     : extra == 1 ? (b & 0x1F)
                     : extra == 2 ? (b & 0x0F)
                                  : (b & 0x07);
        bool ok = extra >= 0 && i + extra < in.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; ok && k <= extra; ++k) {
            const auto t = static_cast<unsigned char>(in[i + k]);
            ok = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // ok is tested first, since extra is -1 for a byte that cannot start a sequence and must
        // not index kMin. The minimum refuses overlong forms such as C0 80. Only one byte is
        // skipped after a failure, so a cut-off E2 82 at the end gives two U+FFFD.
        if (!ok || c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += kReplacement;
            ++i;
            continue;
        }
        out += c;
        i += extra + 1;
    }
    return out;
}

const Entity* findEntity(std::string_view name) {
    const auto it =
        std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                         [](const Entity& e, std::string_view n) { return e.name < n; });
    return it != std::end(kEntities) && it->name == name ? it : nullptr;
}

bool isDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

int hexValue(char32_t c) {
    if (isDigit(c)) {
        return static_cast<int>(c - U'0');
    }
    if (c >= U'a' && c <= U'f') {
        return static_cast<int>(c - U'a' + 10);
    }
    if (c >= U'A' && c <= U'F') {
        return static_cast<int>(c - U'A' + 10);
    }
    return -1;
}

bool endsName(char32_t c) {
    return c == U'\t' || c == U'\n' || c == U'\f' || c == U' ' || c == U'<' || c == U'&' ||
           c == U'#' || c == U';';
}

// The order matters: 0x80 to 0x9F also satisfy dropped and would vanish if that were tested first.
// So 128 gives U+20AC, 1 gives nothing and 0xD800 gives U+FFFD.
void appendNumeric(std::string& out, std::uint32_t n) {
    if (n == 0 || n == 0x0D || (n >= 0x80 && n <= 0x9F)) {
        appendUtf8(out, windows1252(n));
    } else if ((n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF) {
        appendUtf8(out, kReplacement);
    } else if (!dropped(n)) {
        appendUtf8(out, static_cast<char32_t>(n));
    }
}

}  // namespace

std::string unescapeHtmlEntities(std::string_view text) {
    // Without an ampersand the bytes are returned as they came, malformed ones too; with one,
    // malformed bytes turn into U+FFFD in the decoding.
    if (text.find('&') == std::string_view::npos) {
        return std::string(text);
    }
    const std::u32string in = decodeUtf8(text);
    const std::size_t n = in.size();
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < n) {
        if (in[i] != U'&') {
            appendUtf8(out, in[i++]);
            continue;
        }
        std::size_t j = i + 1;
        if (j < n && in[j] == U'#') {
            // Decimal or hexadecimal; values beyond Unicode stay beyond it.
            const bool hex = j + 1 < n && (in[j + 1] == U'x' || in[j + 1] == U'X');
            std::size_t k = j + (hex ? 2 : 1);
            const std::size_t first = k;
            std::uint32_t value = 0;
            for (; k < n && (hex ? hexValue(in[k]) >= 0 : isDigit(in[k])); ++k) {
                const std::uint32_t digit =
                    hex ? static_cast<std::uint32_t>(hexValue(in[k])) : in[k] - U'0';
                // The cap also prevents overflow: 0x110000 * 16 + 15 fits in 32 bits, however many
                // digits follow.
                value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
            }
            // Without digits the ampersand is copied, and reading goes on from the # as plain
            // text.
            if (k == first) {
                appendUtf8(out, in[i++]);
                continue;
            }
            appendNumeric(out, value);
            // The semicolon is optional, and is consumed when present.
            i = k < n && in[k] == U';' ? k + 1 : k;
            continue;
        }
        // Takes 32 characters at most, which bounds the lookups for a long run that has no end
        // mark.
        while (j < n && j - (i + 1) < 32 && !endsName(in[j])) {
            ++j;
        }
        if (j == i + 1) {
            appendUtf8(out, in[i++]);
            continue;
        }
        // The semicolon becomes part of the name looked up.
        if (j < n && in[j] == U';') {
            ++j;
        }
        // The reference's name: only ASCII names are known.
        std::string name;
        bool ascii = true;
        for (std::size_t k = i + 1; k < j; ++k) {
            ascii = ascii && in[k] < 0x80;
            appendUtf8(name, in[k]);
        }
        const Entity* whole = ascii ? findEntity(name) : nullptr;
        if (whole != nullptr) {
            out += whole->text;
            i = j;
            continue;
        }
        // The longest known prefix of at least two characters, then the rest.
        std::size_t length = j - (i + 1);
        const Entity* prefix = nullptr;
        // Starts one short of the whole name, which was tried above. For "notit;" the prefixes
        // "notit", "noti" and "not" are tried in turn; if "not" is the first one known, its text
        // goes out, followed by the remaining "it;".
        for (std::size_t x = length - 1; x >= 2 && x < length; --x) {
            bool prefixAscii = true;
            for (std::size_t k = 0; k < x; ++k) {
                prefixAscii = prefixAscii && in[i + 1 + k] < 0x80;
            }
            // The prefix is ASCII, so its x characters are also the first x bytes of name.
            if (prefixAscii && (prefix = findEntity(std::string_view(name).substr(0, x)))) {
                out += prefix->text;
                for (std::size_t k = i + 1 + x; k < j; ++k) {
                    appendUtf8(out, in[k]);
                }
                break;
            }
        }
        // Nothing matched, so the name goes out as it stood, with its semicolon if it had one.
        if (prefix == nullptr) {
            out += '&';
            out += name;
        }
        // The part copied needs no second look, since the scan for the name stopped before any
        // further ampersand.
        i = j;
    }
    return out;
}

QString unescapeHtmlEntities(const QString& text) {
    if (!text.contains(QLatin1Char('&'))) {
        return text;
    }
    const QByteArray utf8 = text.toUtf8();
    // Passed with its size, so a NUL character within the text does not end it.
    const std::string out = unescapeHtmlEntities(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    // A U+FEFF that a reference made at the start is text, not a byte-order mark.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(out.data(), static_cast<qsizetype>(out.size())));
}

}  // namespace orvo
