// The RTF reader: a set of documents (fonts, colours, \u escapes, \'hh,
// HYPERLINK fields, skipped destinations) read as pandoc reads them (text
// and link targets) and coloured as unrtf colours them; the RTF rules the
// oracles get wrong as a table of their own; the size and depth bounds.

#include <ToolRun.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <utility>
#include <vector>

#include "ZVControls/ZVRtfReader.h"

namespace {

using zvcontrols::readRtf;
using zvcontrols::readRtfFile;
using zvcontrols::test::runTool;

QString corpusDir() {
    return QStringLiteral(QT_TESTCASE_SOURCEDIR "/fuzz/corpus/rtf_reader_fuzzer");
}

// Full paths of the RTF files lying directly in the directory; files with other endings and
// subdirectories are left out.
QStringList corpus() {
    QStringList files;
    for (const QString& name : QDir(corpusDir()).entryList({"*.rtf"}, QDir::Files)) {
        files.append(QDir(corpusDir()).filePath(name));
    }
    return files;
}

// The text's lines, white space collapsed, without empty lines and object
// placeholders.
QStringList lines(const QTextDocument& document) {
    QStringList out;
    // Blank lines and runs of spaces depend on how a converter lays out its HTML, so they are
    // dropped to compare the words alone.
    for (QString line :
         document.toPlainText().remove(QChar::ObjectReplacementCharacter).split('\n')) {
        line = line.simplified();
        if (!line.isEmpty()) {
            out.append(line);
        }
    }
    return out;
}

// Each link's text and target, in order.
std::vector<std::pair<QString, QString>> links(const QTextDocument& document) {
    std::vector<std::pair<QString, QString>> out;
    QString lastHref;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isAnchor()) {
                lastHref.clear();
                continue;
            }
            // Neighbouring fragments with one target are a single link cut up by formatting, for
            // example a bold word in the middle, so their texts are joined.
            if (!out.empty() && f.anchorHref() == lastHref) {
                out.back().first += it.fragment().text();
            } else {
                out.emplace_back(it.fragment().text(), f.anchorHref());
            }
            lastHref = f.anchorHref();
        }
        // A link does not carry over into the next block: the same target there starts a new
        // entry.
        lastHref.clear();
    }
    for (auto& [text, href] : out) {
        // Spaces are collapsed after the joining. Done per fragment, this would lose the space
        // between two words that lie in different fragments.
        text = text.simplified();
    }
    return out;
}

// Each visible character with its colour (black when none is set).
std::vector<std::pair<QChar, QRgb>> colouredCharacters(const QTextDocument& document) {
    std::vector<std::pair<QChar, QRgb>> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // No brush counts as black, so a run without a colour equals one that is black by an
            // explicit setting.
            const QRgb colour = f.foreground().style() == Qt::NoBrush
                                    ? qRgb(0, 0, 0)
                                    : f.foreground().color().rgb();
            for (const QChar c : it.fragment().text()) {
                // Spaces and object placeholders have no colour to see and may differ between the
                // converters.
                if (!c.isSpace() && c != QChar::ObjectReplacementCharacter) {
                    out.emplace_back(c, colour);
                }
            }
        }
    }
    return out;
}

TEST(ZVRtfReader, ReadsTheDocumentsAsPandocDoes) {
    // With an empty corpus the loop would compare nothing and the test would still pass.
    ASSERT_FALSE(corpus().isEmpty());
    for (const QString& file : corpus()) {
        QTextDocument ours;
        ASSERT_TRUE(readRtfFile(file, ours)) << file.toStdString();
        QTextDocument pandoc;
        // The HTML from pandoc goes through Qt's parser, so both sides are documents and the same
        // helpers can read them.
        pandoc.setHtml(QString::fromUtf8(runTool("pandoc", {"-f", "rtf", "-t", "html", file})));
        EXPECT_EQ(lines(ours), lines(pandoc)) << file.toStdString();
        EXPECT_EQ(links(ours), links(pandoc)) << file.toStdString();
    }
}

TEST(ZVRtfReader, ColoursRunsAsUnrtfDoes) {
    // Counts the files that are not skipped, so that the final check fails if nearly all of the
    // corpus has links.
    int compared = 0;
    for (const QString& file : corpus()) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // unrtf shows every link as the word "hyperlink".
        if (f.readAll().contains("HYPERLINK")) {
            continue;
        }
        QTextDocument ours;
        ASSERT_TRUE(readRtfFile(file, ours));
        QTextDocument unrtf;
        unrtf.setHtml(QString::fromUtf8(runTool("unrtf", {"--html", file})));
        EXPECT_EQ(colouredCharacters(ours), colouredCharacters(unrtf)) << file.toStdString();
        ++compared;
    }
    EXPECT_GE(compared, 2);
}

