// The public JSON parsing suite (y_, n_ and i_ documents), read as they are
// and as the value of a member of a root object, since a document of this
// dialect is always an object. RapidJSON serves as the oracle of the values
// of the y_ documents.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/Reader.h"
#include "zor/base/json/Value.h"
#include "zor/base/json/Writer.h"

namespace zor::base::json {
namespace {

const std::string kSuite = std::string(VELMORA_TESTDATA_DIR) + "/json-suite";

// Picks the documents of one group by name: 'n' selects n_array_extra_comma.json and skips the y_
// files. The length test comes first because it keeps both name[1] and the subtraction name.size()
// - 5 in range. An empty result is left to the callers, which assert a minimum count.
std::vector<std::string> suiteFiles(char prefix) {
    std::vector<std::string> names;
    for (const std::string& name : zor::test::ListNames(kSuite)) {
        if (name.size() > 5 && name[0] == prefix && name[1] == '_' &&
            name.compare(name.size() - 5, 5, ".json") == 0) {
            names.push_back(name);
        }
    }
    return names;
}

std::string contents(const std::string& name) {
    return zor::test::ReadWholeFile(kSuite + "/" + name);
}

// Turns [1] into {"v": [1]}. Nothing, not even a newline, separates the document from the closing
// brace, so a document that ends inside a line comment swallows the brace. That is why
// n_object_trailing_comment_slash_open.json is accepted as it is and refused when wrapped.
std::string wrap(const std::string& document) {
    return "{\"v\": " + document + "}";
}

// Reads from a heap block of exactly the text's size, so that AddressSanitizer
// sees any read past the input.
Object readExact(const std::string& text, ErrorLog& log) {
    // The block has no terminating zero, so the length in the view is the only end mark the reader
    // gets. An empty document works too: new char[0] returns a non-null pointer and the view has
    // size 0.
    std::unique_ptr<char[]> copy(new char[text.size()]);
    std::copy(text.begin(), text.end(), copy.get());
    // The block is freed on return, before the callers look at the tree and the log. Strings and
    // error contexts therefore have to own their bytes; a view into the input would dangle.
    return Reader().readString(std::string_view(copy.get(), text.size()), log);
}

// Every recorded position lies on its line.
void expectPositionsOnTheirLines(const ErrorLog& log) {
    for (std::size_t i = 0; i < log.getNumErrors(); ++i) {
        EXPECT_GE(log.getErrorPos(i), 0);
        // A position equal to the length passes, since an error can sit just past the last
        // character: with the context "ab" the range is 0 to 2. An entry with a negative line
        // belongs to no line, so no upper bound applies to it.
        if (log.getErrorLine(i) >= 0) {
            EXPECT_LE(static_cast<std::size_t>(log.getErrorPos(i)), log.getErrorContext(i).size());
        }
    }
}

// Tells which documents have a chance of being read without wrapping. It steps over a byte order
// mark and the four JSON blanks, nothing else, so a document opening with a comment counts as no
// object. An empty document gives false because the bound is tested before the byte.
bool startsWithObject(const std::string& document) {
    std::size_t i = document.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < document.size() &&
           std::string_view(" \t\r\n").find(document[i]) != std::string::npos) {
        ++i;
    }
    return i < document.size() && document[i] == '{';
}

Value fromRapidJson(const rapidjson::Value& v) {
    switch (v.GetType()) {
        case rapidjson::kNullType:
            return Null();
        case rapidjson::kFalseType:
            return Boolean(false);
        case rapidjson::kTrueType:
            return Boolean(true);
        case rapidjson::kStringType:
            return String(std::string(v.GetString(), v.GetStringLength()));
        case rapidjson::kNumberType:
            // The order of the tests decides the kind. RapidJSON reports 5 as both Int64 and
            // Uint64, and it becomes an Integer here; 9223372036854775808, one above the Int64
            // maximum, passes only the second test and becomes an Unsigned; 1.5 passes neither and
            // becomes a Double.
            if (v.IsInt64()) {
                return Integer(v.GetInt64());
            }
            if (v.IsUint64()) {
                return Unsigned(v.GetUint64());
            }
            return Double(v.GetDouble());
        case rapidjson::kArrayType: {
            Array array;
            for (const auto& element : v.GetArray()) {
                array.add(fromRapidJson(element));
            }
            return array;
        }
        case rapidjson::kObjectType: {
            Object object;
            for (const auto& member : v.GetObject()) {
                object.put(std::string(member.name.GetString(), member.name.GetStringLength()),
                           fromRapidJson(member.value));
            }
            return object;
        }
    }
    // Reached only for a type outside the enumeration. The undefined value cannot slip into the
    // expected tree, as add() and put() throw on it.
    return Value();
}

TEST(JsonSuiteTest, EveryValidDocumentReadsWithItsValues) {
    // Refused on purpose: duplicate names, and the escape of the zero byte
    // (strings and names are also used as zero-terminated text).
    const std::map<std::string, ErrorLog::ErrorCode> refused = {
        {"y_object_duplicated_key.json", ErrorLog::PropertyAlreadyDefined},
        {"y_object_duplicated_key_and_value.json", ErrorLog::PropertyAlreadyDefined},
        {"y_string_null_escape.json", ErrorLog::BrokenEscapeSequence},
        {"y_object_escaped_null_in_key.json", ErrorLog::BrokenEscapeSequence},
    };
    const std::vector<std::string> files = suiteFiles('y');
    // An empty or partial listing would let the loop pass with little or nothing tested, so the
    // count is checked first and fatally.
    ASSERT_GT(files.size(), 90u) << "suite not found in " << kSuite;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string document = contents(name);
        const bool isObject = startsWithObject(document);

        ErrorLog plainLog;
        Object plain = readExact(document, plainLog);
        if (!isObject) {
            ASSERT_GE(plainLog.getNumErrors(), 1u);
            EXPECT_EQ(plainLog.getErrorCode(0), ErrorLog::OpenBraceExpected);
            EXPECT_FALSE(plain.isDefined());
        }

        ErrorLog log;
        Object root = readExact(wrap(document), log);
        expectPositionsOnTheirLines(log);
        auto it = refused.find(name);
        // RapidJSON accepts these documents, so they leave the loop before the comparison with the
        // oracle. Only the first code is compared, since later errors may be consequences of it.
        if (it != refused.end()) {
            ASSERT_GE(log.getNumErrors(), 1u);
            EXPECT_EQ(log.getErrorCode(0), it->second);
            continue;
        }
        ASSERT_EQ(log.getNumErrors(), 0u)
            << log.getErrorMessage(std::size_t{0}) << " at " << log.getErrorPos(0);

        rapidjson::Document expected;
        // Without this flag RapidJSON may round a double slightly off in the last place, and the
        // comparison below is exact. The bare document is parsed and then put under "v", which
        // gives the shape that wrap() gave the text.
        expected.Parse<rapidjson::kParseFullPrecisionFlag>(document.data(), document.size());
        ASSERT_FALSE(expected.HasParseError());
        Object expectedRoot;
        expectedRoot.put("v", fromRapidJson(expected));
        EXPECT_TRUE(root == expectedRoot);
        if (isObject) {
            EXPECT_EQ(plainLog.getNumErrors(), 0u);
            EXPECT_TRUE(plain == expectedRoot.get("v"));
        }

        // And it prints as text that reads back as the same tree.
        for (bool pretty : {true, false}) {
            // The same log goes to the writer and the reader. It was asserted empty above and is
            // not reset, so the count of zero covers printing and reading back together.
            std::string text = Writer().writeString(root, log, pretty);
            Object back = readExact(text, log);
            EXPECT_EQ(log.getNumErrors(), 0u) << text;
            EXPECT_TRUE(back == root) << text;
        }
    }
}

