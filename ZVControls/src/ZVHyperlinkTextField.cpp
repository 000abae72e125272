#include "ZVControls/ZVHyperlinkTextField.h"

#include <QCursor>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "ZVControls/ZVColorUtilities.h"
#include "ZVControls/ZVEmailValidation.h"

namespace zvcontrols {

QTextDocumentFragment hyperlinkFromString(const QString& text, const QString& address,
                                          const std::optional<QFont>& font) {
    QTextDocument document;
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(address);
    if (font) {
        format.setFont(*font);
    }
    format.setForeground(hyperlinkTextColor());
    format.setFontUnderline(true);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.insertText(text, format);
    cursor.endEditBlock();
    return QTextDocumentFragment(&document);
}

ZVHyperlinkTextField::ZVHyperlinkTextField(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // The cursor the field's tracking area shows.
    setCursor(Qt::PointingHandCursor);
}

void ZVHyperlinkTextField::setPlainText(const QString& text) {
    plain_ = text;
    render();
}

void ZVHyperlinkTextField::setLinkString(const QString& url) {
    link_ = url;
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setOpenExternalLinks(true);
    render();
}

void ZVHyperlinkTextField::render() {
    if (link_.isEmpty()) {
        setTextFormat(Qt::PlainText);
        setText(plain_);
        return;
    }
    // The whole styling is replaced by the one link.
    QTextDocument document;
    QTextCursor(&document).insertFragment(hyperlinkFromString(plain_, link_, font()));
    setTextFormat(Qt::RichText);
    setText(document.toHtml());
}

std::optional<QUrl> ZVHyperlinkTextField::mailtoUrl() const {
    if (!plain_.contains(u'@') || !isEmailAddressValid(plain_)) {
        return std::nullopt;
    }
    const QUrl url(QStringLiteral("mailto:") + plain_, QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

void ZVHyperlinkTextField::mousePressEvent(QMouseEvent* event) {
    if (!plain_.contains(u'@')) {
        QLabel::mousePressEvent(event);
        return;
    }
    if (const auto url = mailtoUrl()) {
        QDesktopServices::openUrl(*url);
    }
    event->accept();
}

}  // namespace zvcontrols
