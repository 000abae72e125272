#include "zor/base/SettingsIO.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "zor/base/DummySettingsIO.h"
#include "zor/base/FileSettingsIO.h"
#include "zor/base/json/Value.h"

namespace zor::base {
namespace {

using zor::test::ReadWholeFile;
using zor::test::TempDir;
using zor::test::WriteWholeFile;

// A store on "settings.conf" in a fresh directory.
class SettingsIOTest : public ::testing::Test {
protected:
    // Opens the store on a file holding `text`.
    SettingsIO OpenWith(const std::string& text) {
        WriteWholeFile(m_path, text);
        return SettingsIO::CreateFileSettingsIO(m_path);
    }
    std::string FileText() const { return ReadWholeFile(m_path); }

    TempDir m_dir;
    const std::string m_path = m_dir.Path("settings.conf");
    long m_error = 0;
};

TEST_F(SettingsIOTest, ReadIntHonoursTypeRangeAndDefault) {
    struct Case {
        const char* file;
        int expected;
    };
    const Case cases[] = {
        {"{}", 5060},
        {"{Port: 5061}", 5061},
        {"{Port: 1}", 1},
        {"{Port: 65535}", 65535},
        {"{Port: 0}", 5060},
        {"{Port: 65536}", 5060},
        {"{Port: 70000}", 5060},
        {"{Port: -5061}", 5060},
        {"{Port: \"5061\"}", 5060},
        {"{Port: 5061.0}", 5060},
        {"{Port: true}", 5060},
        {"{Port: null}", 5060},
        {"{Port: [5061]}", 5060},
        {"{port: 5061}", 5061},
        {"{PORT: 5061}", 5061},
        // A subkey of that name is no value; it is not looked into either.
        {"{Port: {Port: 5061}}", 5060},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SettingsIO settings = OpenWith(c.file);
        EXPECT_EQ(settings.ReadInt("Port", 1, 65535, 5060), c.expected);
    }
}

TEST_F(SettingsIOTest, ReadLongWithoutRangeTakesAnyInteger) {
    SettingsIO settings = OpenWith("{big: 2147483647, neg: -2147483647, text: \"7\"}");
    EXPECT_EQ(settings.ReadLong("big", 3), 2147483647L);
    EXPECT_EQ(settings.ReadLong("neg", 3), -2147483647L);
    EXPECT_EQ(settings.ReadLong("text", 3), 3);
    EXPECT_EQ(settings.ReadLong("missing", 3), 3);
    EXPECT_EQ(settings.ReadLong("big", 0, 2147483647L, 3), 2147483647L);
    EXPECT_EQ(settings.ReadLong("big", 0, 2147483646L, 3), 3);
}

TEST_F(SettingsIOTest, BooleansAreTheIntegersZeroAndOne) {
    SettingsIO settings =
        OpenWith("{one: 1, zero: 0, two: 2, minus: -1, yes: true, no: false, text: \"1\"}");
    struct Case {
        const char* key;
        bool whenDefaultFalse;
        bool whenDefaultTrue;
    };
    const Case cases[] = {
        {"one", true, true},    {"zero", false, false},   {"two", false, true},
        {"minus", false, true}, {"yes", false, true},     {"no", false, true},
        {"text", false, true},  {"missing", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(settings.ReadBoolean(c.key, false), c.whenDefaultFalse);
        EXPECT_EQ(settings.ReadBoolean(c.key, true), c.whenDefaultTrue);
    }

    EXPECT_TRUE(settings.WriteBoolean("on", true, m_error));
    EXPECT_TRUE(settings.WriteBoolean("off", false, m_error));
    EXPECT_EQ(settings.ReadLong("on", 9), 1);
    EXPECT_EQ(settings.ReadLong("off", 9), 0);
    EXPECT_TRUE(settings.ReadBoolean("on", false));
    EXPECT_FALSE(settings.ReadBoolean("off", true));
}

TEST_F(SettingsIOTest, DoublesAreStoredAsText) {
    SettingsIO settings = OpenWith("{}");
    struct Case {
        double value;
        const char* stored;
    };
    const Case cases[] = {
        {0.5, "0.500000"},
        {-2.25, "-2.250000"},
        {0.1, "0.100000"},
        {1e6, "1000000.000000"},
        {0.0, "0.000000"},
        // Six decimals would not read back as the same number.
        {1.0 / 3.0, "0.33333333333333331"},
        {1e-7, "9.9999999999999995e-08"},
        {123456.7890123, "123456.7890123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(settings.WriteDouble("d", c.value, m_error));
        EXPECT_EQ(settings.ReadString("d"), c.stored);
        EXPECT_EQ(settings.ReadDouble("d", -1.0), c.value);
    }
}

TEST_F(SettingsIOTest, ReadDoubleParsesTheLeadingNumber) {
    SettingsIO settings = OpenWith(
        "{a: \"2.5x\", b: \"abc\", c: \"\", d: 2.5, e: \" 3.25\", f: \"1e3\", g: \"-0.5\"}");
    EXPECT_EQ(settings.ReadDouble("a", 9.0), 2.5);
    EXPECT_EQ(settings.ReadDouble("b", 9.0), 9.0);
    EXPECT_EQ(settings.ReadDouble("c", 9.0), 9.0);
    EXPECT_EQ(settings.ReadDouble("d", 9.0), 9.0);  // a JSON number is no text
    EXPECT_EQ(settings.ReadDouble("e", 9.0), 3.25);
    EXPECT_EQ(settings.ReadDouble("f", 9.0), 1000.0);
    EXPECT_EQ(settings.ReadDouble("g", 9.0), -0.5);
    EXPECT_EQ(settings.ReadDouble("missing", 9.0), 9.0);
}

TEST_F(SettingsIOTest, StringsReadOnlyFromJsonStrings) {
    SettingsIO settings = OpenWith("{s: \"text\", n: 5, e: \"\"}");
    EXPECT_EQ(settings.ReadString("s", "def"), "text");
    EXPECT_EQ(settings.ReadString("n", "def"), "def");
    EXPECT_EQ(settings.ReadString("e", "def"), "");
    EXPECT_EQ(settings.ReadString("missing"), "");
    EXPECT_EQ(settings.ReadString("missing", "def"), "def");
}

TEST_F(SettingsIOTest, IsValueExistOnlyForScalars) {
    SettingsIO settings =
        OpenWith("{s: \"\", i: 0, d: 1.5, b: false, n: null, o: {}, a: [1], h: 0x10}");
    for (const char* key : {"s", "i", "d", "b", "h"}) {
        EXPECT_TRUE(settings.IsValueExist(key)) << key;
    }
    for (const char* key : {"n", "o", "a", "missing"}) {
        EXPECT_FALSE(settings.IsValueExist(key)) << key;
    }
}

TEST_F(SettingsIOTest, WriteErrorCodeIsClearedOnlyByIntegerWrites) {
    SettingsIO settings = OpenWith("{}");
    long error = 42;
    EXPECT_TRUE(settings.WriteString("s", "v", error));
    EXPECT_EQ(error, 42);
    EXPECT_TRUE(settings.WriteLong("l", 1, error));
    EXPECT_EQ(error, 0);
    error = 42;
    EXPECT_TRUE(settings.WriteBoolean("b", true, error));
    EXPECT_EQ(error, 0);
    error = 42;
    EXPECT_TRUE(settings.DeleteValue("s", error));
    EXPECT_EQ(error, 42);
}

TEST_F(SettingsIOTest, ValuesAreCopiedInAndOut) {
    SettingsIO settings = OpenWith("{}");
    json::Array list;
    list.add(json::Integer(1));
    list.add(json::String("two"));
    ASSERT_TRUE(settings.WriteValue("list", list, m_error));
    EXPECT_EQ(FileText(), "{\n    list: [1, \"two\"]\n}\n");

    // Neither the written handle nor a read one reaches into the store.
    list.add(json::Integer(3));
    json::Array read = settings.ReadValue("list").asArray();
    ASSERT_EQ(read.getSize(), 2u);
    read.add(json::Integer(4));
    EXPECT_EQ(settings.ReadValue("list").asArray().getSize(), 2u);
    EXPECT_EQ(FileText(), "{\n    list: [1, \"two\"]\n}\n");

    EXPECT_FALSE(settings.ReadValue("missing").isDefined());
}

TEST_F(SettingsIOTest, RefusedChangeReturnsFalseAndKeepsFile) {
    SettingsIO settings = OpenWith("{}");
    ASSERT_TRUE(settings.WriteLong("kept", 1, m_error));
    const std::string before = FileText();
    EXPECT_FALSE(settings.WriteValue("undefined", json::Value(), m_error));
    EXPECT_FALSE(settings.ReadValue("undefined").isDefined());
    EXPECT_EQ(FileText(), before);
}

TEST_F(SettingsIOTest, DeleteValueStoresNull) {
    SettingsIO settings = OpenWith("{\n    a: 1,\n    s: \"x\"\n}\n");
    EXPECT_TRUE(settings.DeleteValue("missing", m_error));
    EXPECT_EQ(FileText(), "{\n    a: 1,\n    s: \"x\"\n}\n");

    EXPECT_TRUE(settings.DeleteValue("A", m_error));
    // Stored under the name as last written.
    EXPECT_EQ(FileText(), "{\n    A: null,\n    s: \"x\"\n}\n");
    EXPECT_FALSE(settings.IsValueExist("a"));
    EXPECT_EQ(settings.ReadLong("a", 7), 7);
    EXPECT_EQ(settings.ReadString("a", "d"), "d");
    EXPECT_TRUE(settings.ReadValue("a").isNull());
}

TEST_F(SettingsIOTest, SubkeyHandlesIgnoreTrailingSeparators) {
    SettingsIO settings = OpenWith("{}");
    SettingsIO a = settings.CreateSubkeySettingsIO("A\\");
    ASSERT_TRUE(a.WriteLong("B", 1, m_error));
    EXPECT_EQ(FileText(), "{\n    A: {\n        B: 1\n    }\n}\n");

    EXPECT_EQ(settings.ReadLong("A\\B", 0), 1);
    EXPECT_EQ(settings.ReadLong("A\\B\\\\", 0), 1);
    EXPECT_EQ(settings.ReadLong("a\\b", 0), 1);
    EXPECT_EQ(settings.CreateSubkeySettingsIO("a\\\\").ReadLong("b\\", 0), 1);

    const SettingsIO nested =
        settings.CreateSubkeySettingsIO("A\\\\").CreateSubkeySettingsIO("B\\C\\");
    const auto& impl = dynamic_cast<const FileSettingsIO&>(nested.GetImpl());
    EXPECT_EQ(impl.GetSubkeyPath(), "A\\B\\C");
    EXPECT_EQ(impl.GetKey(), m_path);
}

TEST_F(SettingsIOTest, NestedWritesCreateSubkeysFoundInAnyCase) {
    SettingsIO settings = OpenWith("{}");
    ASSERT_TRUE(settings.WriteString("Sip\\Account\\User", "alice", m_error));
    ASSERT_TRUE(settings.WriteLong("SIP\\account\\Port", 5061, m_error));
    EXPECT_EQ(FileText(),
              "{\n    Sip: {\n        Account: {\n            User: \"alice\",\n"
              "            Port: 5061\n        }\n    }\n}\n");
    SettingsIO account = settings.CreateSubkeySettingsIO("sip").CreateSubkeySettingsIO("ACCOUNT");
    EXPECT_EQ(account.ReadString("user"), "alice");
    EXPECT_EQ(account.ReadInt("port", 1, 65535, 0), 5061);
}

TEST_F(SettingsIOTest, EnumerationListsMembersOfThePlace) {
    SettingsIO settings = OpenWith("{a: 1, S: {x: \"y\", T: {}, n: null}, b: \"t\"}");
    std::vector<std::string> names{"keep"};
    EXPECT_EQ(settings.EnumSubkeysSettingsIO(names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"keep", "a", "S", "b"}));

    SettingsIO s = settings.CreateSubkeySettingsIO("s");
    names = {"keep"};
    EXPECT_EQ(s.EnumSubkeysSettingsIO(names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"keep", "x", "T", "n"}));
    names = {"keep"};
    EXPECT_EQ(s.EnumValuesSettingsIO(names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"keep", "x", "n"}));

