/*
 * Covers the built-in simple types apart from their arithmetic: the element a fresh object
 * carries, how faithfully text is kept, string and boolean operations, and the binary accessors.
 * Most types only carry text, which they return as it was given. Where a type interprets its text,
 * as the boolean does, this happens in the getter and leaves the stored text alone. Refused
 * operations are checked by the exact exception message.
 */
#include <gtest/gtest.h>

#include <string>

#include "zor/webapi/XmlNode.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/BuiltinTypes.h"

namespace xmlbeansxx {
namespace {

const std::string kXsd = "http://www.w3.org/2001/XMLSchema";

template <class T>
std::string ElementNameOf(const T& object) {
    const zor::webapi::XmlElement* element = object.getElement();
    return element == nullptr ? "<none>"
                              : element->m_name->uri() + " " + element->m_name->m_localName;
}

TEST(XmlBeansSimpleTypesTest, FreshObjectsCarryAnElementNamedAfterTheirType) {
    EXPECT_EQ(ElementNameOf(XmlObject()), kXsd + " anyType");
    EXPECT_EQ(ElementNameOf(XmlAnySimpleType()), kXsd + " anySimpleType");
    EXPECT_EQ(ElementNameOf(XmlToken::Factory::newInstance()), kXsd + " token");
    EXPECT_EQ(ElementNameOf(XmlNMTOKEN()), kXsd + " NMTOKEN");
    EXPECT_EQ(ElementNameOf(XmlID()), kXsd + " ID");
    EXPECT_EQ(ElementNameOf(XmlUnsignedByte()), kXsd + " unsignedByte");
    EXPECT_EQ(ElementNameOf(XmlByte()), kXsd + " byte");
    EXPECT_EQ(ElementNameOf(XmlGYearMonth()), kXsd + " gYearMonth");
    EXPECT_EQ(ElementNameOf(XmlBase64Binary()), kXsd + " base64Binary");
    EXPECT_EQ(XmlToken::Factory::newInstance().getSimpleContent(), "");
    EXPECT_TRUE(XmlToken().hasContents());
    // The other constructors start from the base's default constructor.
    EXPECT_EQ(ElementNameOf(XmlToken(std::string("x"))), kXsd + " normalizedString");
    // The factory returns a shared pointer to the general type. The cast shows that the object
    // behind it really is an XmlInteger.
    auto shared = XmlInteger::Factory::newInstanceXmlObject();
    ASSERT_NE(dynamic_cast<XmlInteger*>(shared.get()), nullptr);
}

TEST(XmlBeansSimpleTypesTest, TextsAreKeptExactlyAsGiven) {
    // Outer blanks, double blanks, a colon and non-ASCII characters all stay, even in types such
    // as token for which XML Schema collapses white space. No type here objects to a text made for
    // another.
    const std::string texts[] = {
        " lead  inner trailing ", "p:local", "a  b", "0aFF", "  token  ", "P1Y2M", "Zoë €"};
    for (const std::string& text : texts) {
        EXPECT_EQ(XmlString(text).getCanonicalContent(), text);
        EXPECT_EQ(XmlToken(text).getStringValue(), text);
        EXPECT_EQ(XmlQName(text).getStringValue(), text);
        EXPECT_EQ(XmlNMTOKENS(text).getStringValue(), text);
        EXPECT_EQ(XmlHexBinary(text).getStringValue(), text);
        EXPECT_EQ(XmlDuration(text).getStringValue(), text);
        EXPECT_EQ(XmlDateTime(text).getStringValue(), text);
    }
}

TEST(XmlBeansSimpleTypesTest, ConstructorsFromObjectsCopyTheTextUnchecked) {
    XmlObject carrier;
    // A plain XmlObject may carry any text, and building a number from it copies the text without
    // a check. An exception could then come only from a later numeric read.
    carrier.setSimpleContent("not a number");
    EXPECT_EQ(XmlInteger(carrier).getSimpleContent(), "not a number");
    EXPECT_EQ(XmlDecimal(carrier).getSimpleContent(), "not a number");
    // From a simple type the type's own check runs.
    EXPECT_THROW(XmlInteger(XmlString(std::string("12a"))), XmlIllegalValueException);
    EXPECT_EQ(XmlInteger(XmlString(std::string("12"))).getLongValue(), 12u);
    XmlString target;
    target.setXmlObject(carrier);
    EXPECT_EQ(target.getSimpleContent(), "not a number");
}

TEST(XmlBeansSimpleTypesTest, StringOperations) {
    const XmlString abcdef(std::string("abcdef"));
    // A negative index counts from the end: -3 + 6 = 3, so the text starts at d. A negative end
    // works the same way, and a start equal to the length gives an empty string.
    EXPECT_EQ(abcdef.substring(-3).getStringValue(), "def");
    EXPECT_EQ(abcdef.substring(1, 3).getStringValue(), "bc");
    EXPECT_EQ(abcdef.substring(6).getStringValue(), "");
    EXPECT_EQ(abcdef.substring(0, -1).getStringValue(), "abcde");
    // After the adjustment, the start must lie between 0 and the end, and the end must not pass
    // the length. The message shows the adjusted values: -10 on a text of 3 is reported as -7.
    // Equal indexes do not help when both lie beyond the end.
    const struct {
        const char* text;
        int begin;
        int end;
        const char* message;
    } refused[] = {
        {"abcdef", 4, 2, "Illegal arguments: in substring 'abcdef' beginIndex:4 endIndex:2"},
        {"abc", -10, 2, "Illegal arguments: in substring 'abc' beginIndex:-7 endIndex:2"},
        {"abc", 4, 4, "Illegal arguments: in substring 'abc' beginIndex:4 endIndex:4"},
        {"abc", 0, 5, "Illegal arguments: in substring 'abc' beginIndex:0 endIndex:5"},
    };
    for (const auto& c : refused) {
        try {
            XmlString(std::string(c.text)).substring(c.begin, c.end);
            ADD_FAILURE() << c.text << " " << c.begin << " " << c.end;
        } catch (const IllegalArgumentsException& e) {
            EXPECT_EQ(e.getMessage(), c.message);
        }
    }
    const XmlString abc(std::string("abc"));
    EXPECT_TRUE(abc.endsWith(XmlString(std::string("bc"))));
    EXPECT_TRUE(abc.endsWith(XmlString()));
    // The suffix is longer than the text, so the lengths have to be compared before a start
    // position is worked out.
    EXPECT_FALSE(abc.endsWith(XmlString(std::string("abcd"))));
    EXPECT_FALSE(abc.endsWith(XmlString(std::string("b"))));
    EXPECT_EQ(abc.length(), 3);
    EXPECT_TRUE(XmlString(std::string("ab")) + XmlString(std::string("c")) == abc);
    EXPECT_TRUE(XmlString(std::string("abC")) != abc);
}

TEST(XmlBeansSimpleTypesTest, BooleanLexicalForms) {
    // True is "1" or the word true in any mix of case. Any other text here is false and raises
    // nothing, including " true" with its blank, since nothing is trimmed, and "01", since the
    // text is not read as a number.
    const struct {
        const char* text;
        bool value;
    } cases[] = {
        {"TRUE", true},   {"True", true},   {"1", true},    {"true", true},
        {"0", false},     {"false", false}, {"yes", false}, {"", false},
        {" true", false}, {"true ", false}, {"01", false},  {"tRuE", true},
    };
    for (const auto& c : cases) {
        const XmlBoolean b{std::string(c.text)};
        EXPECT_EQ(b.getBooleanValue(), c.value) << c.text;
        EXPECT_EQ(static_cast<bool>(b), c.value) << c.text;
        // The canonical form is derived from the value, so "yes" gives "false", while the simple
        // content below still returns the text as given.
        EXPECT_EQ(b.getCanonicalContent(), c.value ? "true" : "false") << c.text;
        EXPECT_EQ(b.getSimpleContent(), c.text);
    }
    XmlBoolean b;
    b.setBooleanValue(false);
    EXPECT_EQ(b.getSimpleContent(), "false");
    const XmlBoolean no{std::string("false")}, one{std::string("1")}, yes{std::string("yes")},
        upper{std::string("TRUE")};
    // The operators return an XmlBoolean with canonical text and work on values: TRUE equals 1,
    // and "yes" counts as false, so its negation is true. Being overloaded, || and && evaluate
    // both operands.
    EXPECT_EQ((no || one).getSimpleContent(), "true");
    EXPECT_EQ((no && one).getSimpleContent(), "false");
    EXPECT_EQ((!yes).getSimpleContent(), "true");
    EXPECT_EQ((upper == one).getSimpleContent(), "true");
    EXPECT_EQ((upper == no).getSimpleContent(), "false");
}

TEST(XmlBeansSimpleTypesTest, BinaryAccessorsAreNotImplemented) {
    const struct {
        // Plain function pointers let getters and setters share one table. The lambdas create
        // their own objects and drop any result.
        void (*call)();
        const char* message;
    } cases[] = {
        {[] { XmlHexBinary().setByteArrayValue(nullptr); },
         "Not implemented:XmlHexBinary::setByteArrayValue"},
        {[] { XmlHexBinary().getByteArrayValue(); },
         "Not implemented:XmlHexBinary::getByteArrayValue"},
        {[] { XmlBase64Binary().getByteArrayValue(); },
         "Not implemented:XmlBase64Binary::getByteArrayValue"},
        {[] { XmlBase64Binary().setByteArrayValue(nullptr); },
         "Not implemented:XmlBase64Binary::setByteArrayValue"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Reached only if the call returns normally. Without it, a missing exception would go
            // unnoticed.
            ADD_FAILURE() << c.message;
        } catch (const NotImplementedException& e) {
            EXPECT_EQ(e.getMessage(), c.message);
        }
    }
}

TEST(XmlBeansSimpleTypesTest, ParseGivesAnEmptyValue) {
    EXPECT_EQ(XmlString::Factory::parse("<r>text</r>").getSimpleContent(), "");
    EXPECT_EQ(XmlAnySimpleType::Factory::parse("<r>5</r>").getSimpleContent(), "");
    // The element text 5 does not become the value. The empty value raises nothing here, although
    // the constructor from a string refuses an empty text.
    EXPECT_EQ(XmlInteger::Factory::parse("<r>5</r>").getSimpleContent(), "");
}

}  // namespace
}  // namespace xmlbeansxx
