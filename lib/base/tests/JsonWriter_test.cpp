/*
 * Builds JSON trees in memory and compares the text written for them with exact strings, once in
 * the indented form that carries comments and once in the compact form that drops them. The string
 * tests go through PrettyJson and CompactJson, while the file tests call Writer::writeFile and
 * hold the result against PrettyJson, against the tree Reader gets back and against the entries in
 * ErrorLog. Children are filled before they go into their parent, so no expected text depends on
 * whether a container copies or shares them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "JsonText.h"
#include "TestFiles.h"
#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/Reader.h"
#include "zor/base/json/Value.h"
#include "zor/base/json/Writer.h"

namespace zor::base::json {
namespace {

using zor::test::CompactJson;
using zor::test::ParseJson;
using zor::test::PrettyJson;
using zor::test::ReadWholeFile;
using zor::test::TempDir;
using zor::test::WriteWholeFile;

// Wraps one value as the only property of a root, so an expected text is just the value between
// "{v:" and "}". The name can be replaced to test when names need quotes.
Object single(const Value& value, const std::string& name = "v") {
    Object root;
    root.put(name, value);
    return root;
}

// The values run from 1 to count, and a count of 0 gives an empty array. A number counts as five
// towards the width limit of 40, so seven numbers (35) stay on one line and eight (40) do not.
Array integers(int count) {
    Array array;
    for (int i = 1; i <= count; ++i) {
        array.add(Integer(i));
    }
    return array;
}

Object engineSettings() {
    Object root("Engine settings");
    root.put("version", Integer(3));
    Object audio;
    audio.put("volume", Double(0.75));
    Array ports;
    ports.add(Integer(5004));
    ports.add(Integer(5006));
    audio.put("ports", ports, "Preferred order");
    // The second argument asks for hexadecimal output: 26 prints as 0x1A.
    audio.put("mask", Unsigned(26, true));
    root.put("audio", audio, "Audio options");
    // The dot forces quotes around the name, and the line feed splits the comment into two "//"
    // lines.
    root.put("net.tcp", String("console"), "Two lines\nof text");
    root.put("empty", Object());
    Array servers;
    // This comment belongs to the object itself. An array element has no property to hang a
    // comment on, so the object's own one is printed.
    Object first("first choice");
    first.put("port", Integer(5061));
    servers.add(first);
    servers.add(Object());
    root.put("servers", servers);
    root.put("ratio", Double(2.0));
    Array retries;
    // Doubling from 1 to 128 gives eight numbers, just enough to push the array into the form with
    // one element per line.
    for (int v = 1; v <= 128; v *= 2) {
        retries.add(Integer(v));
    }
    root.put("retries", retries);
    root.put("enabled", Boolean(true));
    root.put("none", Null());
    return root;
}

// Pins the layout rules together: a commented property gets a blank line before it unless it comes
// first in its object, an empty object still takes two lines, and the text ends with a line feed.
TEST(JsonWriterTest, PrettyFormOfTheSettingsTree) {
    const char* expected =
        "// Engine settings\n"
        "{\n"
        "    version: 3,\n"
        "\n"
        "    // Audio options\n"
        "    audio: {\n"
        "        volume: 0.75,\n"
        "\n"
        "        // Preferred order\n"
        "        ports: [5004, 5006],\n"
        "        mask: 0x1A\n"
        "    },\n"
        "\n"
        "    // Two lines\n"
        "    // of text\n"
        "    \"net.tcp\": \"console\",\n"
        "    empty: {\n"
        "    },\n"
        "    servers: [\n"
        "        // first choice\n"
        "        {\n"
        "            port: 5061\n"
        "        },\n"
        "        {\n"
        "        }\n"
        "    ],\n"
        "    ratio: 2,\n"
        "    retries: [\n"
        "        1,\n"
        "        2,\n"
        "        4,\n"
        "        8,\n"
        "        16,\n"
        "        32,\n"
        "        64,\n"
        "        128\n"
        "    ],\n"
        "    enabled: true,\n"
        "    none: null\n"
        "}\n";
    Object root = engineSettings();
    // Cleared before printing, so a set flag afterwards could only come from the printing itself.
    root.setModified(false);
    EXPECT_EQ(PrettyJson(root), expected);
    EXPECT_FALSE(root.isModified());
}

// The compact form drops the comments, the root's included, and the final line feed, but quotes
// names and pads hexadecimal numbers just as the pretty form does.
TEST(JsonWriterTest, CompactFormOfTheSettingsTree) {
    EXPECT_EQ(CompactJson(engineSettings()),
              "{version:3,audio:{volume:0.75,ports:[5004,5006],mask:0x1A},\"net.tcp\":\"console\","
              "empty:{},servers:[{port:5061},{}],ratio:2,retries:[1,2,4,8,16,32,64,128],"
              "enabled:true,none:null}");
}

// Follows each comment from input to output. Of the two before the root only the later survives,
// the one after "a: 1," passes to b because the comma has already ended a, and the one after b is
// dropped. The hexadecimal form of b is remembered, -2.5e3 comes out as -2500, and the comma after
// the last property is accepted.
TEST(JsonWriterTest, ReadExamplePrintsWithItsComments) {
    const char* text =
        "/* Settings\r\n"
        "   file */\r\n"
        "// version 2\n"
        "{\r\n"
        "    // first\n"
        "    a: 1, // goes to b\n"
        "    b: 0x1f\r\n"
        "    // lost: no comma before c\n"
        "    c: [ /* for the object */ { x: true }, -2.5e3 ],\n"
        "}\n";
    Object root = ParseJson(text);
    EXPECT_EQ(PrettyJson(root),
              "// version 2\n"
              "{\n"
              "    // first\n"
              "    a: 1,\n"
              "\n"
              "    // goes to b\n"
              "    b: 0x1F,\n"
              "    c: [\n"
              "        // for the object \n"
              "        {\n"
              "            x: true\n"
              "        },\n"
              "        -2500\n"
              "    ]\n"
              "}\n");
}

