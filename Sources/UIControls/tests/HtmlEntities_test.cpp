// The unescaper against worked cases and against python3's html.unescape:
// the table's expectations and a seeded batch of generated texts go through
// python3 in one run, which must agree with both.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <random>
#include <string>
#include <vector>

#include "UIControls/HtmlEntities.h"

namespace {

using orvo::unescapeHtmlEntities;

// One worked case, both sides as UTF-8. These are C strings, so a text with an embedded NUL can't
// be expressed here.
struct Case {
    const char* in;
    const char* out;
};

// A name is matched by its longest known prefix: "&notin;" is one character, while "&notit;" gives
// the character of "&not" and keeps "it;". Numbers stop at the first character that isn't a digit,
// so "&#65x" gives "Ax". Surrogates, zero and values above 0x10FFFF become U+FFFD, and some
// control characters and noncharacters vanish. When adding a case, remember that a \x escape
// swallows every hex digit after it, so split the literal if a letter a to f or a digit follows.
const Case kCases[] = {
    {"", ""},
    {"no references", "no references"},
    {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
    {"Fish &amp; Chips", "Fish & Chips"},
    {"&amp", "&"},
    {"&ampx", "&x"},
    {"&notit;", "\xc2\xacit;"},
    {"&notin;", "\xe2\x88\x89"},
    {"&AElig;&aelig", "\xc3\x86\xc3\xa6"},
    {"&unknown;", "&unknown;"},
    {"&;", "&;"},
    {"& amp;", "& amp;"},
    {"&&amp;", "&&"},
    {"&#60;&#x3C;&#X3c", "<<<"},
    {"&#0000065;", "A"},
    {"&#;&#x;&#xg;", "&#;&#x;&#xg;"},
    {"&#0;", "\xef\xbf\xbd"},
    {"&#13;", "\r"},
    {"&#x80;&#150;&#x9F;", "\xe2\x82\xac\xe2\x80\x93\xc5\xb8"},
    {"&#x81;", "\xc2\x81"},
    {"a&#1;b&#x7f;c&#11;d&#xFFFE;e&#x10FFFF;f", "abcdef"},
    {"&#12;", "\x0c"},
    {"&#xD800;&#x110000;&#99999999999999999999;", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    {"&#x1F600;", "\xf0\x9f\x98\x80"},
    {"&#65x", "Ax"},
    {"&NotNestedGreaterGreater;", "\xe2\xaa\xa2\xcc\xb8"},
    {"&ThickSpace;", "\xe2\x81\x9f\xe2\x80\x8a"},
    // 32 characters at most make a name.
    {"&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;",
     "&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;"},
    {"&lt\xc3\xa9;", "<\xc3\xa9;"},
    {"&\xc3\xa9;", "&\xc3\xa9;"},
    {"&lt\r;", "<\r;"},
    {"&lt\f;&lt\t;", "<\f;<\t;"},
};

// Two lowercase digits per byte, for example "<" becomes "3c". In this form a text may hold
// newlines or carriage returns and still travel as one line to and from python3.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned: with a signed char, 0xC3 would be negative and the shift below
    // would index before the table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The inverse of hex(). A last character without a partner is ignored, so a carriage return left
// at the end of a line does no harm. std::stoi throws if a pair doesn't start with a hex digit.
std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    }
    return out;
}

// python3's html.unescape of each text (UTF-8), or nothing without python3.
std::vector<std::string> pythonUnescape(const std::vector<std::string>& texts) {
    if (QStandardPaths::findExecutable("python3").isEmpty()) {
        return {};
    }
    QProcess python;
    python.start("python3", {"-c",
                             "import html, sys\n"
                             "for line in sys.stdin:\n"
                             "    text = bytes.fromhex(line.strip()).decode('utf-8')\n"
                             "    print(html.unescape(text).encode('utf-8').hex())\n"});
    std::string input;
    for (const std::string& t : texts) {
        input += hex(t) + "\n";
    }
    // The whole batch goes to one process, which is far cheaper than starting python3 for each
    // text.
    python.write(input.data(), static_cast<qint64>(input.size()));
    // The script loops until its input ends, so without closing the channel it would never exit
    // and the wait below would run into its 60 seconds.
    python.closeWriteChannel();
    // The failure is recorded before the empty result makes the caller skip, and a test with a
    // recorded failure counts as failed even when it is skipped afterwards.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return {};
    }
    std::vector<std::string> out;
    // Each printed line ends in a newline, so the split yields an extra empty piece at the end:
    // two results "3c\n26\n" give "3c", "26" and "". The size check drops that piece. Empty lines
    // before it must stay, because they are the results of empty texts.
    for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
        if (out.size() < texts.size()) {
            out.push_back(unhex(line.toStdString()));
        }
    }
    return out;
}

