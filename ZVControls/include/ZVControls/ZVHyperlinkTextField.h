// A text field that shows its own text as a hyperlink: selectable, opening
// the link in the desktop's browser, with a pointing-hand cursor; a text
// with "@" opens a new mail to it on click. And the one-link text builder.
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <QTextDocumentFragment>
#include <QUrl>
#include <optional>

#include "ZVControls/ZVControlsExport.h"

namespace zvcontrols {

// `text` as one link to `address` (an absolute URL's text, kept as given:
// QUrl would re-encode it) in `hyperlinkTextColor` with a single underline;
// the font only when one is given.
ZVCONTROLS_EXPORT QTextDocumentFragment hyperlinkFromString(const QString& text,
                                                            const QString& address,
                                                            const std::optional<QFont>& font);

class ZVCONTROLS_EXPORT ZVHyperlinkTextField : public QLabel {
    Q_OBJECT

public:
    explicit ZVHyperlinkTextField(QWidget* parent = nullptr);

    // Keeps a copy of `url` and shows the field's current text (plainText())
    // as a link to it in the field's font; texts and URL are escaped, so
    // neither is read as markup.
    void setLinkString(const QString& url);
    QString linkString() const { return link_; }
    // The text shown, without markup.
    QString plainText() const { return plain_; }
    // Sets the text shown; with a link kept, it is shown as that link.
    void setPlainText(const QString& text);
    // The mail address a click opens: "mailto:" and the text, when the text
    // has "@" and is a valid e-mail address; else none.
    std::optional<QUrl> mailtoUrl() const;
    // What a click opens: the link kept, else the text's mail; none without
    // either.
    std::optional<QUrl> clickUrl() const;
    // Opens clickUrl() through the desktop's URL handlers.
    void openClickUrl() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Return, Enter or Space: what a click opens.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void render();

    QString link_;
    QString plain_;
};

}  // namespace zvcontrols
