// The hyperlink field: its text as a link to the URL kept, markup in text
// or URL shown as text, the pointing hand, and a click opening the URL
// through the desktop's URL handlers.

#include <gtest/gtest.h>

#include <ReaderAction.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDesktopServices>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "ZVControls/ZVColorUtilities.h"
#include "ZVControls/ZVHyperlinkTextField.h"

namespace {

using zvcontrols::ZVHyperlinkTextField;

// Takes the place of the browser or mail program. QDesktopServices calls the slot by its name,
// which needs the meta-object, hence the macro here and the moc include at the end.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// What a rich-text label shows, as plain text.
QString shown(const ZVHyperlinkTextField& field) {
    // Plain text is returned as it is. Rich text is parsed as HTML, so tags vanish and entities
    // turn back into characters; text equal to what was set proves that its markup had been
    // escaped.
    if (field.textFormat() == Qt::PlainText) {
        return field.text();
    }
    QTextDocument document;
    document.setHtml(field.text());
    return document.toPlainText();
}

TEST(ZVHyperlinkTextField, ShowsItsTextAsALinkToTheUrlKept) {
    struct Row {
        const char* text;
        const char* url;
    };
    // The second row has markup in both the text and the URL, which would break the link if either
    // were inserted without escaping.
    const Row rows[] = {{"Join our community", "https://community.example.org/"},
                        {"<b>not bold</b> & more", "https://example.org/?a=1&b=\"2\""}};
    for (const Row& row : rows) {
        ZVHyperlinkTextField field;
        field.setPlainText(row.text);
        // Before a link is set, the field shows plain text. Setting the link puts an anchor into
        // the field's text, as checked below.
        EXPECT_EQ(field.textFormat(), Qt::PlainText);
        EXPECT_EQ(shown(field), row.text);
        QString url = row.url;
        field.setLinkString(url);
        // Changes the caller's string after the call; the field must still have the URL as it was
        // passed.
        url += "changed";
        EXPECT_EQ(field.linkString(), row.url);
        EXPECT_EQ(shown(field), row.text);
        // The URL stands in a quoted attribute, so its ampersand and quotes must have become
        // entities there, while linkString() gives them back unescaped.
        EXPECT_TRUE(field.text().contains(
            QStringLiteral("<a href=\"%1\">").arg(QString(row.url).toHtmlEscaped())))
            << field.text().toStdString();
        EXPECT_EQ(field.cursor().shape(), Qt::PointingHandCursor);
        EXPECT_TRUE(field.textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_TRUE(field.openExternalLinks());
    }
}

TEST(ZVHyperlinkTextField, AClickOpensTheUrl) {
    UrlCatcher catcher;
    // The handler is registered for the whole process and points at a local object, so it has to
    // be removed before that object goes.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    ZVHyperlinkTextField field;
    field.setPlainText("community");
    field.setLinkString("https://community.example.org/join");
    field.resize(field.sizeHint());
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    // With the field at its size hint, 4 pixels from the left edge at half height lies on the
    // text.
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(4, field.height() / 2));
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl("https://community.example.org/join")});
}

}  // namespace

namespace {

TEST(ZVHyperlinkTextField, LinkStylingReplacesTheShownStyling) {
    ZVHyperlinkTextField field;
    // The font is set before the link and must appear in the HTML built for it, as the family
    // check at the end shows.
    field.setFont(QFont("DejaVu Sans", 13));
    field.setPlainText("Terms");
    field.setLinkString("https://example.org/terms");
    QTextDocument document;
    document.setHtml(field.text());
    const QTextBlock block = document.begin();
    ASSERT_TRUE(block.isValid());
    const QTextCharFormat format = block.begin().fragment().charFormat();
    EXPECT_EQ(block.begin().fragment().text(), "Terms");
    EXPECT_EQ(format.anchorHref(), "https://example.org/terms");
    EXPECT_EQ(format.foreground().color(), zvcontrols::hyperlinkTextColor());
    EXPECT_TRUE(format.fontUnderline());
    EXPECT_EQ(format.fontFamilies().toStringList(), QStringList{"DejaVu Sans"});
}

// No link is set here, so the text itself decides. A space in it, a domain without a dot or
// nothing before the at sign means that no mail is opened.
TEST(ZVHyperlinkTextField, AClickOnAnAddressOpensAMail) {
    struct Row {
        const char* text;
        const char* opened;  // the mail opened, or none
    };
    const Row rows[] = {
        {"support@example.org", "mailto:support@example.org"},
        {"sup port@example.org", nullptr},
        {"support@example", nullptr},
        {"@example.org", nullptr},
    };
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("mailto", &catcher, "open");
    for (const Row& row : rows) {
        // One catcher serves all rows, so it is emptied to keep an earlier row's mail from
        // counting.
        catcher.urls.clear();
        ZVHyperlinkTextField field;
        field.setPlainText(row.text);
        field.resize(200, 20);
        field.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
        // The hand is expected for every row, also for text that opens nothing.
        EXPECT_EQ(field.cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(4, 10));
        EXPECT_EQ(catcher.urls, row.opened ? QList<QUrl>{QUrl(row.opened)} : QList<QUrl>{})
            << row.text;
    }
    QDesktopServices::unsetUrlHandler("mailto");
}

// From the keyboard and a screen reader the field opens what a click opens:
// reached with Tab, Return, Enter or Space opens it once; the accessible
// link's Press does too.
TEST(ZVHyperlinkTextField, KeysAndTheAccessiblePressOpenWhatAClickOpens) {
    struct Row {
        const char* text;
        // With no link the field falls back to a mail to its text, so both ways of opening are
        // tried.
        const char* link;  // none: the text's mail
        const char* opened;
    };
    const Row rows[] = {
        {"community", "https://community.example.org/join", "https://community.example.org/join"},
        {"support@example.org", nullptr, "mailto:support@example.org"},
    };
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QDesktopServices::setUrlHandler("mailto", &catcher, "open");
    for (const Row& row : rows) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Something ahead of the field to start from, so that focus reaches the field through Tab
        // and not by a direct call.
        auto* before = new QLineEdit;
        auto* field = new ZVHyperlinkTextField;
        layout->addWidget(before);
        // The layout gives its widgets to the window, which deletes them at the end of each round.
        layout->addWidget(field);
        field->setPlainText(row.text);
        if (row.link) {
            field->setLinkString(row.link);
        }
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(field->hasFocus()) << row.text;
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            // Emptied before each key, so the comparison with a list of one also catches a key
            // that opens the target twice.
            catcher.urls.clear();
            QTest::keyClick(field, key);
            EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(row.opened)}) << row.text << " " << key;
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(iface, nullptr);
        // The role is a link even when only the text's address makes it one.
        EXPECT_EQ(iface->role(), QAccessible::Link) << row.text;
        EXPECT_EQ(iface->text(QAccessible::Name), QString(row.text));
        ASSERT_NE(iface->actionInterface(), nullptr);
        catcher.urls.clear();
        zvcontrols::test::readerAction(iface, QAccessibleActionInterface::pressAction());
        EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(row.opened)}) << row.text;
    }
    // Both registrations point at the local catcher and are taken back before it is destroyed.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("mailto");
}

}  // namespace

#include "ZVHyperlinkTextField_test.moc"
