// A text field that shows its own text as a hyperlink: selectable, opening
// the link in the desktop's browser, with a pointing-hand cursor.
#pragma once

#include <QLabel>
#include <QString>

#include "ZVControls/ZVControlsExport.h"

namespace zvcontrols {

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

private:
    void render();

    QString link_;
    QString plain_;
};

}  // namespace zvcontrols