// What the RTF specification gives where the oracles differ from it.
TEST(ZVRtfReader, RulesOfTheFormat) {
    struct Row {
        const char* rtf;
        const char* text;
        const char* href;  // the one link's target, or none
    };
    const Row rows[] = {
        {R"({\rtf1 5\u8364? sign})", "5\u20AC sign", nullptr},
        {R"({\rtf1 {\uc2 a\u20013\'3f\'3fb}})", "a\u4E2Db", nullptr},
        {R"({\rtf1 {\uc0 a\u955 b}})", "a\u03BBb", nullptr},
        {R"({\rtf1 a\u8220?q\u8221?b})", "a\u201Cq\u201Db", nullptr},
        {R"({\rtf1 x\'80\'e9\'9c})", "x\u20AC\u00E9\u0153", nullptr},
        {R"({\rtf1 a\emdash b\endash c\bullet d})", "a\u2014b\u2013c\u2022d", nullptr},
        {R"({\rtf1 Page {\field{\*\fldinst{ PAGE }}{\fldrslt 3}} end})", "Page 3 end", nullptr},
        {R"({\rtf1 {\field{\*\fldinst HYPERLINK "mailto:a@b.org"}{\fldrslt mail}}})", "mail",
         "mailto:a@b.org"},
        {R"({\rtf1 {\field{\*\fldinst{HYPERLINK \l "sec"}}{\fldrslt here}}})", "here", "#sec"},
        {R"({\rtf1 a{\object\objemb{\*\objdata 0102}{\result{\pict 00}}}b})", "ab", nullptr},
        {R"({\rtf1 a\bin3 {}xb})", "ab", nullptr},
        {R"({\rtf1 a{\*\shppict{\pict 00}}{\nonshppict{\pict 00}}b})", "ab", nullptr},
        {R"({\rtf1 a\u-1\'3f b})", "a\uFFFF b", nullptr},
        {R"({\rtf1 unclosed {\b group)", "unclosed group", nullptr},
    };
    for (const Row& row : rows) {
        QTextDocument document;
        ASSERT_TRUE(readRtf(row.rtf, document)) << row.rtf;
        EXPECT_EQ(document.toPlainText(), QString::fromUtf8(row.text)) << row.rtf;
        const auto found = links(document);
        // Rows without a target must give no link at all, as with the PAGE field, which shows its
        // result as plain text.
        if (row.href) {
            ASSERT_EQ(found.size(), 1u) << row.rtf;
            EXPECT_EQ(found[0].second, row.href) << row.rtf;
        } else {
            EXPECT_TRUE(found.empty()) << row.rtf;
        }
    }
}

TEST(ZVRtfReader, RefusedInputsLeaveTheDocumentAsItWas) {
    // The outer group and 99 inner ones make 100, the deepest nesting accepted. The row with 100
    // inner groups makes 101 and is refused, which fixes the limit from both sides.
    const QByteArray deepest = "{\\rtf1 " + QByteArray(99, '{') + "x" + QByteArray(100, '}');
    QTextDocument document;
    ASSERT_TRUE(readRtf(deepest, document));
    EXPECT_EQ(document.toPlainText(), "x");
    struct Row {
        const char* name;
        QByteArray data;
    };
    // The large row has as many letters as the limit allows bytes, so the header and the closing
    // brace take it over.
    const Row rows[] = {
        {"not RTF", "plain text"},
        {"101 groups deep", "{\\rtf1 " + QByteArray(100, '{') + "x" + QByteArray(101, '}')},
        {"over 16 MiB", "{\\rtf1 " + QByteArray(zvcontrols::kRtfMaxSize, 'a') + "}"},
        {"a close before the open", "}{\\rtf1 x}"},
    };
    for (const Row& row : rows) {
        // Known text is set before each attempt. A reader that cleared or partly filled the
        // document before refusing would change it.
        document.setPlainText("kept");
        EXPECT_FALSE(readRtf(row.data, document)) << row.name;
        EXPECT_EQ(document.toPlainText(), "kept") << row.name;
    }
    EXPECT_FALSE(readRtfFile("/nonexistent/file.rtf", document));
    EXPECT_EQ(document.toPlainText(), "kept");
}

TEST(ZVRtfReader, ReadsAnRtfdFoldersText) {
    QTemporaryDir dir;
    // An RTFD document is a folder, with its text in a file named TXT.rtf. The reader gets the
    // folder's path and has to find that file.
    const QString folder = dir.filePath("Agreement.rtfd");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(QDir(folder).filePath("TXT.rtf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({\rtf1 Inside the folder.})");
    // Closing writes out the buffered bytes before the reader opens the file by its path.
    file.close();
    QTextDocument document;
    ASSERT_TRUE(readRtfFile(folder, document));
    EXPECT_EQ(document.toPlainText(), "Inside the folder.");
}

}  // namespace