// Texts made of pieces that form references, near-references and plain text.
std::vector<std::string> generatedTexts(std::size_t count) {
    // Repeated entries raise the odds: "&" is there three times and ";" twice, so that many texts
    // contain references. Pieces join into longer names, as "&", "not", "in", ";" make "&notin;",
    // and two runs of sixteen "a" reach the 32-character limit of a name, which a third exceeds.
    static const char* const pieces[] = {"&",
                                         "&",
                                         "&",
                                         "#",
                                         "x",
                                         "X",
                                         ";",
                                         ";",
                                         "amp",
                                         "lt",
                                         "gt",
                                         "not",
                                         "in",
                                         "it",
                                         "AElig",
                                         "aelig",
                                         "NotNestedGreaterGreater",
                                         "quot",
                                         "nbsp",
                                         "0",
                                         "1",
                                         "9",
                                         "65",
                                         "128",
                                         "x80",
                                         "D800",
                                         "FFFE",
                                         "10FFFF",
                                         "110000",
                                         "a",
                                         "f",
                                         "g",
                                         "\xc3\xa9",
                                         "\xe2\x82\xac",
                                         "\xf0\x9f\x98\x80",
                                         " ",
                                         "\t",
                                         "\n",
                                         "\f",
                                         "\r",
                                         "<",
                                         "aaaaaaaaaaaaaaaa",
                                         "copy",
                                         "reg"};
    // A fixed seed, so a failing text comes back on the next run. The distributions' mapping is
    // left to the standard library, so another library can produce other texts from the same seed.
    std::mt19937 random(20270103);
    // The upper bound is inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 12);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            text += pieces[pick(random)];
        }
        texts.push_back(text);
    }
    return texts;
}

TEST(HtmlEntities, WorkedCasesAndPythonAgree) {
    std::vector<std::string> inputs;
    for (const Case& c : kCases) {
        // The explicit std::string selects the UTF-8 form; the QString form has its own test
        // below.
        EXPECT_EQ(unescapeHtmlEntities(std::string(c.in)), c.out) << c.in;
        inputs.push_back(c.in);
    }
    const std::vector<std::string> python = pythonUnescape(inputs);
    // The expectations of the table have already been checked against the unescaper at this point,
    // so a machine without python3 loses only the cross-check.
    if (python.empty()) {
        GTEST_SKIP() << "python3 not found";
    }
    // Results are paired with inputs by position, so the sizes have to agree before the loop
    // indexes both.
    ASSERT_EQ(python.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(python[i], kCases[i].out) << kCases[i].in;
    }
}

TEST(HtmlEntities, GeneratedTextsMatchPython) {
    const std::vector<std::string> texts = generatedTexts(4000);
    const std::vector<std::string> python = pythonUnescape(texts);
    if (python.empty()) {
        GTEST_SKIP() << "python3 not found";
    }
    ASSERT_EQ(python.size(), texts.size());
    int mismatches = 0;
    // Stops after ten mismatches, since one wrong rule can fail hundreds of the 4000 texts.
    for (std::size_t i = 0; i < texts.size() && mismatches < 10; ++i) {
        const std::string ours = unescapeHtmlEntities(texts[i]);
        if (ours != python[i]) {
            ++mismatches;
            // Printed in hex because the texts contain control characters and line breaks that
            // would garble the message.
            ADD_FAILURE() << "in " << hex(texts[i]) << ": ours " << hex(ours) << ", python "
                          << hex(python[i]);
        }
    }
}

TEST(HtmlEntities, QStringFormAgrees) {
    EXPECT_EQ(unescapeHtmlEntities(QStringLiteral("caf&eacute; &lt;3")),
              QString::fromUtf8("caf\xc3\xa9 <3"));
    // A "&#" with no digits after it, here at the very end of the text, is kept as it stands.
    EXPECT_EQ(unescapeHtmlEntities(QStringLiteral("no ampersand: &#")), "no ampersand: &#");
    // A U+FEFF made at the start stays.
    EXPECT_EQ(unescapeHtmlEntities(QStringLiteral("&#xFEFF;x")), QString(QChar(0xFEFF)) + "x");
}

}  // namespace
