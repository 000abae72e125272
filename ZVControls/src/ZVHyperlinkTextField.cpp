/*
 * Shows a label whose text can open a link or, when the text is itself an email address, a mail
 * message. The setters store the text and the link, and render() rebuilds the QLabel content and
 * focus policy from both. clickUrl() decides what the keyboard and the screen reader's press
 * action open, while mousePressEvent() handles address text itself and leaves other presses to
 * QLabel. An accessibility factory, installed with the first field, presents each field as a link.
 */
#include "ZVControls/ZVHyperlinkTextField.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QCursor>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "ZVControls/ZVButtonAccessibility.h"
#include "ZVControls/ZVColorUtilities.h"
#include "ZVControls/ZVEmailValidation.h"
#include "ZVControls/ZVFocusRing.h"

namespace zvcontrols {

namespace {

// A link for screen readers, named by its text, pressed to open it.
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(ZVHyperlinkTextField* field)
        : QAccessibleWidget(field, QAccessible::Link) {}
    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        // An accessible name set on the widget wins; the shown text fills in only for an empty
        // name.
        return t == QAccessible::Name && own.isEmpty() ? field()->plainText() : own;
    }
    QStringList actionNames() const override {
        // Without something to open, no press action is offered.
        return field()->clickUrl() ? QStringList{QAccessibleActionInterface::pressAction()}
                                   : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::pressAction() && field()->isEnabled()) {
            // The action captures the field rather than this interface, so it does not depend on
            // how long the interface lives.
            ZVHyperlinkTextField* target = field();
            queueAccessibleAction(target, [target] { target->openClickUrl(); });
        }
    }

private:
    ZVHyperlinkTextField* field() const { return static_cast<ZVHyperlinkTextField*>(widget()); }
};

QAccessibleInterface* linkFactory(const QString&, QObject* object) {
    if (auto* field = qobject_cast<ZVHyperlinkTextField*>(object)) {
        return new LinkAccessible(field);
    }
    // Null tells Qt that this factory does not handle the object, so others are tried.
    return nullptr;
}

}  // namespace

QTextDocumentFragment hyperlinkFromString(const QString& text, const QString& address,
                                          const std::optional<QFont>& font) {
    QTextDocument document;
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(address);
    // The font goes in before the underline, because setFont() also writes the font's own
    // underline setting and would undo it.
    if (font) {
        format.setFont(*font);
    }
    format.setForeground(hyperlinkTextColor());
    format.setFontUnderline(true);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.insertText(text, format);
    cursor.endEditBlock();
    // The fragment holds its own copy of the content, so it outlives the local document.
    return QTextDocumentFragment(&document);
}

ZVHyperlinkTextField::ZVHyperlinkTextField(QWidget* parent) : QLabel(parent) {
    // A static initialiser runs once per process, so later fields do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(linkFactory);
        return true;
    }();
    static_cast<void>(installed);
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
    // QLabel changes the focus policy when these flags are set, so render() has to come afterwards
    // to have the last word.
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setOpenExternalLinks(true);
    render();
}

void ZVHyperlinkTextField::render() {
    // Reached with Tab when a click opens something.
    setFocusPolicy(link_.isEmpty() && !mailtoUrl() ? Qt::NoFocus : Qt::StrongFocus);
    if (link_.isEmpty()) {
        // Plain format keeps text that looks like markup from being interpreted.
        setTextFormat(Qt::PlainText);
        setText(plain_);
        return;
    }
    // The whole styling is replaced by the one link.
    QTextDocument document;
    // Building the HTML through a document escapes characters such as "<" in the text and the
    // address.
    QTextCursor(&document).insertFragment(hyperlinkFromString(plain_, link_, font()));
    setTextFormat(Qt::RichText);
    setText(document.toHtml());
}

std::optional<QUrl> ZVHyperlinkTextField::mailtoUrl() const {
    // The "@" test comes first, so ordinary text never reaches the validator.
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
    // Text with an "@" has its press accepted even when no valid address comes out of it.
    if (const auto url = mailtoUrl()) {
        QDesktopServices::openUrl(*url);
    }
    event->accept();
}

// A link that was set takes precedence over an address found in the text; nullopt means there is
// nothing to open.
std::optional<QUrl> ZVHyperlinkTextField::clickUrl() const {
    if (!link_.isEmpty()) {
        return QUrl(link_);
    }
    return plain_.contains(u'@') ? mailtoUrl() : std::nullopt;
}

void ZVHyperlinkTextField::openClickUrl() const {
    if (const auto url = clickUrl()) {
        QDesktopServices::openUrl(*url);
    }
}

void ZVHyperlinkTextField::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Auto-repeat is left out so that a held key does not open the target repeatedly. Keys not
    // handled here go on to QLabel.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        !event->isAutoRepeat() && clickUrl()) {
        openClickUrl();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ZVHyperlinkTextField::paintEvent(QPaintEvent* event) {
    // The label paints first, so that the ring lies over its text.
    QLabel::paintEvent(event);
    QPainter painter(this);
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    drawFocusRing(painter, *this, shape);
}

}  // namespace zvcontrols
