// Fuzzes the call session's address and link helpers on UTF-8 text split at
// line feeds into a remote URL, a room, a guest PIN and a base address (and
// the DTMF and layout helpers on the same parts). The display address never
// keeps a PIN (no ":" before its first "@"); the link token is one line of
// percent-encoded Base64 that decodes to room[:PIN]; a link starts with its
// base; a tone list is empty or one tone per character plus "#".
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <string>
#include <vector>

#include "Call/CallSessionController.h"
#include "FuzzCheck.h"
#include "UIControls/StringHelpers.h"

namespace {

using fuzz::check;

bool IsTokenChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
           u == u'%';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList parts = text.split(u'\n');
    const QString url = parts.value(0);
    const QString room = parts.value(1);
    const QString pin = parts.value(2);
    const QString base = parts.value(3, QStringLiteral("https://join.example/m"));

    const QString shown = orvo::remoteURLDisplayAddress(url);
    const qsizetype at = shown.indexOf(u'@');
    check(!(at < 0 ? shown : shown.left(at)).contains(u':'));

    const QString token = orvo::inviteLinkToken(room, pin);
    for (const QChar c : token) {
        check(IsTokenChar(c));
    }
    const QByteArray decoded = QByteArray::fromBase64(
        QByteArray::fromPercentEncoding(token.toLatin1()), QByteArray::AbortOnBase64DecodingErrors);
    const QString joined = orvo::IsBlankString(pin) ? room : room + u':' + pin;
    check(decoded == joined.toUtf8());

    const QString link = orvo::conferenceInviteLink(base, url, pin);
    if (!link.isEmpty()) {
        QString trimmed = base;
        while (trimmed.endsWith(u'/')) {
            trimmed.chop(1);
        }
        check(link.startsWith(trimmed + u'/'));
        for (const QChar c : link.mid(trimmed.size() + 1)) {
            check(IsTokenChar(c));
        }
    }

    const std::vector<int> tones = orvo::dtmfTonesForSequence(pin);
    if (!tones.empty()) {
        check(tones.size() == static_cast<std::size_t>(pin.size()) + 1 && tones.back() == 11);
        for (const int tone : tones) {
            check(tone >= 0 && tone <= 11);
        }
    }

    std::vector<std::string> supported;
    for (const QString& name : parts.mid(4)) {
        supported.push_back(name.toStdString());
    }
    const QString layout = orvo::videoLayoutToSend(room, supported);
    check(layout == QLatin1String("AUTO") || layout == QLatin1String("GRID") || layout == room);
    return 0;
}
