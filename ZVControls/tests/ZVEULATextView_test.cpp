// The agreement view: after loading, every run but the links is white with
// no other attribute, links keep their font and take the link colour,
// underline and cursor in force at loading; a failed load changes nothing.
// And the one-link text builder.

#include <PixelRules.h>
#include <gtest/gtest.h>

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "ZVControls/ZVColorUtilities.h"
#include "ZVControls/ZVEULATextView.h"
#include "ZVControls/ZVHyperlinkTextField.h"

namespace {

using zvcontrols::ZVEULATextView;

// The samples are the RTF reader's fuzzing corpus. Their directory is compiled in, so the test
// does not depend on the working directory.
QString corpusFile(const char* name) {
    return QStringLiteral(QT_TESTCASE_SOURCEDIR "/fuzz/corpus/rtf_reader_fuzzer/") +
           QString::fromLatin1(name);
}

// A stretch of text with one format, copied out of the document so that it stays valid when the
// document is loaded again.
struct TextRun {
    QString text;
    QTextCharFormat format;
};

// Goes through the blocks in order and through the fragments of each. An empty block has no
// fragment and adds nothing.
std::vector<TextRun> runs(const QTextDocument& document) {
    std::vector<TextRun> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            out.push_back({it.fragment().text(), it.fragment().charFormat()});
        }
    }
    return out;
}

TEST(ZVEULATextView, PlainRunsWhiteLinksStyled) {
    struct Row {
        const char* file;
        // Empty keeps the view's default, which the checks below expect to be white.
        std::optional<QColor> linkColor;
        int underline;
        int links;
    };
    // The last file has no links: its own fonts and colours must still give way to plain white,
    // and the red link colour must not show up anywhere.
    const Row rows[] = {
        {"links.rtf", std::nullopt, 1, 3},
        {"links.rtf", QColor(0x15, 0x90, 0xD4), 0, 3},
        {"fonts-colours.rtf", QColor(Qt::red), 1, 0},
    };
    for (const Row& row : rows) {
        ZVEULATextView view;
        EXPECT_EQ(view.linkUnderlineStyle(), 1);
        EXPECT_EQ(view.linkColor(), QColor(Qt::white));
        EXPECT_EQ(view.linkCursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(view.textColor(), QColor(Qt::white));
        if (row.linkColor) {
            view.setLinkColor(*row.linkColor);
        }
        // Colour and underline are set before the load because a link takes them at that moment.
        view.setLinkUnderlineStyle(row.underline);
        ASSERT_TRUE(view.loadRTFFileFromPath(corpusFile(row.file)));
        int links = 0;
        QString lastHref;
        for (const TextRun& run : runs(*view.document())) {
            if (run.format.isAnchor()) {
                // Counts where links start. One link may be split into several fragments with the
                // same target, and these add 1 together.
                links += run.format.anchorHref() != lastHref;
                lastHref = run.format.anchorHref();
                EXPECT_EQ(run.format.foreground().color(), view.linkColor())
                    << run.text.toStdString();
                EXPECT_EQ(run.format.fontUnderline(), row.underline == 1);
                // The link keeps its own font.
                EXPECT_EQ(run.format.fontFamilies().toStringList(), QStringList{"Helvetica"});
            } else {
                // Plain text ends a link, so a later link to the same target counts as a new one.
                lastHref.clear();
                EXPECT_EQ(run.format.foreground().color(), QColor(Qt::white))
                    << run.text.toStdString();
                // The foreground brush must be the one property left. A leftover font, size or
                // weight from the file would add a key and fail here.
                EXPECT_EQ(run.format.properties().keys(), QList<int>{QTextFormat::ForegroundBrush})
                    << run.text.toStdString();
            }
        }
        EXPECT_EQ(links, row.links) << row.file;
    }
}

TEST(ZVEULATextView, LinkStylingIsTakenAtLoading) {
    ZVEULATextView view;
    view.resize(400, 200);
    view.setLinkColor(Qt::green);
    view.setLinkCursor(QCursor(Qt::CrossCursor));
    ASSERT_TRUE(view.loadRTFFileFromPath(corpusFile("links.rtf")));
    // Gives the colour of the first link. Without a link it gives an invalid colour, which equals
    // none of those expected below.
    const auto linkColour = [&] {
        for (const TextRun& run : runs(*view.document())) {
            if (run.format.isAnchor()) {
                return run.format.foreground().color();
            }
        }
        return QColor();
    };
    EXPECT_EQ(linkColour(), QColor(Qt::green));
    // Both setters run after the load. The document and the cursor in force must stay as they were
    // until the file is loaded again further down.
    view.setLinkColor(Qt::yellow);
    view.setLinkCursor(QCursor(Qt::PointingHandCursor));
    EXPECT_EQ(linkColour(), QColor(Qt::green));
    EXPECT_EQ(view.appliedLinkCursorShape(), Qt::CrossCursor);
    // The pointer over a link shows the cursor of the load.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTextCursor cursor = view.document()->find("the terms");
    ASSERT_FALSE(cursor.isNull());
    // Two characters into the match, so that the point computed from the cursor lies within the
    // link and not on its edge.
    cursor.setPosition(cursor.selectionStart() + 2);
    const QPoint over = view.cursorRect(cursor).center();
    // Makes sure that the point really hits the link; otherwise the cursor check below would say
    // nothing about links.
    ASSERT_EQ(view.anchorAt(over), "https://example.org/terms");
    zvcontrols::test::moveTo(*view.viewport(), over, Qt::NoButton);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::CrossCursor);
    // The second load takes up the yellow and the hand that the first one had missed.
    ASSERT_TRUE(view.loadRTFFileFromPath(corpusFile("links.rtf")));
    EXPECT_EQ(linkColour(), QColor(Qt::yellow));
    EXPECT_EQ(view.appliedLinkCursorShape(), Qt::PointingHandCursor);

    // A failed load leaves the view as it was.
    const QString before = view.document()->toPlainText();
    EXPECT_FALSE(view.loadRTFFileFromPath("/nonexistent.rtf"));
    EXPECT_EQ(view.document()->toPlainText(), before);
}

// The target holds an ampersand and quotes, which must come back unchanged from the fragment and
// not in escaped form.
TEST(HyperlinkFromString, OneLinkWithTheFontOnlyWhenGiven) {
    for (const bool withFont : {false, true}) {
        QFont font("DejaVu Sans", 15);
        QTextDocument document;
        QTextCursor(&document).insertFragment(
            zvcontrols::hyperlinkFromString("Terms of use", "https://example.org/terms?a=1&b=\"2\"",
                                            withFont ? std::optional<QFont>(font) : std::nullopt));
        const std::vector<TextRun> all = runs(document);
        // A single run means that nothing was put before or after the link. The checks below index
        // it, so the test stops if the count differs.
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].text, "Terms of use");
        EXPECT_EQ(all[0].format.anchorHref(), "https://example.org/terms?a=1&b=\"2\"");
        EXPECT_EQ(all[0].format.foreground().color(), zvcontrols::hyperlinkTextColor());
        EXPECT_TRUE(all[0].format.fontUnderline());
        // Without a font the format must carry no font properties at all, rather than some
        // default, so the text can follow the font of the document it is put in.
        EXPECT_EQ(all[0].format.hasProperty(QTextFormat::FontFamilies), withFont);
        EXPECT_EQ(all[0].format.hasProperty(QTextFormat::FontPointSize), withFont);
    }
}

}  // namespace
