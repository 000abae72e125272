// Fuzzes the speaker initials and the chat cut on any text: the cut is a
// prefix of the trimmed text, at most 2048 UTF-16 units, never ends inside a
// surrogate pair and is stable when cut again; initials are whole names
// below four characters, else at most three characters, each a whole code
// point of the name upper-cased.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "Call/ChatPanel.h"
#include "Call/SpeechToTextIcons.h"
#include "FuzzCheck.h"

namespace {

using fuzz::check;

bool wellFormed(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()) {
                return false;
            }
            ++i;
        } else if (text.at(i).isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

qsizetype codePoints(const QString& text) {
    return static_cast<qsizetype>(text.toUcs4().size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString trimmed = text.trimmed();
    const QString sent = orvo::chatMessageToSend(text);
    check(sent.size() <= orvo::kChatMessageMaximumLength);
    check(trimmed.startsWith(sent));
    check(sent.isEmpty() == trimmed.isEmpty());
    check(sent.size() >= std::min<qsizetype>(trimmed.size(), orvo::kChatMessageMaximumLength) - 1);
    check(wellFormed(sent) || !wellFormed(trimmed));
    check(orvo::chatMessageToSend(sent) == sent || sent.trimmed() != sent);

    const QString initials = orvo::speakerInitials(text);
    if (codePoints(text) < 4) {
        check(initials == text);
    } else {
        check(wellFormed(initials) || !wellFormed(text));
        // Three initials; upper-casing may make one character three.
        check(codePoints(initials) <= 9);
        // Each initial comes from the name: the name upper-cased holds it.
        const QString upper = text.toUpper();
        for (const char32_t c : initials.toUcs4()) {
            check(upper.contains(QString::fromUcs4(&c, 1)));
        }
    }
    return 0;
}
