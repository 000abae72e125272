/*
 * Checks that the writer and the reader undo each other. Trees built by hand are written as text,
 * read back and compared, and texts already in the writer's layout must print unchanged. Where the
 * two are not exact inverses, the tests state the difference: whole doubles may come back as
 * another number kind, blanks at the start of comment lines vanish, and the compact form has no
 * comments. The last test repeats number output and input under a locale with a decimal comma.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "JsonText.h"
#include "ScopedCommaLocale.h"
#include "zor/base/json/Value.h"

namespace zor::base::json {
namespace {

using zor::test::CompactJson;
using zor::test::ParseJson;
using zor::test::PrettyJson;
using zor::test::ScopedCommaLocale;

// A number to send through text and back; what names it in failure messages.
struct NumberCase {
    const char* what;
    Value value;
};

TEST(JsonRoundTripTest, NumbersComeBackAsEqualValues) {
    const std::int64_t minInt = std::numeric_limits<std::int64_t>::min();
    const std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
    const std::uint64_t maxUnsigned = std::numeric_limits<std::uint64_t>::max();
    const NumberCase cases[] = {
        {"0", Integer(0)},
        {"-1", Integer(-1)},
        {"2^31", Integer(2147483648)},
        {"-2^31-1", Integer(-2147483649)},
        {"int64 max", Integer(maxInt)},
        {"int64 min", Integer(minInt)},
        {"unsigned 0", Unsigned(0)},
        {"unsigned 2^63", Unsigned(9223372036854775808ull)},
        {"unsigned max", Unsigned(maxUnsigned)},
        {"hex 0", Unsigned(0, true)},
        {"hex FF", Unsigned(0xFF, true)},
        {"hex 100", Unsigned(0x100, true)},
        {"hex FFFF", Unsigned(0xFFFF, true)},
        {"hex 10000", Unsigned(0x10000, true)},
        {"hex FFFFFFFF", Unsigned(0xFFFFFFFF, true)},
        {"hex 100000000", Unsigned(0x100000000ull, true)},
        {"hex max", Unsigned(maxUnsigned, true)},
        {"0.1", Double(0.1)},
        {"1/3", Double(1.0 / 3)},
        {"pi", Double(M_PI)},
        {"-0.0", Double(-0.0)},
        {"2.0", Double(2.0)},
        {"0.75", Double(0.75)},
        {"1234567.0", Double(1234567.0)},
        {"1e15", Double(1e15)},
        {"1e16", Double(1e16)},
        {"2^53", Double(9007199254740992.0)},
        {"2^63", Double(9223372036854775808.0)},
        {"2^64", Double(18446744073709551616.0)},
        {"1e21", Double(1e21)},
        {"1e300", Double(1e300)},
        {"-1e-300", Double(-1e-300)},
        {"largest", Double(DBL_MAX)},
        {"smallest normal", Double(DBL_MIN)},
        {"smallest subnormal", Double(5e-324)},
        {"0.1+0.2", Double(0.1 + 0.2)},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.what);
        Object root;
        root.put("n", c.value);
        Array list;
        // The copy gives the list a node of its own, since c.value has just been put into root.
        // The number is thus tried both as a member and as an array element.
        list.add(c.value.deepCopy());
        root.put("list", list);
        // Both layouts must give back an equal tree, so number text may not depend on the spacing
        // around it.
        for (bool pretty : {true, false}) {
            std::string text = pretty ? PrettyJson(root) : CompactJson(root);
            Object back = ParseJson(text);
            EXPECT_TRUE(back == root) << text;
            // A whole double can lose its kind: -2500.0 is written as -2500, which reads as
            // Integer, and == still has to call the two equal. The sign is compared separately
            // when both are Double, because -0.0 and 0.0 are equal under ==.
            if (c.value.isDouble() && back.get("n").isDouble()) {
                EXPECT_EQ(std::signbit(back.get("n").asDouble().get()),
                          std::signbit(c.value.asDouble().get()));
            }
        }
    }
}

TEST(JsonRoundTripTest, DoublesUseFifteenDigitsWhenTheyAreEnough) {
    struct Case {
        double value;
        const char* text;
    };
    // Fifteen digits are used if they read back as the same double, more if not. 0.1 + 0.2 would
    // shrink to 0.3 and so needs 17. 2^53 has 16 digits and would be rounded at 15. 1e15 goes into
    // exponent form, as %g does once the exponent reaches the precision.
    const Case cases[] = {
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e15, "1e+15"},
        {9007199254740992.0, "9007199254740992"},
        {123456.789, "123456.789"},
        {-2500.0, "-2500"},
    };
    for (const Case& c : cases) {
        Object root;
        root.put("v", Double(c.value));
        EXPECT_EQ(CompactJson(root), std::string("{v:") + c.text + "}");
    }
}

// A document in the writer's own layout reads and prints as itself.
TEST(JsonRoundTripTest, PrettyTextIsAFixedPoint) {
    // The layout in these texts: four blanks per level, an empty line before a commented property
    // that follows another one, and quotes only around names that are not identifiers. A short
    // array of plain values stays on one line, while one with a 50-character string is broken up.
    // The empty line in the middle of a comment is written as // with a blank; a truly empty line
    // would make the reader start the comment anew.
    const std::string texts[] = {
        "// Root comment\n"
        "// second line\n"
        "{\n"
        "    name: \"x\",\n"
        "\n"
        "    // c1\n"
        "    \"quoted name\": [1, 2, \"three\"],\n"
        "    nested: {\n"
        "        deeper: [\n"
        "            // element comment\n"
        "            {\n"
        "                k: 0xFF\n"
        "            },\n"
        "            [],\n"
        "            {\n"
        "            }\n"
        "        ],\n"
        "\n"
        "        // empty line in the comment:\n"
        "        // \n"
        "        // above\n"
        "        text: \"tab\\t quote\\\" backslash\\\\ ctl\\u0001 utf8 \xC3\xA9\"\n"
        "    },\n"
        "    d: 0.5,\n"
        "    big: 18446744073709551615,\n"
        "    neg: -9223372036854775808,\n"
        "    hex: 0xFFFFFFFFFFFF,\n"
        "    t: true,\n"
        "    f: false,\n"
        "    n: null,\n"
        "    MixedCase: 1\n"
        "}\n",
        "{\n}\n",
        "{\n    \"\": [\n        \"" + std::string(50, 'w') + "\"\n    ]\n}\n",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(PrettyJson(ParseJson(text)), text);
    }
    // 0x0A keeps its leading zero and capital digits, so hex must be printed that way for this
    // text to match.
    const std::string compact =
        "{a:[{b:[]},[],{}],\"c d\":\"e\",f:0x0A,g:-1.5,h:[1,2,3,4,5,6,7,8,9,10]}";
    EXPECT_EQ(CompactJson(ParseJson(compact)), compact);
}

TEST(JsonRoundTripTest, RelaxedTextPrintsInTheWritersLayout) {
    struct Case {
        const char* in;
        const char* compact;
    };
    // Shows what is normalised: trailing commas go, missing ones are added, keywords become lower
    // case, 0X1f becomes 0x1F, and 2.e1 is printed as 20. A quoted name loses its quotes if it is
    // an identifier; -0 reads as Integer and loses its sign.
    const Case cases[] = {
        {"{a:1,b:[1,2,],}", "{a:1,b:[1,2]}"},
        {"{A:TRUE b:0X1f c:1.50 d:\"\\u00e9\\/\\q\"}", "{A:true,b:0x1F,c:1.5,d:\"\xC3\xA9/q\"}"},
        {"{ \"ident\" : 01, \"not ident\": -0 }", "{ident:1,\"not ident\":0}"},
        {"{x: 1e2, y: 2.e1, z: 0x000000000000000000ff}", "{x:100,y:20,z:0xFF}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompactJson(ParseJson(c.in)), c.compact);
    }
}

TEST(JsonRoundTripTest, TreeWithCommentsComesBackEqual) {
    Object root("root\ncomment");
    Object section;
    // The comment holds an empty line, ends in a line end and has blanks before it; all three must
    // survive the pretty form.
    section.put("Alpha", String("a"), "first\n\nlater lines keep trailing blanks  \n");
    section.put("beta", Array(), "b");
    Array list;
    Object element("element comment");
    element.put("x", Integer(1), "x comment");
    list.add(element);
    list.add(Object());
    section.put("list", list, "line 1\nline 2");
    root.put("section", section, "about the section");
    root.put("Name.With.Dots", Null());

    Object back = ParseJson(PrettyJson(root));
    EXPECT_TRUE(back == root);
    EXPECT_EQ(back.getComment(), "root\ncomment");
    EXPECT_EQ(back.get("section").asObject().get("list").asArray().getAt(0).asObject().getComment(),
              "element comment");
    // Looks the names up in another letter case than the one they were stored and written with.
    EXPECT_EQ(back.get("SECTION").asObject().getComment("ALPHA"),
              "first\n\nlater lines keep trailing blanks  \n");
    // Blanks at the start of a comment line do not come back.
    Object indented;
    indented.put("a", Integer(1), "  one\n\ttwo");
    EXPECT_EQ(ParseJson(PrettyJson(indented)).getComment("a"), "one\ntwo");

    // The compact form drops comments but nothing else.
    Object compact = ParseJson(CompactJson(root));
    // Compares text with text: once the comments are gone, a second trip must change nothing more.
    EXPECT_EQ(CompactJson(compact), CompactJson(root));
}

// A locale whose decimal separator is a comma must change nothing.
TEST(JsonRoundTripTest, NumbersIgnoreTheLocale) {
    Object root;
    root.put("half", Double(0.5));
    root.put("third", Double(1.0 / 3));
    std::string text;
    Object back;
    {
        // The locale lasts for this block alone. Writing and reading happen inside it, the checks
        // after it, so they run under the usual locale.
        ScopedCommaLocale locale;
        if (!locale.Active()) {
            // GTEST_SKIP returns from the test, so the checks below do not run on empty results
            // when the system has no such locale.
            GTEST_SKIP() << "no locale with a decimal comma";
        }
        text = CompactJson(root);
        back = ParseJson("{half: 0.5, third: 0.33333333333333331, e: 2.5e-3}");
    }

    // One third needs 17 digits to read back as the same double, so the long form is tried under
    // the comma locale as well.
    EXPECT_EQ(text, "{half:0.5,third:0.33333333333333331}");
    EXPECT_EQ(back.get("half").asDouble().get(), 0.5);
    EXPECT_EQ(back.get("third").asDouble().get(), 1.0 / 3);
    EXPECT_EQ(back.get("e").asDouble().get(), 2.5e-3);
}

}  // namespace
}  // namespace zor::base::json