    json::Object values(std::string{});
    EXPECT_EQ(s.EnumValuesSettingsIO(values), 0);
    ASSERT_EQ(values.getNumNames(), 2u);
    EXPECT_EQ(values.get("x").asString().get(""), "y");
    EXPECT_TRUE(values.get("n").isNull());
    // The result is the caller's own.
    values.get("x").asString().set("changed");
    EXPECT_EQ(s.ReadString("x"), "y");

    SettingsIO missing = settings.CreateSubkeySettingsIO("missing");
    names = {"keep"};
    EXPECT_EQ(missing.EnumSubkeysSettingsIO(names), -1);
    EXPECT_EQ(missing.EnumValuesSettingsIO(names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"keep"});
}

TEST_F(SettingsIOTest, DeleteSubkeyRemovesTheWholeSubkey) {
    SettingsIO settings = OpenWith("{a: 1, S: {x: 1, T: {y: 2}}}");
    EXPECT_EQ(settings.CreateSubkeySettingsIO("S").DeleteSubkeySettingsIO("t"), 0);
    EXPECT_EQ(FileText(), "{\n    a: 1,\n    S: {\n        x: 1\n    }\n}\n");
    EXPECT_EQ(settings.DeleteSubkeySettingsIO("S"), 0);
    EXPECT_EQ(FileText(), "{\n    a: 1\n}\n");
    EXPECT_EQ(settings.DeleteSubkeySettingsIO("S"), 0);
    // Whatever its kind.
    EXPECT_EQ(settings.DeleteSubkeySettingsIO("a"), 0);
    EXPECT_EQ(FileText(), "{\n}\n");
}

TEST_F(SettingsIOTest, CopiesAddressTheSamePlace) {
    SettingsIO settings = OpenWith("{S: {v: 1}, v: 2}");
    SettingsIO s = settings.CreateSubkeySettingsIO("S");
    SettingsIO copy(s);
    EXPECT_EQ(copy.ReadLong("v", 0), 1);
    SettingsIO assigned = SettingsIO::CreateDummySettingsIO("dummy");
    assigned = s;
    EXPECT_EQ(assigned.ReadLong("v", 0), 1);
    assigned = *&assigned;
    EXPECT_EQ(assigned.ReadLong("v", 0), 1);
    ASSERT_TRUE(copy.WriteLong("v", 3, m_error));
    EXPECT_EQ(s.ReadLong("v", 0), 3);
    EXPECT_EQ(settings.ReadLong("S\\v", 0), 3);
    EXPECT_EQ(settings.ReadLong("v", 0), 2);
}

TEST_F(SettingsIOTest, ExportCopiesValuesAndNonEmptySubkeys) {
    SettingsIO settings =
        OpenWith("{a: 1, S: {x: \"y\", E: {}, T: {z: 2}}, Empty: {Inner: {}}, b: \"t\"}");
    json::Object exported(std::string{});
    settings.EnumSubkeysAndValuesSettingsIO(exported);
    json::Object expected(std::string{});
    json::Object s(std::string{}), t(std::string{});
    t.put("z", json::Integer(2), "");
    s.put("x", json::String("y"), "");
    s.put("T", t, "");
    expected.put("a", json::Integer(1), "");
    expected.put("b", json::String("t"), "");
    expected.put("S", s, "");
    EXPECT_TRUE(exported == expected);
}

TEST_F(SettingsIOTest, ImportWritesStringsIntegersAndObjects) {
    SettingsIO settings = OpenWith("{}");
    json::Object source(std::string{});
    json::Object nested(std::string{});
    nested.put("k", json::Integer(1), "");
    source.put("s", json::String("t"), "");
    source.put("n", json::Integer(5), "");
    source.put("d", json::Double(2.5), "");
    source.put("b", json::Boolean(true), "");
    source.put("O", nested, "");
    EXPECT_TRUE(settings.WriteSubkeysAndValueSettingsIO(source, m_error));
    EXPECT_EQ(FileText(), "{\n    s: \"t\",\n    n: 5,\n    O: {\n        k: 1\n    }\n}\n");
}

TEST_F(SettingsIOTest, ImportStopsAtTheFirstFailedWrite) {
    SettingsIO settings = OpenWith("{V: 1}");
    json::Object source(std::string{});
    json::Object nested(std::string{});
    nested.put("k", json::Integer(1), "");
    source.put("first", json::Integer(1), "");
    source.put("V", nested, "");  // V holds a value, not a subkey
    source.put("last", json::Integer(1), "");
    EXPECT_FALSE(settings.WriteSubkeysAndValueSettingsIO(source, m_error));
    EXPECT_EQ(settings.ReadLong("first", 0), 1);
    EXPECT_EQ(settings.ReadLong("V", 0), 1);
    EXPECT_FALSE(settings.IsValueExist("last"));
}

// A key whose subkeys are missing or hold values must never reach a member
// of the same name higher up.
TEST_F(SettingsIOTest, WalkThroughMissingOrValueSubkeyTouchesNoOtherKey) {
    const std::string text = "{\n    Port: 1,\n    A: 5,\n    S: {\n    }\n}\n";
    SettingsIO settings = OpenWith(text);
    for (const char* key : {"Missing\\Port", "A\\Port", "S\\X\\Port", "Missing\\S\\Port"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(settings.ReadLong(key, 9), 9);
        EXPECT_EQ(settings.ReadString(key, "d"), "d");
        EXPECT_FALSE(settings.IsValueExist(key));
        EXPECT_FALSE(settings.ReadValue(key).isDefined());
        EXPECT_TRUE(settings.DeleteValue(key, m_error));
        EXPECT_EQ(settings.DeleteSubkeySettingsIO(key), 0);
        EXPECT_EQ(FileText(), text);
    }
    // Writing below a value is refused rather than written elsewhere.
    EXPECT_FALSE(settings.WriteLong("A\\Port", 2, m_error));
    EXPECT_FALSE(settings.WriteString("A\\B\\Port", "x", m_error));
    EXPECT_EQ(FileText(), text);

    for (const char* place : {"Missing", "A", "S\\X"}) {
        SCOPED_TRACE(place);
        SettingsIO handle = settings.CreateSubkeySettingsIO(place);
        std::vector<std::string> names;
        EXPECT_EQ(handle.EnumSubkeysSettingsIO(names), -1);
        EXPECT_EQ(handle.EnumValuesSettingsIO(names), 0);
        EXPECT_TRUE(names.empty());
        EXPECT_EQ(handle.ReadLong("Port", 9), 9);
        json::Object exported(std::string{});
        handle.EnumSubkeysAndValuesSettingsIO(exported);
        EXPECT_EQ(exported.getNumNames(), 0u);
    }
    EXPECT_EQ(FileText(), text);

    // A key naming a subkey reads as no value rather than a member inside it.
    ASSERT_TRUE(settings.WriteLong("S\\S", 4, m_error));
    EXPECT_EQ(settings.ReadLong("S", 9), 9);
}

TEST_F(SettingsIOTest, DeletedSubkeyCanBeCreatedAgain) {
    SettingsIO settings = OpenWith("{A: 5}");
    ASSERT_TRUE(settings.DeleteValue("A", m_error));
    EXPECT_TRUE(settings.WriteLong("A\\x", 1, m_error));
    EXPECT_EQ(FileText(), "{\n    A: {\n        x: 1\n    }\n}\n");
}

TEST_F(SettingsIOTest, EmptyComponentsArePassedOver) {
    SettingsIO settings = OpenWith("{}");
    ASSERT_TRUE(settings.WriteLong("A\\\\B", 1, m_error));
    ASSERT_TRUE(settings.WriteLong("\\Top", 2, m_error));
    EXPECT_EQ(FileText(), "{\n    A: {\n        B: 1\n    },\n    Top: 2\n}\n");
    EXPECT_EQ(settings.ReadLong("A\\B", 0), 1);
    EXPECT_EQ(settings.ReadLong("Top", 0), 2);
}

TEST(DummySettingsIOTest, KeepsNothing) {
    SettingsIO dummy = SettingsIO::CreateDummySettingsIO("media");
    long error = 42;
    EXPECT_EQ(dummy.ReadLong("k", 0, 10, 7), 7);
    EXPECT_EQ(dummy.ReadLong("k", 7), 7);
    EXPECT_TRUE(dummy.WriteString("k", "v", error));
    EXPECT_TRUE(dummy.WriteLong("k", 1, error));
    EXPECT_TRUE(dummy.WriteValue("k", json::Integer(1), error));
    EXPECT_TRUE(dummy.WriteDouble("k", 1.5, error));
    EXPECT_TRUE(dummy.DeleteValue("k", error));
    EXPECT_EQ(error, 42);
    EXPECT_EQ(dummy.ReadString("k", "d"), "d");
    EXPECT_EQ(dummy.ReadDouble("k", 2.5), 2.5);
    EXPECT_TRUE(dummy.ReadBoolean("k", true));
    EXPECT_FALSE(dummy.IsValueExist("k"));
    EXPECT_FALSE(dummy.ReadValue("k").isDefined());

    std::vector<std::string> names{"keep"};
    EXPECT_EQ(dummy.EnumSubkeysSettingsIO(names), 0);
    EXPECT_EQ(dummy.EnumValuesSettingsIO(names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"keep"});
    json::Object values(std::string{});
    EXPECT_EQ(dummy.EnumValuesSettingsIO(values), 0);
    dummy.EnumSubkeysAndValuesSettingsIO(values);
    EXPECT_EQ(values.getNumNames(), 0u);
    EXPECT_EQ(dummy.DeleteSubkeySettingsIO("k"), 0);
}

TEST(DummySettingsIOTest, KeyCarriesThePlaceUntrimmed) {
    SettingsIO dummy = SettingsIO::CreateDummySettingsIO("media");
    EXPECT_EQ(dummy.GetImpl().GetKey(), "media");
    SettingsIO sub = dummy.CreateSubkeySettingsIO("audio\\").CreateSubkeySettingsIO("mixer");
    EXPECT_EQ(sub.GetImpl().GetKey(), "media\\audio\\\\mixer");
    EXPECT_NE(dynamic_cast<const DummySettingsIO*>(&sub.GetImpl()), nullptr);
    SettingsIO copy(sub);
    EXPECT_EQ(copy.GetImpl().GetKey(), "media\\audio\\\\mixer");
    EXPECT_EQ(SettingsIO::SEPARATOR, "\\");
}

}  // namespace
}  // namespace zor::base
