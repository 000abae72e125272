// The licence agreement window under the offscreen platform: the licence
// made from eula.rtf at build time, its colours and links.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EnglishCatalog.h"
#include "App/Shell/EULAWindow.h"
#include "OpenedUrls.h"

namespace {

using orvo::EULACoordinator;

// Opens the licence window through its coordinator and checks what it shows, what its links do,
// when the file is read and what each way of closing reports. The delegate here writes both
// callbacks into one list, so a test can compare what was heard and in which order. Every test
// starts with a new coordinator, while the English catalogue is installed once for the suite
// because the expected title is English text. Tests that look at the window go through
// openWindow(), which waits for it to be exposed before positions are measured or the mouse is
// used.
class Closes : public QObject, public orvo::EULACoordinatorDelegate {
public:
    void didSelectCloseEULA() override { heard.push_back("select close"); }
    void didCloseEULAWindow() override { heard.push_back("window closed"); }
    std::vector<std::string> heard;
};

// A stretch of text that has one character format throughout.
struct TextRun {
    QString text;
    QTextCharFormat format;
};

// Walks the paragraphs and, within each, the fragments, so the runs come in reading order. A
// paragraph without text adds no run.
std::vector<TextRun> runsOf(const QTextDocument& document) {
    std::vector<TextRun> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            runs.push_back({it.fragment().text(), it.fragment().charFormat()});
        }
    }
    return runs;
}

class EULAWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        english_ = new orvo::test::EnglishCatalog();
        ASSERT_TRUE(english_->installed());
    }
    static void TearDownTestSuite() {
        delete english_;
    }
    void SetUp() override {
        coordinator_ = std::make_unique<EULACoordinator>();
        // The delegate is declared before the coordinator in the fixture, so it is still there
        // while the coordinator is destroyed.
        coordinator_->setDelegate(&closes_);
    }
    orvo::EULAViewController* openWindow() {
        orvo::EULAWindowController* window = coordinator_->createRootWindowController();
        window->showWindow();
        // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window->window()));
        return window->eulaViewController();
    }

    static orvo::test::EnglishCatalog* english_;
    Closes closes_;
    std::unique_ptr<EULACoordinator> coordinator_;
};

orvo::test::EnglishCatalog* EULAWindowTest::english_ = nullptr;

TEST_F(EULAWindowTest, ShowsTheLicenceWithItsLinks) {
    orvo::EULAViewController* view = openWindow();
    EXPECT_EQ(view->titleLabel()->text(), "End-User Licence Agreement");
    EXPECT_EQ(view->titleLabel()->palette().color(QPalette::WindowText), QColor("#2D2D2D"));
    QTextBrowser* text = view->eulaTextView();
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->toPlainText().startsWith("Orvo End-User Licence Agreement"));
    EXPECT_TRUE(text->toPlainText().contains("placeholder licence for development builds"));

    std::map<QString, QString> links;  // href -> text
    int plainRuns = 0;
    for (const TextRun& run : runsOf(*text->document())) {
        SCOPED_TRACE(run.text.toStdString());
        if (run.format.isAnchor()) {
            // Appended, not assigned: a link cut into several fragments still gives its whole text
            // under one address.
            links[run.format.anchorHref()] += run.text;
            EXPECT_EQ(run.format.foreground().color(), QColor(Qt::blue));
            EXPECT_EQ(run.format.underlineStyle(), QTextCharFormat::SingleUnderline);
        } else {
            ++plainRuns;
            EXPECT_EQ(run.format.foreground().color(), QColor("#2D2D2D"));
            // The file's fonts are gone (the heading was bold).
            for (const int property :
                 {QTextFormat::FontWeight, QTextFormat::FontPointSize, QTextFormat::FontFamilies,
                  QTextFormat::FontItalic, QTextFormat::FontSizeAdjustment}) {
                // Asks whether the property is set at all, so a weight or size stated in the file
                // fails even where it equals the default.
                EXPECT_FALSE(run.format.hasProperty(property)) << property;
            }
        }
    }
    // With no plain run the colour and font checks above would have passed without looking at
    // anything.
    EXPECT_GT(plainRuns, 0);
    const std::map<QString, QString> expected = {
        {"https://zelvane.example/orvo/open-source", "https://zelvane.example/orvo/open-source"},
        {"mailto:licence@zelvane.example", "licence@zelvane.example"},
    };
    // Comparing the whole map also catches a link that should not be there.
    EXPECT_EQ(links, expected);
}