// One row of the table below. A null pretty or compact text skips that comparison, so a row about
// a single value need not spell out the layout as well.
struct PrintCase {
    const char* what;
    Object tree;
    const char* pretty;
    const char* compact;
};

TEST(JsonWriterTest, ValuesNamesAndLayout) {
    // As a property value this object loses its own comment; the one given to put is printed
    // instead.
    Object commentedValue("not printed");
    Object nested;
    nested.put("inner", commentedValue, "printed");
    Object trailingNewline;
    // The line feed at the end opens one more comment line, so the output has an extra "// " with
    // nothing after it.
    trailingNewline.put("a", Integer(1), "ends with a line feed\n");
    Object zeroComment;
    // The length 12 counts 4 + 1 + 7 bytes. Without it the string would already end at the zero
    // byte here, and the writer would never see the part it has to cut off.
    zeroComment.put("a", Integer(1), std::string("kept\0dropped", 12));

    // The hexadecimal rows show the padding: 5 takes two digits, 4660 four and 74565 (0x12345)
    // eight, while a value above 32 bits gets no extra zeros. One third needs 17 digits, yet 0.1
    // stays short. NaN and infinity become null because JSON has no number for them.
    const PrintCase cases[] = {
        {"empty root", Object(), "{\n}\n", "{}"},
        {"undefined root", Value().asObject(), "{\n}\n", "{}"},
        {"seven numbers", single(integers(7)), "{\n    v: [1, 2, 3, 4, 5, 6, 7]\n}\n",
         "{v:[1,2,3,4,5,6,7]}"},
        {"eight numbers", single(integers(8)),
         "{\n    v: [\n        1,\n        2,\n        3,\n        4,\n        5,\n        6,\n"
         "        7,\n        8\n    ]\n}\n",
         "{v:[1,2,3,4,5,6,7,8]}"},
        {"empty array", single(Array()), "{\n    v: []\n}\n", "{v:[]}"},
        {"empty name", single(Null(), ""), "{\n    \"\": null\n}\n", "{\"\":null}"},
        {"dotted name", single(Null(), "a.b"), nullptr, "{\"a.b\":null}"},
        {"name with blank", single(Null(), "a b"), nullptr, "{\"a b\":null}"},
        {"keyword name", single(Null(), "null"), nullptr, "{null:null}"},
        {"name starting with a digit", single(Null(), "1a"), nullptr, "{\"1a\":null}"},
        {"identifier name", single(Null(), "_$a1"), nullptr, "{_$a1:null}"},
        {"tab in string", single(String("a\tb")), nullptr, "{v:\"a\\tb\"}"},
        {"escapes", single(String("\b\f\n\r\"\\/")), nullptr, "{v:\"\\b\\f\\n\\r\\\"\\\\/\"}"},
        {"control byte", single(String("\x1f")), nullptr, "{v:\"\\u001F\"}"},
        {"bytes of 0x7F and above", single(String("\x7f\xc3\xa9\xff")), nullptr,
         "{v:\"\x7f\xc3\xa9\xff\"}"},
        {"zero byte ends a string", single(String(std::string("ab\0cd", 5))), nullptr,
         "{v:\"ab\"}"},
        {"hex 5", single(Unsigned(5, true)), nullptr, "{v:0x05}"},
        {"hex 4660", single(Unsigned(4660, true)), nullptr, "{v:0x1234}"},
        {"hex 74565", single(Unsigned(74565, true)), nullptr, "{v:0x00012345}"},
        {"hex above 32 bits", single(Unsigned(0x123456789ull, true)), nullptr, "{v:0x123456789}"},
        {"hex maximum", single(Unsigned(~0ull, true)), nullptr, "{v:0xFFFFFFFFFFFFFFFF}"},
        {"unsigned decimal", single(Unsigned(~0ull)), nullptr, "{v:18446744073709551615}"},
        {"integer minimum", single(Integer(INT64_MIN)), nullptr, "{v:-9223372036854775808}"},
        {"double 2.0", single(Double(2.0)), nullptr, "{v:2}"},
        {"double 1234567.0", single(Double(1234567.0)), nullptr, "{v:1234567}"},
        {"double 0.1", single(Double(0.1)), nullptr, "{v:0.1}"},
        {"double one third", single(Double(1.0 / 3)), nullptr, "{v:0.33333333333333331}"},
        {"double 1e20", single(Double(1e20)), nullptr, "{v:1e+20}"},
        {"double 1e-5", single(Double(1e-5)), nullptr, "{v:1e-05}"},
        {"negative zero", single(Double(-0.0)), nullptr, "{v:-0}"},
        {"NaN", single(Double(std::nan(""))), nullptr, "{v:null}"},
        {"infinity", single(Double(-INFINITY)), nullptr, "{v:null}"},
        {"booleans", single(Boolean(false)), nullptr, "{v:false}"},
        {"comment of a property value object", nested,
         "{\n    // printed\n    inner: {\n    }\n}\n", "{inner:{}}"},
        {"comment ending with a line feed", trailingNewline,
         "{\n    // ends with a line feed\n    // \n    a: 1\n}\n", "{a:1}"},
        {"comment with a zero byte", zeroComment, "{\n    // kept\n    a: 1\n}\n", "{a:1}"},
    };
    for (const PrintCase& c : cases) {
        // Names the row in a failure message, since the comparisons below share the same source
        // lines for the whole table.
        SCOPED_TRACE(c.what);
        if (c.pretty) {
            EXPECT_EQ(PrettyJson(c.tree), c.pretty);
        }
        if (c.compact) {
            EXPECT_EQ(CompactJson(c.tree), c.compact);
        }
    }
}