// The n_ documents this dialect accepts on purpose, and the relaxation that
// accepts each. Every other n_ document records an error.
struct Accepted {
    const char* file;
    bool asIs;     // accepted when read as it is (an object root)
    bool wrapped;  // accepted as the value of a member
    const char* relaxation;
};

// asIs is false wherever the root is not an object, whatever relaxation applies inside:
// n_array_extra_comma.json lacks the opening brace when read alone and passes as a member value.
// List a file once and under its exact name, since the test compares the number of listed files it
// met with the length of this table.
const Accepted kAccepted[] = {
    {"n_array_1_true_without_comma.json", false, true, "optional commas"},
    {"n_array_inner_array_no_comma.json", false, true, "optional commas"},
    {"n_number_1_000.json", false, true, "optional commas, leading zeros"},
    {"n_array_comma_after_close.json", false, true, "trailing comma"},
    {"n_array_extra_comma.json", false, true, "trailing comma"},
    {"n_array_number_and_comma.json", false, true, "trailing comma"},
    {"n_object_trailing_comma.json", true, true, "trailing comma"},
    {"n_object_lone_continuation_byte_in_key_and_trailing_comma.json", true, true,
     "trailing comma; bytes of strings taken as they are"},
    {"n_object_trailing_comment.json", true, true, "comments"},
    {"n_object_trailing_comment_slash_open.json", true, false, "comments (the root's last line)"},
    {"n_structure_object_with_comment.json", true, true, "comments"},
    {"n_object_unquoted_key.json", true, true, "bare names"},
    {"n_number_-01.json", false, true, "leading zeros"},
    {"n_number_neg_int_starting_with_zero.json", false, true, "leading zeros"},
    {"n_number_with_leading_zero.json", false, true, "leading zeros"},
    {"n_number_-2..json", false, true, "fraction digits optional"},
    {"n_number_real_without_fractional_part.json", false, true, "fraction digits optional"},
    {"n_number_0.e1.json", false, true, "fraction digits optional"},
    {"n_number_2.e+3.json", false, true, "fraction digits optional"},
    {"n_number_2.e-3.json", false, true, "fraction digits optional"},
    {"n_number_2.e3.json", false, true, "fraction digits optional"},
    {"n_number_0.3e+.json", false, true, "exponent marker without digits after a fraction"},
    {"n_number_0.3e.json", false, true, "exponent marker without digits after a fraction"},
    {"n_number_1.0e+.json", false, true, "exponent marker without digits after a fraction"},
    {"n_number_1.0e-.json", false, true, "exponent marker without digits after a fraction"},
    {"n_number_1.0e.json", false, true, "exponent marker without digits after a fraction"},
    {"n_number_9.e+.json", false, true, "exponent marker without digits after a fraction"},
    {"n_number_hex_1_digit.json", false, true, "hexadecimal numbers"},
    {"n_number_hex_2_digits.json", false, true, "hexadecimal numbers"},
    {"n_structure_capitalized_True.json", false, true, "keywords in any letter case"},
    {"n_string_escape_x.json", false, true, "unknown escapes give the byte"},
    {"n_string_escaped_emoji.json", false, true, "unknown escapes give the byte"},
    {"n_string_invalid_backslash_esc.json", false, true, "unknown escapes give the byte"},
    {"n_string_invalid_utf8_after_escape.json", false, true, "unknown escapes give the byte"},
    {"n_string_unicode_CapitalU.json", false, true, "unknown escapes give the byte"},
    {"n_string_incomplete_surrogate_escape_invalid.json", false, true,
     "unknown escapes give the byte; a lone surrogate gives U+FFFD"},
};

