/*
 * Checks how the numeric XML types turn text into numbers and back. The objects keep their text as
 * given, and a number is worked out when a getter is called. Integer and decimal types check the
 * lexical form when a text is set and again when it is read, whereas double and float only
 * complain on reading. Integers are read as unsigned 64-bit values, with negative ones wrapped
 * around, and the narrower getters either cut that value down or refuse it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/TextUtils.h"
#include "zor/webapi/xmlbeansxx/XmlDecimal.h"
#include "zor/webapi/xmlbeansxx/XmlDouble.h"
#include "zor/webapi/xmlbeansxx/XmlString.h"

namespace xmlbeansxx {
namespace {

// The largest 64-bit value. It is also what too large integers are read as, and the base for
// writing wrapped negatives: -5 is 2^64 - 5, which is kMax - 4.
constexpr std::uint64_t kMax = UINT64_MAX;

// What the standard stream extraction makes of a checked integer text.
std::uint64_t StreamReading(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    // The stream state is left unchecked on purpose of the comparison: a failed extraction still
    // stores a value, 0 when there are no digits and the maximum on overflow, and those values are
    // what the table expects.
    unsigned long value = 0;
    in >> value;
    return value;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture and build their objects
// themselves. Only BeansException is caught, and a call that returns normally yields a text that
// matches no expected message.
std::string MessageOf(void (*call)()) {
    try {
        call();
    } catch (const BeansException& e) {
        return e.getMessage();
    }
    return "<no exception>";
}

TEST(XmlBeansNumbersTest, IntegerLexicalForms) {
    // A minus sign negates modulo 2^64, so -18446744073709551615 gives 1. One further is out of
    // range and gives the maximum despite the sign. Leading zeros do not count towards the size,
    // and a lone sign reads as 0.
    const struct {
        const char* text;
        std::uint64_t value;
    } valid[] = {
        {"0", 0},
        {"42", 42},
        {" 42\n", 42},
        {"\t+7 ", 7},
        {"-5", kMax - 4},
        {"-0", 0},
        {"-", 0},
        {"+", 0},
        {"0000000000000000000000000000012", 12},
        {"4294967296", 4294967296u},
        {"9223372036854775808", 9223372036854775808u},
        {"18446744073709551615", kMax},
        {"18446744073709551616", kMax},
        {"99999999999999999999999", kMax},
        {"-18446744073709551615", 1},
        {"-18446744073709551616", kMax},
    };
    for (const auto& c : valid) {
        SCOPED_TRACE(c.text);
        const XmlInteger integer{std::string(c.text)};
        // The stored text keeps its blanks and line feeds. Trimming is done only for the check and
        // the conversion.
        EXPECT_EQ(integer.getSimpleContent(), c.text);
        EXPECT_EQ(integer.getMpzValue(), c.value);
        EXPECT_EQ(integer.getLongValue(), c.value);
        EXPECT_EQ(static_cast<unsigned long>(integer), c.value);
        // An independent reading of the trimmed text has to give the same number, including the
        // wrapped and the overflowing cases.
        EXPECT_EQ(StreamReading(TextUtils::collapse(c.text)), c.value);
    }
    // Two blanks collapse to the empty text, which is refused. "\r1" fails because a carriage
    // return is not trimmed, and the last entry is a digit outside ASCII.
    const char* invalid[] = {"",    "  ",  "12a", "1.0", "1e5", "0x1F",
                             "1 2", "--1", "+-1", "1-",  "\r1", "١"};
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        try {
            // The braces matter: with parentheses this would declare a function with a parameter
            // named text, and no object would be built.
            XmlInteger integer{std::string(text)};
            ADD_FAILURE() << "accepted";
        } catch (const XmlIllegalValueException& e) {
            EXPECT_NE(e.getMessage().find("into object of type 'xs:integer'"), std::string::npos);
        }
    }
}

TEST(XmlBeansNumbersTest, RefusedIntegerNamesTheTrimmedText) {
    EXPECT_EQ(MessageOf([] { XmlInteger{std::string(" 12a\n")}; }),
              "Xml:Setting invalid value '12a' into object of type 'xs:integer'");
    // The constructor already refuses this text as a decimal, so getIntValue is not reached and
    // the message names xs:decimal.
    EXPECT_EQ(MessageOf([] { XmlDecimal{std::string("1e5")}.getIntValue(); }),
              "Xml:Setting invalid value '1e5' into object of type 'xs:decimal'");
    EXPECT_EQ(MessageOf([] {
                  XmlDecimal d;
                  // "2.5" is a valid decimal and is stored without complaint. Only the integer
                  // reading refuses it, so this time the message names xs:integer.
                  d.setStringValue("2.5");
                  d.getIntValue();
              }),
              "Xml:Setting invalid value '2.5' into object of type 'xs:integer'");
}

TEST(XmlBeansNumbersTest, UnsignedTypesCarryTheFullSixtyFourBits) {
    XmlUnsignedLong u;
    u.setMpzValue(kMax);
    EXPECT_EQ(u.getSimpleContent(), "18446744073709551615");
    EXPECT_EQ(u.getMpzValue(), kMax);
    // The samples sit at the limits of 8, 16, 32, 63 and 64 bits, where a narrower or signed step
    // in between would change the value.
    const std::uint64_t samples[] = {0,
                                     1,
                                     255,
                                     65535,
                                     4294967295u,
                                     4294967296u,
                                     9223372036854775807u,
                                     9223372036854775808u,
                                     kMax - 1,
                                     kMax};
    for (std::uint64_t value : samples) {
        XmlUnsignedInt integer;
        integer.setLongValue(value);
        // The value travels as text into a second object, so writing, the lexical check and
        // reading all have to keep the 64 bits.
        EXPECT_EQ(XmlUnsignedInt(integer.getSimpleContent()).getLongValue(), value);
    }
}

TEST(XmlBeansNumbersTest, NoTypeChecksTheRangeOfItsSchemaType) {
    // Construction checks the form of the number and not its size. The limit applies only in the
    // narrow getter, which refuses 300 as a byte.
    EXPECT_EQ(XmlUnsignedByte(std::string("300")).getLongValue(), 300u);
    EXPECT_EQ(XmlNegativeInteger(std::string("5")).getLongValue(), 5u);
    EXPECT_EQ(MessageOf([] { XmlUnsignedByte(std::string("300")).getByteValue(); }),
              "Illegal arguments: Cannot convert decimal='300' to byte.");
}

TEST(XmlBeansNumbersTest, NarrowingReads) {
    // The int getter keeps the low 32 bits and reads them as signed: 4294967296 is 2^32 and gives
    // 0, 4294967295 gives -1, and 2147483648 gives the lowest int.
    const struct {
        const char* text;
        int intValue;
    } ints[] = {{"-5", -5},
                {"4294967296", 0},
                {"4294967295", -1},
                {"2147483648", -2147483647 - 1},
                {"-2147483648", -2147483647 - 1},
                {"18446744073709551615", -1}};
    for (const auto& c : ints) {
        EXPECT_EQ(XmlInteger(std::string(c.text)).getIntValue(), c.intValue) << c.text;
        EXPECT_EQ(static_cast<int>(XmlInteger(std::string(c.text))), c.intValue) << c.text;
    }
    // Unlike the int getter, the short and byte getters throw when the value does not fit. Short
    // takes -32768 to 32767 and byte 0 to 255. Their message quotes the stored text with its
    // blanks, as in ' -32769'.
    EXPECT_EQ(XmlShort(std::string("-32768")).getShortValue(), -32768);
    EXPECT_EQ(XmlShort(std::string("32767")).getShortValue(), 32767);
    EXPECT_EQ(MessageOf([] { XmlShort(std::string("40000")).getShortValue(); }),
              "Illegal arguments: Cannot convert decimal='40000' to short.");
    EXPECT_EQ(MessageOf([] { XmlShort(std::string(" -32769")).getShortValue(); }),
              "Illegal arguments: Cannot convert decimal=' -32769' to short.");
    EXPECT_EQ(XmlByte(std::string("255")).getByteValue(), 255);
    EXPECT_EQ(XmlByte(std::string("0")).getByteValue(), 0);
    EXPECT_EQ(MessageOf([] { XmlByte(std::string("-1")).getByteValue(); }),
              "Illegal arguments: Cannot convert decimal='-1' to byte.");
}

TEST(XmlBeansNumbersTest, SettersStoreTheirTextUnchecked) {
    XmlInt i;
    i.setIntValue(-5);
    EXPECT_EQ(i.getSimpleContent(), "-5");
    i.setShortValue(-5);
    EXPECT_EQ(i.getSimpleContent(), "-5");
    // The byte is written as an unsigned number: 200 comes out as "200", not as a character or as
    // -56.
    i.setByteValue(200);
    EXPECT_EQ(i.getSimpleContent(), "200");
    i.setLongValue(5);
    EXPECT_EQ(i.getSimpleContent(), "5");
    XmlDecimal d;
    d.setMpfValue(0.5L);
    EXPECT_EQ(d.getSimpleContent(), "0.5");
    // Ten million comes out in exponent notation, which the decimal reading
    // refuses.
    d.setMpfValue(1e7L);
    EXPECT_EQ(d.getSimpleContent(), "1e+07");
    EXPECT_THROW(d.getMpfValue(), XmlIllegalValueException);
    EXPECT_EQ(XmlInteger(-12).getSimpleContent(), "-12");
}

TEST(XmlBeansNumbersTest, DecimalLexicalForms) {
    // Digits may be missing on either side of the point, and a lone point or sign reads as 0. The
    // 18-digit number needs more than the 53 bits of a double, so a detour through double could
    // change it where long double is wider.
    const struct {
        const char* text;
        long double value;
    } valid[] = {
        {"1.5", 1.5L},     {".5", 0.5L},        {"1.", 1.0L},
        {"-0.25", -0.25L}, {"+3", 3.0L},        {".", 0.0L},
        {"-", 0.0L},       {" 007.50\n", 7.5L}, {"123456789012345678", 123456789012345678.0L}};
    for (const auto& c : valid) {
        EXPECT_EQ(XmlDecimal(std::string(c.text)).getMpfValue(), c.value) << c.text;
        EXPECT_EQ(static_cast<long double>(XmlDecimal(std::string(c.text))), c.value) << c.text;
    }
    // The C library's own conversions accept inf, NaN and 0x1p3, so the lexical check has to turn
    // these away before any conversion.
    const char* invalid[] = {"", "1e5", "1,5", "1.2.3", "1 .5", "abc", "inf", "NaN", "0x1p3"};
    for (const char* text : invalid) {
        EXPECT_THROW(XmlDecimal{std::string(text)}, XmlIllegalValueException) << text;
    }
    EXPECT_EQ(XmlDecimal(std::string("007.50")).getCanonicalContent(), "007.50");
}

TEST(XmlBeansNumbersTest, RefusedTextStaysStored) {
    XmlDecimal d;
    // The text is stored first and checked afterwards, so the exception leaves the new text in
    // place. Plain text getters then return it, while numeric getters check again and throw.
    EXPECT_THROW(d.setSimpleContent("abc"), XmlIllegalValueException);
    EXPECT_EQ(d.getSimpleContent(), "abc");
    EXPECT_THROW(d.getMpfValue(), XmlIllegalValueException);
    XmlLong l;
    EXPECT_THROW(l.setStringValue("1.5"), XmlIllegalValueException);
    EXPECT_EQ(l.getStringValue(), "1.5");
}

TEST(XmlBeansNumbersTest, DoubleAndFloatReadOneLeadingNumber) {
    // Leading white space is skipped, the number at the start is taken and the rest is ignored:
    // "12abc" gives 12 and "1.5 x" gives 1.5.
    const struct {
        const char* text;
        double value;
    } valid[] = {{"1.5", 1.5},    {" 2", 2.0},     {"1.5 x", 1.5}, {"-1e3", -1000.0},
                 {"\n7e-1", 0.7}, {"12abc", 12.0}, {"+.25", 0.25}};
    for (const auto& c : valid) {
        EXPECT_EQ(XmlDouble(std::string(c.text)).getDoubleValue(), c.value) << c.text;
        EXPECT_EQ(XmlFloat(std::string(c.text)).getFloatValue(), static_cast<float>(c.value))
            << c.text;
    }
    EXPECT_EQ(MessageOf([] { XmlDouble(std::string("abc")).getDoubleValue(); }),
              "Illegal arguments: Cannot convert value='abc' to double.");
    // A fresh object has an empty text, which is an error on reading and not 0.
    EXPECT_EQ(MessageOf([] { XmlDouble().getDoubleValue(); }),
              "Illegal arguments: Cannot convert value='' to double.");
    EXPECT_EQ(MessageOf([] { XmlFloat(std::string("x1")).getFloatValue(); }),
              "Illegal arguments: Cannot convert value='x1' to float.");
    // Nothing is checked when a text is set.
    EXPECT_EQ(XmlDouble(std::string("abc")).getSimpleContent(), "abc");
    XmlDouble d;
    d.setDoubleValue(0.1);
    EXPECT_EQ(d.getSimpleContent(), "0.1");
    XmlFloat f;
    f.setFloatValue(2.5f);
    EXPECT_EQ(f.getSimpleContent(), "2.5");
}

}  // namespace
}  // namespace xmlbeansxx