// A total of 39 still fits on one line and 40 does not, whether it comes from a single string or
// from a string and a number together.
TEST(JsonWriterTest, StringWidthChoosesTheArrayForm) {
    // Estimate: the string's bytes, without quotes.
    Array exact39;
    exact39.add(String(std::string(39, 'x')));
    Array exact40;
    exact40.add(String(std::string(40, 'x')));
    EXPECT_EQ(PrettyJson(single(exact39)), "{\n    v: [\"" + std::string(39, 'x') + "\"]\n}\n");
    EXPECT_EQ(PrettyJson(single(exact40)),
              "{\n    v: [\n        \"" + std::string(40, 'x') + "\"\n    ]\n}\n");
    // A string of 35 bytes and a number: 40, long.
    Array mixed;
    mixed.add(String(std::string(35, 'y')));
    mixed.add(Integer(1));
    // Only the long form has a line feed right after the bracket, so this search is enough to tell
    // the two forms apart.
    EXPECT_NE(PrettyJson(single(mixed)).find("[\n"), std::string::npos);
}

// Both lines of the element's comment are indented to the element's depth. The compact form leaves
// just the empty object.
TEST(JsonWriterTest, ArrayElementObjectsCarryTheirOwnCommentInLongForm) {
    Array list;
    Object a("first\nsecond");
    list.add(a);
    list.add(Integer(7));
    EXPECT_EQ(PrettyJson(single(list)),
              "{\n    v: [\n        // first\n        // second\n        {\n        },\n"
              "        7\n    ]\n}\n");
    EXPECT_EQ(CompactJson(single(list)), "{v:[{},7]}");
}

