/*
 * Checks the parser for shell-like KEY=value lines and the two readers that apply it to os-release
 * and machine-info below a given etc directory. The parser is fed single lines from a table and
 * then a text of several lines. The readers run on a temporary tree and finally on the real /etc.
 */
#include "zor/platform/OsRelease.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace zor::platform {
namespace {

using zor::test::TempDir;

// Inside double quotes a backslash is dropped only before a quote, dollar sign, backslash or
// backtick, so \n stays two characters. Outside quotes it keeps a blank in the value, which would
// otherwise end there: "first second" gives "first". Quoted and bare pieces that touch are joined,
// and an unclosed quote runs to the end of the line.
TEST(OsReleaseTest, ParseAssignmentsQuotingAndEscapes) {
    const struct {
        const char* line;
        const char* key;
        // No value means that the line is refused, as with blanks around the equals sign, an empty
        // key or a hyphen in the key.
        std::optional<std::string> value;
    } cases[] = {
        {"NAME=Debian", "NAME", "Debian"},
        {"NAME=\"Debian GNU/Linux\"", "NAME", "Debian GNU/Linux"},
        {"NAME='single quoted'", "NAME", "single quoted"},
        {"NAME=\"say \\\"hi\\\" \\$HOME \\\\ \\`x\\`\"", "NAME", "say \"hi\" $HOME \\ `x`"},
        {"NAME=\"keep \\n as is\"", "NAME", "keep \\n as is"},
        {"NAME=unquoted\\ blank", "NAME", "unquoted blank"},
        {"NAME=first second", "NAME", "first"},
        {"NAME=\"mix\"ed'parts'", "NAME", "mixedparts"},
        {"NAME=\"unterminated", "NAME", "unterminated"},
        {"NAME='unterminated", "NAME", "unterminated"},
        {"NAME=a=b", "NAME", "a=b"},
        {"NAME=", "NAME", ""},
        {"NAME=\"\"", "NAME", ""},
        {"  INDENTED=yes", "INDENTED", "yes"},
        {"NAME=crlf\r", "NAME", "crlf"},
        {"PRETTY_HOSTNAME=\"Jörg's Laptop\"", "PRETTY_HOSTNAME", "Jörg's Laptop"},
        {"# NAME=comment", "NAME", std::nullopt},
        {"NAME = spaced", "NAME", std::nullopt},
        {"=value", "", std::nullopt},
        {"BAD-KEY=x", "BAD-KEY", std::nullopt},
        {"NAME=\"ends with backslash\\", "NAME", "ends with backslash\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto values = ParseAssignments(c.line);
        auto it = values.find(c.key);
        if (c.value) {
            ASSERT_NE(it, values.end());
            EXPECT_EQ(it->second, *c.value);
            EXPECT_EQ(values.size(), 1u);
        } else {
            // A refused line leaves no entry, not even one with an empty value.
            EXPECT_TRUE(values.empty());
        }
    }
}

TEST(OsReleaseTest, LaterKeyWinsAndBlankLinesAreSkipped) {
    // The last line has no line feed and must still count: it turns A from 1 into 3.
    auto values = ParseAssignments("\n# comment\nA=1\n\nB=2\nA=3");
    // The extra brackets keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(values, (KeyValues{{"A", "3"}, {"B", "2"}}));
}

TEST(OsReleaseTest, ReadsFilesUnderEtcRoot) {
    TempDir tree;
    const std::string etc = tree.Path("etc");
    EXPECT_FALSE(ReadOsRelease(etc));
    EXPECT_FALSE(ReadMachineInfo(etc));
    tree.Write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    tree.Write("etc/machine-info", "PRETTY_HOSTNAME=\"Büro-Rechner\"\n");
    auto os = ReadOsRelease(etc);
    ASSERT_TRUE(os);
    EXPECT_EQ(os->at("VERSION_ID"), "12");
    auto machine = ReadMachineInfo(etc);
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->at("PRETTY_HOSTNAME"), "Büro-Rechner");

    // An empty file is still a file that was read, so it gives an empty map and not the missing
    // result seen above.
    tree.Write("etc/os-release", "");
    ASSERT_TRUE(ReadOsRelease(etc));
    EXPECT_TRUE(ReadOsRelease(etc)->empty());
}

TEST(OsReleaseTest, RealMachineOsReleaseHasAName) {
    auto os = ReadOsRelease("/etc");
    if (!os) {
        GTEST_SKIP() << "no /etc/os-release";
    }
    // Any one of these keys will do, since os-release files need not set them all.
    EXPECT_TRUE(os->count("NAME") || os->count("ID") || os->count("PRETTY_NAME"));
}

}  // namespace
}  // namespace zor::platform