// Reads each document twice, bare and wrapped, and lets the table decide separately for each
// reading. A file that is listed but refused in one form goes through the same error checks as an
// unlisted one.
TEST(JsonSuiteTest, InvalidDocumentsFailWithAPositionUnlessARelaxationAcceptsThem) {
    std::map<std::string, const Accepted*> accepted;
    for (const Accepted& a : kAccepted) {
        accepted[a.file] = &a;
    }
    const std::vector<std::string> files = suiteFiles('n');
    ASSERT_GT(files.size(), 180u) << "suite not found in " << kSuite;
    std::size_t listed = 0;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string document = contents(name);
        auto it = accepted.find(name);
        const Accepted* relaxed = it == accepted.end() ? nullptr : it->second;
        listed += relaxed != nullptr;
        for (bool wrapped : {false, true}) {
            SCOPED_TRACE(wrapped ? "wrapped" : "as it is");
            ErrorLog log;
            Object root = readExact(wrapped ? wrap(document) : document, log);
            bool accept = relaxed && (wrapped ? relaxed->wrapped : relaxed->asIs);
            if (accept) {
                EXPECT_EQ(log.getNumErrors(), 0u) << relaxed->relaxation;
                EXPECT_TRUE(root.isDefined());
                continue;
            }
            ASSERT_GE(log.getNumErrors(), 1u);
            expectPositionsOnTheirLines(log);
            if (!wrapped && !startsWithObject(document)) {
                EXPECT_EQ(log.getErrorCode(0), ErrorLog::OpenBraceExpected);
                EXPECT_FALSE(root.isDefined());
            }
        }
    }
    // An entry that matches no file leaves the count short of the table's length. Repeating an
    // entry does the same, because the map holds it once and the table counts it twice.
    EXPECT_EQ(listed, std::size(kAccepted)) << "a listed file is missing from the suite";
}

// No outcome is prescribed for these documents. What is required is that recorded positions make
// sense, and that an accepted tree survives printing and rereading.
TEST(JsonSuiteTest, ImplementationDefinedDocumentsReadEitherWay) {
    const std::vector<std::string> files = suiteFiles('i');
    ASSERT_GT(files.size(), 30u);
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string document = contents(name);
        for (const std::string& text : {document, wrap(document)}) {
            ErrorLog log;
            Object root = readExact(text, log);
            expectPositionsOnTheirLines(log);
            if (log.getNumErrors() == 0) {
                // Whatever was read prints and reads back as the same tree.
                std::string printed = Writer().writeString(root, log, true);
                Object back = readExact(printed, log);
                EXPECT_EQ(log.getNumErrors(), 0u) << printed;
                EXPECT_TRUE(back == root) << printed;
            }
        }
    }
}

// Numbers beyond the range of a type do not fail to read. Integers too large for 64 bits become
// doubles, overflow stops at the largest finite double instead of infinity, and an extreme
// negative exponent gives 0.
TEST(JsonSuiteTest, HugeNumbersReadAsTheNearestValue) {
    struct Case {
        const char* file;
        double value;
    };
    const Case cases[] = {
        {"i_number_too_big_pos_int.json", 1e20},
        {"i_number_too_big_neg_int.json", -123123123123123123123123123123.0},
        {"i_number_double_huge_neg_exp.json", 0.0},
        {"i_number_real_pos_overflow.json", 1.7976931348623157e308},
        {"i_number_real_neg_overflow.json", -1.7976931348623157e308},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ErrorLog log;
        Object root = readExact(wrap(contents(c.file)), log);
        ASSERT_EQ(log.getNumErrors(), 0u);
        // Each of these files holds its number inside an array, hence element 0 of the member "v".
        Value v = root.get("v").asArray().getAt(0);
        EXPECT_TRUE(v.isDouble());
        EXPECT_EQ(v.asDouble().get(), c.value);
    }
}

}  // namespace
}  // namespace zor::base::json
