// Fuzzes the link finder and the link marking on any text: links come in
// order inside the text without overlapping, only as http, https or mailto,
// each the text it covers (with "https://" or "mailto:" before a bare host
// or address); marking keeps the text and answers within a bounded time.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>

#include "FuzzCheck.h"
#include "UIControls/Hyperlinks.h"

using fuzz::check;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    return fuzz::timed(std::chrono::seconds(2), [&] {
        qsizetype end = 0;
        for (const orvo::FoundLink& link : orvo::findLinks(text)) {
            check(link.start >= end && link.length > 0 && link.start + link.length <= text.size());
            end = link.start + link.length;
            const QString covered = text.mid(link.start, link.length);
            const bool web = link.url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                             link.url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
            check(web || link.url.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive));
            check(link.url == covered || link.url == QLatin1String("https://") + covered ||
                  link.url == QLatin1String("mailto:") + covered);
        }
        QTextDocument document;
        QTextCursor(&document).insertText(text);
        const QString before = document.toPlainText();
        orvo::detectHyperlinks(document);
        check(document.toPlainText() == before);
        return 0;
    });
}