// Clicking a link hands it to the desktop (never opened here); over a link
// the cursor is the pointing hand.
TEST_F(EULAWindowTest, LinksOpenOnClick) {
    struct Case {
        QString scheme;
        QString href;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"https", "https://zelvane.example/orvo/open-source",
         "https://zelvane.example/orvo/open-source"},
        {"mailto", "mailto:licence@zelvane.example", "licence@zelvane.example"},
    };
    orvo::EULAViewController* view = openWindow();
    QTextBrowser* text = view->eulaTextView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href.toStdString());
        orvo::test::OpenedUrls opened(c.scheme);
        const int at = text->toPlainText().indexOf(c.shown);
        ASSERT_GE(at, 0);
        QTextCursor cursor(text->document());
        // Two characters in, so the point lies inside the link and not on its edge: for the mail
        // address, between "li" and "cence".
        cursor.setPosition(at + 2);
        text->ensureCursorVisible();
        const QPoint point = text->cursorRect(cursor).center();
        // The cursor's shape changes on a move over the link, so the move has to come before the
        // shape is checked.
        QTest::mouseMove(text->viewport(), point);
        EXPECT_EQ(text->anchorAt(point), c.href);
        EXPECT_EQ(text->viewport()->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        EXPECT_EQ(opened.urls(), std::vector<QUrl>{QUrl(c.href)});
    }
}

// Each opening reads the file again; a missing one leaves the text empty.
TEST_F(EULAWindowTest, ReadsTheFileAtEachOpening) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("eula.html");
    coordinator_->setEULAPath(path);
    struct Case {
        // No value means that no file is there when the view is made.
        std::optional<QByteArray> html;
        QString shown;
    };
    const std::vector<Case> cases = {
        {QByteArray("<p><b>First</b> text</p>"), "First text"},
        {QByteArray("<p>Second</p>"), "Second"},
        {std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        // Takes away the file of the case before; without this the last case would still find
        // "Second".
        QFile::remove(path);
        if (c.html) {
            // The inner scope closes the file, and so writes out its buffer, before the view below
            // reads it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.html);
        }
        // The same coordinator is asked each time, so text kept from an earlier opening would show
        // up as a mismatch.
        orvo::EULAViewController* view = coordinator_->createRootViewController();
        EXPECT_EQ(view->eulaTextView()->toPlainText(), c.shown);
        EXPECT_EQ(view->cornerRadius(), 8);
    }
}

// Links of other kinds are not followed: nothing is opened and the view
// keeps the agreement.
TEST_F(EULAWindowTest, OtherLinksAreNotFollowed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("eula.html");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "<p>See <a href=\"file:///etc/passwd\">local</a> and <a href=\"other.html\">"
        "relative</a> and <a href=\"http://example.test/\">plain</a>.</p>");
    // The file object lives to the end of the test, so its buffered text has to be written out
    // here, before the window reads it.
    file.close();
    coordinator_->setEULAPath(path);
    QTextBrowser* text = openWindow()->eulaTextView();
    const QString shown = text->toPlainText();
    // These two catch an attempt to open the file or http link. The relative link has no scheme to
    // catch; the unchanged text below covers it.
    orvo::test::OpenedUrls files(QStringLiteral("file"));
    orvo::test::OpenedUrls plain(QStringLiteral("http"));
    for (const char* word : {"local", "relative", "plain"}) {
        SCOPED_TRACE(word);
        QTextCursor cursor(text->document());
        cursor.setPosition(shown.indexOf(QLatin1String(word)) + 2);
        const QPoint point = text->cursorRect(cursor).center();
        // Proves that the click will land on a link. A click beside it would also leave everything
        // unchanged and the test would pass for nothing.
        ASSERT_FALSE(text->anchorAt(point).isEmpty());
        QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        // Following a link inside the browser would replace the text, which is how the
        // "other.html" case would show.
        EXPECT_EQ(text->toPlainText(), shown);
    }
    EXPECT_TRUE(files.urls().empty());
    EXPECT_TRUE(plain.urls().empty());
}

TEST_F(EULAWindowTest, ClosePaths) {
    struct Case {
        const char* name;
        std::function<void(orvo::EULAWindowController*)> close;
        std::vector<std::string> heard;
        // The Close button alone leaves the window up: it tells the delegate, which here does
        // nothing but note it. The close box and Escape close the window themselves.
        bool stillShown;
    };
    const std::vector<Case> cases = {
        {"Close button",
         [](orvo::EULAWindowController* w) {
             QTest::mouseClick(w->eulaViewController()->closeButton(), Qt::LeftButton);
         },
         {"select close"},
         true},
        {"close box",
         [](orvo::EULAWindowController* w) { w->window()->close(); },
         {"window closed"},
         false},
        {"Escape",
         [](orvo::EULAWindowController* w) { QTest::keyClick(w->window(), Qt::Key_Escape); },
         {"window closed"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closes_.heard.clear();
        // A new coordinator for each case, so a window closed in one does not carry over to the
        // next.
        coordinator_ = std::make_unique<EULACoordinator>();
        coordinator_->setDelegate(&closes_);
        openWindow();
        orvo::EULAWindowController* window = coordinator_->rootWindowController();
        c.close(window);
        EXPECT_EQ(closes_.heard, c.heard);
        EXPECT_EQ(window->window()->isVisible(), c.stillShown);
        // Closing from code is not reported. After the Close button the window is still open here
        // and must go without a "window closed"; in the other two cases it is already closed and
        // must not be reported again.
        window->close();
        EXPECT_EQ(closes_.heard, c.heard);
    }
}

}  // namespace
