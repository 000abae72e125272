// Links in text: the link finder for remote text (http, https and mailto only)
// and the rich-text helpers that mark links and recolour texts.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

namespace orvo {

struct FoundLink {
    qsizetype start = 0;
    qsizetype length = 0;
    QString url;  // the matched text; "www." hosts get "https://", addresses "mailto:"
};

// Links in plain text, in order and not overlapping: http:// and https://
// URLs, mailto: addresses, "www." hosts and bare e-mail addresses. No other
// scheme (file:, sip:, javascript:, data:, ...) is ever a link.
std::vector<FoundLink> findLinks(const QString& text);

// A copy whose whole text has `color` as foreground; with `text`, that text
// with the character format of the document's first character.
std::unique_ptr<QTextDocument> attributedStringWithNewName(const QTextDocument& document,
                                                           const std::optional<QString>& text,
                                                           const QColor& color);
// The text as one link to `url`: anchor, optional font, hyperlinkTextColor,
// single underline.
std::unique_ptr<QTextDocument> hyperlinkFromString(const QString& text, const QUrl& url,
                                                   const std::optional<QFont>& font);
// Marks every found link: anchor to the link, hyperlinkTextColor, single
// underline; text without links is left untouched.
void detectHyperlinks(QTextDocument& document);
std::unique_ptr<QTextDocument> attributedStringByDetectingHyperlinks(const QTextDocument& document);

}  // namespace orvo
