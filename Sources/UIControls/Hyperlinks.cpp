/*
 * Finds web and e-mail links in plain text and builds rich text that shows them. findLinks makes
 * one pass from left to right and returns ranges with their target URLs. detectHyperlinks lays
 * those ranges over a document as character formats, and attributedStringByDetectingHyperlinks
 * does the same on a clone. The functions that return a document hand its ownership to the caller
 * and leave the one passed in unchanged.
 */
#include "UIControls/Hyperlinks.h"

#include <QTextCursor>
#include <QTextDocument>

#include "UIControls/EmailAddress.h"
#include "UIControls/StringHelpers.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

bool startsWithAt(const QString& text, qsizetype at, QLatin1StringView prefix) {
    return QStringView(text).mid(at).startsWith(prefix, Qt::CaseInsensitive);
}

// Characters that end a link.
bool isTerminator(QChar c) {
    return c.isSpace() || c == u'<' || c == u'>' || c == u'"' || c == u'`' || c == u'{' ||
           c == u'}' || c == u'|' || c == u'\\' || c == u'^' ||
           c.category() == QChar::Other_Control;
}

// Trailing punctuation belongs to the sentence; a ")" stays when it closes a "(" of the link.
qsizetype trimTrailing(const QString& text, qsizetype start, qsizetype end) {
    // A "(" is not trimmed, so open stays right while close falls with each ")" dropped. For
    // "a.org/x_(y))." the full stop goes, then one ")" because 1 < 2; at 1 and 1 the loop stops
    // with "a.org/x_(y)".
    const QStringView link = QStringView(text).mid(start, end - start);
    qsizetype open = link.count(u'(');
    qsizetype close = link.count(u')');
    while (end > start) {
        const QChar c = text[end - 1];
        if (QStringLiteral(".,;:!?'*").contains(c)) {
            --end;
        } else if (c == u')' && open < close) {
            --end;
            --close;
        } else {
            break;
        }
    }
    return end;
}

bool isWordBoundaryBefore(const QString& text, qsizetype at) {
    return at == 0 || !(text[at - 1].isLetterOrNumber() || text[at - 1] == u'.' ||
                        text[at - 1] == u'@' || text[at - 1] == u'/' || text[at - 1] == u':');
}

bool isAddressChar(QChar c) {
    return c.unicode() < 128 && (c.isLetterOrNumber() || QStringLiteral("._%+-").contains(c));
}

}  // namespace

std::vector<FoundLink> findLinks(const QString& text) {
    std::vector<FoundLink> links;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isWordBoundaryBefore(text, i)) {
            ++i;
            continue;
        }
        qsizetype prefix = 0;
        QString scheme;
        if (startsWithAt(text, i, QLatin1StringView("https://"))) {
            prefix = 8;
        } else if (startsWithAt(text, i, QLatin1StringView("http://"))) {
            prefix = 7;
        } else if (startsWithAt(text, i, QLatin1StringView("mailto:"))) {
            prefix = 7;
        } else if (startsWithAt(text, i, QLatin1StringView("www."))) {
            prefix = 4;
            scheme = QStringLiteral("https://");
        }
        if (prefix > 0) {
            qsizetype end = i + prefix;
            while (end < text.size() && !isTerminator(text[end])) {
                ++end;
            }
            end = trimTrailing(text, i + prefix, end);
            const QString body = text.mid(i + prefix, end - i - prefix);
            const bool mailto = startsWithAt(text, i, QLatin1StringView("mailto:"));
            // The address is checked without its "?" query, which stays in the URL. Other links
            // need a letter or digit right after the prefix; isEmpty() has to be tested first, as
            // body[0] needs a character.
            const bool usable = mailto ? isEmailAddressValid(body.section(u'?', 0, 0))
                                       : !body.isEmpty() && body[0].isLetterOrNumber();
            if (usable) {
                links.push_back({i, end - i, scheme + text.mid(i, end - i)});
                i = end;
                continue;
            }
            i += prefix;
            continue;
        }
        // A bare address: the longest run of address characters with an "@".
        if (isAddressChar(text[i])) {
            qsizetype end = i;
            while (end < text.size() && (isAddressChar(text[end]) || text[end] == u'@')) {
                ++end;
            }
            end = trimTrailing(text, i, end);
            const QString candidate = text.mid(i, end - i);
            // A run that fails here is skipped whole below, so its tail is not tried again as an
            // address of its own.
            if (candidate.contains(u'@') && isEmailAddressValid(candidate)) {
                links.push_back({i, end - i, QStringLiteral("mailto:") + candidate});
                i = end;
                continue;
            }
            // Skip the rest of this word.
            while (i < text.size() && (isAddressChar(text[i]) || text[i] == u'@')) {
                ++i;
            }
            continue;
        }
        ++i;
    }
    return links;
}

std::unique_ptr<QTextDocument> attributedStringWithNewName(const QTextDocument& document,
                                                           const std::optional<QString>& text,
                                                           const QColor& color) {
    auto copy = std::unique_ptr<QTextDocument>(document.clone());
    QTextCursor cursor(copy.get());
    if (text) {
        QTextCursor first(copy.get());
        first.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        // Read before the text is removed, since the removal takes the first character and its
        // format away.
        const QTextCharFormat format = first.charFormat();
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        cursor.insertText(*text, format);
    }
    // insertText() leaves the cursor without a selection, so everything is selected again. The
    // merge sets the foreground and keeps fonts and other properties.
    cursor.select(QTextCursor::Document);
    QTextCharFormat colour;
    colour.setForeground(color);
    cursor.mergeCharFormat(colour);
    return copy;
}

std::unique_ptr<QTextDocument> hyperlinkFromString(const QString& text, const QUrl& url,
                                                   const std::optional<QFont>& font) {
    auto document = std::make_unique<QTextDocument>();
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(url.toString(QUrl::FullyEncoded));
    if (font) {
        format.setFont(*font);
    }
    format.setForeground(hyperlinkTextColor());
    format.setFontUnderline(true);
    QTextCursor(document.get()).insertText(text, format);
    return document;
}

void detectHyperlinks(QTextDocument& document) {
    // toPlainText() gives one character per document position, with paragraph breaks as newlines,
    // so offsets from findLinks serve as cursor positions. Merging formats changes no text, which
    // keeps the later offsets valid during the loop.
    const QString text = document.toPlainText();
    for (const FoundLink& link : findLinks(text)) {
        if (link.length == 0) {
            continue;
        }
        QTextCursor cursor(&document);
        cursor.setPosition(static_cast<int>(link.start));
        cursor.setPosition(static_cast<int>(link.start + link.length), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorHref(link.url);
        format.setForeground(hyperlinkTextColor());
        format.setFontUnderline(true);
        cursor.mergeCharFormat(format);
    }
}

std::unique_ptr<QTextDocument> attributedStringByDetectingHyperlinks(
    const QTextDocument& document) {
    auto copy = std::unique_ptr<QTextDocument>(document.clone());
    detectHyperlinks(*copy);
    return copy;
}

}  // namespace orvo
