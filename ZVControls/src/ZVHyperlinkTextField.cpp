#include "ZVControls/ZVHyperlinkTextField.h"

#include <QCursor>

namespace zvcontrols {

ZVHyperlinkTextField::ZVHyperlinkTextField(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void ZVHyperlinkTextField::setPlainText(const QString& text) {
    plain_ = text;
    render();
}

void ZVHyperlinkTextField::setLinkString(const QString& url) {
    link_ = url;
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setOpenExternalLinks(true);
    setCursor(Qt::PointingHandCursor);
    render();
}

void ZVHyperlinkTextField::render() {
    if (link_.isEmpty()) {
        setTextFormat(Qt::PlainText);
        setText(plain_);
        return;
    }
    setTextFormat(Qt::RichText);
    setText(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(link_.toHtmlEscaped(), plain_.toHtmlEscaped()));
}

}  // namespace zvcontrols
