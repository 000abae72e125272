// The link finder on remote text and the rich-text link and colour helpers.

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "UIControls/Hyperlinks.h"
#include "UIControls/Utilities.h"

namespace {

using namespace orvo;

TEST(Hyperlinks, OnlyWebAndMailLinksAreFound) {
    struct Row {
        const char* text;
        std::vector<std::pair<const char*, const char*>> links;  // matched text, url
    };
    const Row rows[] = {
        {"see https://example.com/a?b=1.",
         {{"https://example.com/a?b=1", "https://example.com/a?b=1"}}},
        {"HTTP://Example.com", {{"HTTP://Example.com", "HTTP://Example.com"}}},
        {"(http://x.org/wiki/A_(b))", {{"http://x.org/wiki/A_(b)", "http://x.org/wiki/A_(b)"}}},
        {"go to www.example.org, now", {{"www.example.org", "https://www.example.org"}}},
        {"mail jane@example.com!", {{"jane@example.com", "mailto:jane@example.com"}}},
        {"mailto:jane@example.com?subject=x",
         {{"mailto:jane@example.com?subject=x", "mailto:jane@example.com?subject=x"}}},
        {"a http://a.b and www.c.d",
         {{"http://a.b", "http://a.b"}, {"www.c.d", "https://www.c.d"}}},
        {"file:///etc/passwd", {}},
        {"sip:alice@example.com", {}},
        {"javascript:alert(1)", {}},
        {"data:text/html,<b>x</b>", {}},
        {"orvo://join?room=1", {}},
        {"https://", {}},
        {"mailto:nobody", {}},
        {"<a href=\"javascript:x\">https</a>", {}},
        {"xhttps://example.com", {}},
        {"no links here", {}},
    };
    for (const Row& row : rows) {
        const QString text = QString::fromUtf8(row.text);
        const auto found = findLinks(text);
        // An assertion rather than an expectation, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(found.size(), row.links.size()) << row.text;
        for (size_t i = 0; i < found.size(); ++i) {
            // start and length count QString's UTF-16 units, as mid() does, not the bytes of the
            // UTF-8 row.
            EXPECT_EQ(text.mid(found[i].start, found[i].length), row.links[i].first) << row.text;
            EXPECT_EQ(found[i].url, row.links[i].second) << row.text;
        }
    }
}

// A stretch of text with one character format, reduced to the attributes that the link helpers
// set.
struct Run {
    QString text;
    QString href;
    QColor colour;
    bool underline;
};

// Flattens the document block by block into its fragments. Neighbouring text of equal format
// within a block forms one fragment, so the number of runs also tells whether a helper has split
// or reformatted anything.
std::vector<Run> runs(const QTextDocument& document) {
    std::vector<Run> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            out.push_back(
                {it.fragment().text(), f.anchorHref(), f.foreground().color(), f.fontUnderline()});
        }
    }
    return out;
}

TEST(Hyperlinks, DetectingMarksLinksAndLeavesTheRest) {
    QTextDocument document;
    QTextCharFormat plain;
    plain.setForeground(Qt::black);
    // insertText() takes the string literally, so "<b>" stays visible text and doesn't turn into
    // formatting.
    QTextCursor(&document).insertText("Join <b>www.example.org</b> or sip:x@y.z", plain);
    const auto copy = attributedStringByDetectingHyperlinks(document);
    const auto marked = runs(*copy);
    // The one link splits the single run in three: the text before it, the link and the text after
    // it. The sip: address stays in the last run because it gives no link.
    ASSERT_EQ(marked.size(), 3u);
    EXPECT_EQ(marked[0].text, "Join <b>");
    EXPECT_TRUE(marked[0].href.isEmpty());
    EXPECT_EQ(marked[1].text, "www.example.org");
    EXPECT_EQ(marked[1].href, "https://www.example.org");
    EXPECT_EQ(marked[1].colour, hyperlinkTextColor());
    EXPECT_TRUE(marked[1].underline);
    EXPECT_EQ(marked[2].text, "</b> or sip:x@y.z");
    EXPECT_EQ(marked[2].colour, QColor(Qt::black));
    EXPECT_EQ(runs(document).size(), 1u);  // the original is untouched

    QTextDocument none;
    QTextCursor(&none).insertText("nothing", plain);
    // This form works on the document itself. With no link found, the text must remain one run
    // without an href.
    detectHyperlinks(none);
    EXPECT_EQ(runs(none).size(), 1u);
    EXPECT_TRUE(runs(none)[0].href.isEmpty());
}

TEST(Hyperlinks, HyperlinkAndRecolouredCopies) {
    QFont font;
    font.setPointSize(17);
    // The spaces in the path must come out as %20 in the href.
    const auto link = hyperlinkFromString("Terms", QUrl("https://example.com/terms of use"), font);
    const auto r = runs(*link);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text, "Terms");
    EXPECT_EQ(r[0].href, "https://example.com/terms%20of%20use");
    EXPECT_EQ(r[0].colour, hyperlinkTextColor());
    EXPECT_TRUE(r[0].underline);
    EXPECT_EQ(QTextCursor(link.get()).block().begin().fragment().charFormat().font().pointSize(),
              17);

    // Replaces both text and colour. The link target has to survive, because the new text takes
    // over the format of the old.
    const auto renamed = attributedStringWithNewName(*link, QString("Other"), Qt::green);
    const auto n = runs(*renamed);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].text, "Other");
    EXPECT_EQ(n[0].href, r[0].href);  // the first character's attributes
    EXPECT_EQ(n[0].colour, QColor(Qt::green));
    // With std::nullopt for the name the text stays and only the colour changes.
    const auto recoloured = attributedStringWithNewName(*link, std::nullopt, Qt::red);
    EXPECT_EQ(runs(*recoloured)[0].text, "Terms");
    EXPECT_EQ(runs(*recoloured)[0].colour, QColor(Qt::red));
}

}  // namespace