class JsonWriterFileTest : public ::testing::Test {
protected:
    TempDir m_tmp;
    // Must stay below m_tmp: members are initialised in the order they are declared, and this one
    // reads the directory's path.
    const std::string m_dir = m_tmp.Path();
};

TEST_F(JsonWriterFileTest, FileHoldsThePrettyFormAndReadsBack) {
    const std::string path = m_dir + "/settings.conf";
    // The path starts out with other content, so the comparison below would fail if writing
    // appended to the file.
    WriteWholeFile(path, std::string(5000, 'o'));
    Object root = engineSettings();
    // Several buffers' worth.
    Array big;
    for (int i = 0; i < 300; ++i) {
        big.add(String("entry " + std::to_string(i)));
    }
    root.put("big", big);
    ErrorLog log;
    Writer().writeFile(path, root, log);
    EXPECT_EQ(log.getNumErrors(), 0u);
    EXPECT_EQ(ReadWholeFile(path), PrettyJson(root));

    // The same log serves writing and reading, so the second count of zero covers both.
    Object back = Reader().readFile(path, log);
    EXPECT_EQ(log.getNumErrors(), 0u);
    // The Double 2.0 in the tree was written as plain 2, so equality must also hold for a number
    // whose text lost its decimal point.
    EXPECT_TRUE(back == root);
    EXPECT_EQ(back.getComment(), "Engine settings");
}

TEST_F(JsonWriterFileTest, MissingDirectoryRecordsOneOpenError) {
    const std::string path = m_dir + "/missing/settings.conf";
    ErrorLog log;
    // An entry already in the log shows that writeFile adds to it rather than clearing it; the new
    // error must land at index 1.
    log.add(ErrorLog::ValueExpected, 1, 1, "earlier");
    Object root = engineSettings();
    Array big;
    // Makes the text long, so that a failed open followed by further write attempts would show up
    // as more than one new error.
    for (int i = 0; i < 300; ++i) {
        big.add(Integer(i));
    }
    root.put("big", big);
    Writer().writeFile(path, root, log);
    ASSERT_EQ(log.getNumErrors(), 2u);
    EXPECT_EQ(log.getErrorCode(1), ErrorLog::CannotOpenFile);
    EXPECT_EQ(log.getErrorLine(1), -1);
    EXPECT_EQ(log.getErrorPos(1), -1);
    EXPECT_EQ(log.getErrorContext(1), path);
    // The writer must not have created the missing directory on its way.
    EXPECT_NE(access((m_dir + "/missing").c_str(), F_OK), 0);
}

// On Linux this device can be opened, but writes to it fail as if the disk were full. That reaches
// the write error path, which the missing directory cannot. The number of entries is left open, so
// the loop checks each one.
TEST(JsonWriterDeviceTest, FullDeviceRecordsShortWrites) {
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    ErrorLog log;
    Writer().writeFile("/dev/full", engineSettings(), log);
    ASSERT_GE(log.getNumErrors(), 1u);
    for (std::size_t i = 0; i < log.getNumErrors(); ++i) {
        EXPECT_EQ(log.getErrorCode(i), ErrorLog::ErrorWritingFile);
        EXPECT_EQ(log.getErrorLine(i), -1);
        EXPECT_EQ(log.getErrorContext(i), "/dev/full");
    }
}

}  // namespace
}  // namespace zor::base::json
