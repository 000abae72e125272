/*
 * Checks interned strings, the qualified names built on them, plain owned strings, lexical helpers
 * and exception messages. A StoreString holds one word that is either an odd reference into a
 * process-wide table or an even value for a private copy. QName::store goes through the same table
 * for its namespace and local name. As the table outlives each test, expectations about its size
 * and references are relative to the size at the start of the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/QName.h"
#include "zor/webapi/xmlbeansxx/SimpleString.h"
#include "zor/webapi/xmlbeansxx/StoreString.h"
#include "zor/webapi/xmlbeansxx/TextUtils.h"

namespace xmlbeansxx {
namespace {

// Texts are unique per test: the table is process-wide and never shrinks.
TEST(XmlBeansStoreStringTest, PrivateCopyUntilInternedThenReference) {
    const std::string text = "urn:test:store-string-private";
    StoreString before(text);
    EXPECT_FALSE(before.isStored());
    // The lowest bit tells the two forms apart: 0 for a private copy, 1 for a table reference.
    EXPECT_EQ(before.word() & 1, 0u);
    EXPECT_EQ(before.toString(), text);
    // Building a StoreString only looks the text up. It does not add it to the table.
    EXPECT_FALSE(StoreString::getStorage().isStored(text));

    // From here on the text is in the table, and the word of the stored string is the very
    // reference that the table returns for it.
    const StoreString stored = StoreString::store(text);
    ASSERT_TRUE(stored.isStored());
    EXPECT_EQ(stored.word(), StoreString::getStorage().get(text));

    // A new StoreString of the text is the reference, and so is a copy of the
    // old private one.
    const StoreString after(text);
    EXPECT_EQ(after.word(), stored.word());
    const StoreString copied(before);
    EXPECT_EQ(copied.word(), stored.word());
    // The original keeps its private copy.
    EXPECT_FALSE(before.isStored());
    // Equality holds although one side is a private copy and the other a reference, so the words
    // differ and the texts decide.
    EXPECT_TRUE(before == stored);
}

TEST(XmlBeansStoreStringTest, ReferencesIndexTheTableInOrder) {
    StringStorage& storage = StoreString::getStorage();
    // Tests that ran earlier may have added entries, so the size is read first and everything
    // below is derived from it.
    const std::size_t before = storage.size();
    storage.add("urn:test:order-a");
    storage.add(std::string("urn:test:order-b"));
    // Adding a known text again changes nothing, hence two new entries after three calls.
    storage.add("urn:test:order-a");
    EXPECT_EQ(storage.size(), before + 2);
    // The entry at index i has the reference 2 * i + 1. With 10 entries before, order-a gets index
    // 10 and reference 21, order-b index 11 and reference 23.
    EXPECT_EQ(storage.get("urn:test:order-a"), 2 * before + 1);
    EXPECT_EQ(storage.get("urn:test:order-b"), 2 * (before + 1) + 1);
    EXPECT_STREQ(storage.textOf(2 * before + 1), "urn:test:order-a");
    // An unknown text gives 0. References are odd, so 0 cannot be mistaken for one.
    EXPECT_EQ(storage.get("urn:test:never-added"), 0u);
}

TEST(XmlBeansStoreStringTest, EmptyTextIsAlwaysReferenceOne) {
    StringStorage& storage = StoreString::getStorage();
    const std::size_t before = storage.size();
    // A null pointer counts as the empty text. That text already has index 0, hence reference 2 *
    // 0 + 1 = 1, and the size does not change.
    storage.add(static_cast<const char*>(nullptr));
    EXPECT_EQ(storage.size(), before);
    EXPECT_EQ(storage.get(""), 1u);
    EXPECT_EQ(StoreString().word(), 1u);
    EXPECT_EQ(StoreString("").word(), 1u);
    EXPECT_EQ(StoreString(std::string()).toString(), "");
}

TEST(XmlBeansStoreStringTest, FreeAndConstructReleaseThePrivateCopy) {
    StoreString s("urn:test:free-me");
    // After free the word is 0, which is neither a reference nor a private copy. Such an object
    // still reads as empty text and can be filled again with construct.
    s.free();
    EXPECT_EQ(s.word(), 0u);
    EXPECT_EQ(s.toString(), "");
    s.construct("urn:test:construct-one");
    EXPECT_EQ(s.toString(), "urn:test:construct-one");
    // Constructing from the object's own text must not read freed memory.
    s.construct(s.c_str());
    EXPECT_EQ(s.toString(), "urn:test:construct-one");
    StoreString t("urn:test:assign");
    // The target already owns a private copy, which the assignment has to replace. Afterwards its
    // text is moved on, and t is not read again.
    t = s;
    EXPECT_EQ(t.toString(), "urn:test:construct-one");
    StoreString moved(std::move(t));
    EXPECT_EQ(moved.toString(), "urn:test:construct-one");
}

TEST(XmlBeansQNameTest, StoreInternsBothTextsAndKeepsTheThird) {
    const QName name = QName::store("urn:test:qname", "local");
    EXPECT_TRUE(name.getNamespace().isStored());
    EXPECT_TRUE(name.getLocalName().isStored());
    EXPECT_EQ(name.getNamespaceURI(), "urn:test:qname");
    EXPECT_EQ(name.getLocalPart(), "local");
    // Left out, the third text is empty.
    EXPECT_EQ(name.getThird(), "");
    const QName third = QName::store(std::string("urn:test:qname"), std::string("x"),
                                     std::string("urn:test:third-not-interned"));
    // Only namespace and local name go into the table. The third text is readable from the name
    // but stays out of the table.
    EXPECT_EQ(third.getThird(), "urn:test:third-not-interned");
    EXPECT_FALSE(StoreString::getStorage().isStored("urn:test:third-not-interned"));
    // One interned copy per distinct text.
    EXPECT_EQ(third.getNamespace().word(), name.getNamespace().word());
    // A name built from plain texts equals the interned one.
    EXPECT_TRUE(QName(StoreString("urn:test:qname"), StoreString("local")) == name);
}

TEST(XmlBeansSimpleStringTest, CopiesAreIndependent) {
    SimpleString a(std::string("first"));
    SimpleString b(a);
    SimpleString c(std::string("other"));
    c = a;
    // Different addresses show that the copy has a buffer of its own and does not point into a.
    EXPECT_NE(a.c_str(), b.c_str());
    EXPECT_STREQ(b.c_str(), "first");
    EXPECT_STREQ(c.c_str(), "first");
    // The source is a temporary that is gone after this statement, so c can only pass the next
    // check with a copy of its own.
    c.copyFrom(SimpleString(std::string("third")));
    EXPECT_STREQ(c.c_str(), "third");
    // Copying from itself must not lose the text, as releasing the old buffer before reading the
    // source would.
    c.copyFrom(c);
    EXPECT_STREQ(c.c_str(), "third");
}

TEST(XmlBeansTextUtilsTest, Collapse) {
    // Only the ends are trimmed, of spaces, tabs and line feeds. A carriage return is not white
    // here, so " \r" loses just its space and "\ra\r" stays whole.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  a\t", "a"},         {" \r", "\r"}, {"   ", ""},        {"a b", "a b"},
        {"\n\t x y \n", "x y"}, {"", ""},      {"\ra\r", "\ra\r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextUtils::collapse(c.in), c.out) << '"' << c.in << '"';
    }
    EXPECT_FALSE(TextUtils::isWhite('\r'));
    EXPECT_TRUE(TextUtils::isWhite('\t'));
}

TEST(XmlBeansTextUtilsTest, LexicalChecks) {
    // An integer is an optional sign followed by digits, and a decimal may have one point anywhere
    // among them. No digit is required after a sign or around the point, so "+", "-" and "." pass,
    // while the empty text is refused. Nothing is trimmed: callers have to collapse the text
    // first, or " 1" fails.
    const struct {
        const char* text;
        bool integer;
        bool decimal;
    } cases[] =
        {
            {"", false, false},      {"+", true, true},     {"-", true, true},
            {"-12", true, true},     {"+007", true, true},  {"1.5", false, true},
            {".", false, true},      {".5", false, true},   {"5.", false, true},
            {"1.2.3", false, false}, {"1e5", false, false}, {"1,5", false, false},
            {" 1", false, false},    {"1 ", false, false},  {"--1", false, false},
            {"+-1", false, false},   {"1-", false, false},  {"0x10", false, false},
            {"١", false, false},  // Arabic-Indic digit one: bytes, not digits
        };
    for (const auto& c : cases) {
        EXPECT_EQ(TextUtils::checkInteger(c.text), c.integer) << '"' << c.text << '"';
        EXPECT_EQ(TextUtils::checkDecimal(c.text), c.decimal) << '"' << c.text << '"';
    }
    // An empty run counts as digits, in line with a lone sign passing the integer check.
    EXPECT_TRUE(TextUtils::areDigits(""));
    EXPECT_TRUE(TextUtils::areDigits("0123456789"));
    EXPECT_FALSE(TextUtils::areDigits("12a"));
}

TEST(XmlBeansTextUtilsTest, CheckDateLooksAtShapeOnly) {
    // The shape is four digits, two digits and two digits joined by hyphens, ten characters in
    // all. Month 13 and day 45 fit it. "+020-05-01" has the right length but a sign where a digit
    // is needed.
    EXPECT_TRUE(TextUtils::checkDate("2020-05-01"));
    EXPECT_TRUE(TextUtils::checkDate("2020-13-45"));
    EXPECT_FALSE(TextUtils::checkDate("2020/05/01"));
    EXPECT_FALSE(TextUtils::checkDate("2020-5-01"));
    EXPECT_FALSE(TextUtils::checkDate("2020-05-011"));
    EXPECT_FALSE(TextUtils::checkDate("+020-05-01"));
    EXPECT_FALSE(TextUtils::checkDate(""));
}

TEST(XmlBeansTextUtilsTest, NumberTexts) {
    EXPECT_EQ(TextUtils::intToString(-5), "-5");
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest int has no
    // direct literal.
    EXPECT_EQ(TextUtils::intToString(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(TextUtils::mpzToString(18446744073709551615ul), "18446744073709551615");
    // With an explicit precision the double gets that many decimals, trailing zero included.
    // Without one the shorter general form is used, as in the next line.
    EXPECT_EQ(TextUtils::doubleToString(2.5, 2), "2.50");
    EXPECT_EQ(TextUtils::doubleToString(0.1), "0.1");
    EXPECT_EQ(TextUtils::doubleToString(1e-7), "1e-07");
    EXPECT_EQ(TextUtils::floatToString(0.5f), "0.5");
    // The general form changes to an exponent once the decimal exponent reaches the precision. The
    // default precision is 6 and ten million has exponent 7, so it is not written out in digits.
    EXPECT_EQ(TextUtils::longDoubleToString(1e7L), "1e+07");
    EXPECT_EQ(TextUtils::mpfToString(0.5L), "0.5");
    EXPECT_EQ(TextUtils::mpfToString(1.0L / 3, 3), "0.333");
    EXPECT_EQ(TextUtils::getPrecision(), 6);
    EXPECT_EQ(TextUtils::boolToString(true), "true");
    EXPECT_EQ(TextUtils::ptrToString(nullptr), "(nil)");
}

TEST(XmlBeansTextUtilsTest, EscapingHooksAndBinaryPassThrough) {
    EXPECT_EQ(TextUtils::exchangeEntities("<a&b>", TextUtils::Normal), "");
    EXPECT_EQ(TextUtils::exchangeEntitiesWithCDATA("x]]>y"), "<![CDATA[x]]>y]]>");
    EXPECT_EQ(TextUtils::base64Encode("not base64 at all"), "not base64 at all");
    EXPECT_EQ(TextUtils::base64Decode("QUJD"), "QUJD");
}

TEST(XmlBeansExceptionTest, MessagesComposeTheirPrefixes) {
    const struct {
        // The table holds the base class by value, so the derived objects are sliced on the way
        // in. The checks therefore need the finished message, prefixes included, to be stored in
        // the BeansException part.
        BeansException e;
        const char* message;
    } cases[] = {
        {BeansException("plain"), "plain"},
        {NotImplementedException("X::y"), "Not implemented:X::y"},
        {XmlException("x"), "Xml:x"},
        {CalendarException("x"), "Calendar: x"},
        {XmlParseException("x"), "Xml:While parsing: x"},
        {XmlSerializeException("x"), "Xml:While serializing: x"},
        {XmlIllegalValueException("T", "v"),
         "Xml:Setting invalid value 'v' into object of type 'T'"},
        {ClassCastException("x"), "Invalid Class Cast: x"},
        {XmlSimpleTypeException("bad", "v"), "Xml:bad in 'v'"},
        {IllegalArgumentsException("x"), "Illegal arguments: x"},
        {IllegalStateException(""), "Illegal state "},
        {AssertionFailedException("x"), "Assertion Failed: x"},
        {NullPtrException("x"), "NUllPtr exception: x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.getMessage(), c.message);
        // what() and getMessage() must agree, so that handlers which know only std::exception see
        // the same text.
        EXPECT_STREQ(c.e.what(), c.message);
    }
    try {
        // Thrown as the derived type and caught as XmlException, which checks the inheritance as
        // well as the message.
        throw XmlIllegalValueException("xs:integer", "12a");
    } catch (const XmlException& e) {
        EXPECT_EQ(e.getMessage(),
                  "Xml:Setting invalid value '12a' into object of type 'xs:integer'");
    }
}

}  // namespace
}  // namespace xmlbeansxx
