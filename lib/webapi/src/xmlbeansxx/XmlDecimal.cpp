/*
 * Stores decimal and integer types as text and converts that text on each read. Setting text saves
 * it and then test-reads it, so bad text throws at once and again on later reads. Numeric setters
 * format the number and store it directly. The narrower getters are built on one another, from
 * getMpzValue through getIntValue to short and byte.
 */
#include "zor/webapi/xmlbeansxx/XmlDecimal.h"

#include <cstdint>

#include "Lexical.h"
#include "SimpleTypeDefine.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/TextUtils.h"

namespace xmlbeansxx {

XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlDecimal, XmlAnySimpleType, "decimal")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlInteger, XmlDecimal, "integer")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlNonPositiveInteger, XmlInteger, "nonPositiveInteger")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlNegativeInteger, XmlNonPositiveInteger, "negativeInteger")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlNonNegativeInteger, XmlInteger, "nonNegativeInteger")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlUnsignedLong, XmlNonNegativeInteger, "unsignedLong")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlUnsignedInt, XmlUnsignedLong, "unsignedInt")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlUnsignedShort, XmlUnsignedInt, "unsignedShort")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlUnsignedByte, XmlUnsignedShort, "unsignedByte")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlPositiveInteger, XmlNonNegativeInteger, "positiveInteger")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlLong, XmlInteger, "long")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlInt, XmlLong, "int")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlShort, XmlInt, "short")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlByte, XmlShort, "byte")

namespace {

// The check runs on the collapsed text, and that text, not the original, goes into the exception.
long double ReadDecimal(const std::string& content) {
    const std::string text = TextUtils::collapse(content);
    if (!TextUtils::checkDecimal(text)) {
        throw XmlIllegalValueException("xs:decimal", text);
    }
    // "." and a lone sign pass the check and read as 0.
    return detail::ReadLongDouble(text);
}

std::uint64_t ReadInteger(const std::string& content) {
    const std::string text = TextUtils::collapse(content);
    if (!TextUtils::checkInteger(text)) {
        throw XmlIllegalValueException("xs:integer", text);
    }
    return detail::ReadUnsigned(text);
}

}  // namespace

void XmlDecimal::setSimpleContent(const std::string& text) {
    // Stored first: after a refused text every later read fails the same way.
    XmlObject::setSimpleContent(text);
    // The result is dropped; the call is made for the exception it throws on bad text.
    ReadDecimal(text);
}

long double XmlDecimal::getMpfValue() const {
    return ReadDecimal(getSimpleContent());
}

void XmlDecimal::setMpfValue(const long double& value) {
    // Goes past the checking setter, also when called on a derived type, as the text comes from
    // the formatter.
    XmlObject::setSimpleContent(TextUtils::mpfToString(value));
}

// Applies the integer check even on a plain XmlDecimal, so text that is a valid decimal can still
// throw here.
unsigned long XmlDecimal::getMpzValue() const {
    return ReadInteger(getSimpleContent());
}

void XmlDecimal::setMpzValue(const unsigned long& value) {
    XmlObject::setSimpleContent(TextUtils::mpzToString(value));
}

// An unsigned value of 4294967295 comes out as -1, and 4294967296 as 0.
int XmlDecimal::getIntValue() const {
    // The low 32 bits taken as a signed number.
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(getMpzValue())));
}

void XmlDecimal::setIntValue(int value) {
    XmlObject::setSimpleContent(TextUtils::intToString(value));
}

short XmlDecimal::getShortValue() const {
    const int value = getIntValue();
    // 32767 and -32768 pass, 40000 throws. The test must come before the cast, which would
    // otherwise wrap the number silently.
    if (value < -32768 || value > 32767) {
        throw IllegalArgumentsException("Cannot convert decimal='" + getSimpleContent() +
                                        "' to short.");
    }
    return static_cast<short>(value);
}

unsigned char XmlDecimal::getByteValue() const {
    const int value = getIntValue();
    // The unsigned cast covers both ends with one comparison: -1 becomes 4294967295 and is refused
    // like 256.
    if (static_cast<unsigned>(value) > 255u) {
        throw IllegalArgumentsException("Cannot convert decimal='" + getSimpleContent() +
                                        "' to byte.");
    }
    return static_cast<unsigned char>(value);
}

XmlInteger::XmlInteger(int value) : XmlDecimal() {
    setSimpleContent(TextUtils::intToString(value));
}

void XmlInteger::setSimpleContent(const std::string& text) {
    // Calls XmlObject's setter and not XmlDecimal's, so the integer check replaces the decimal
    // one.
    XmlObject::setSimpleContent(text);
    ReadInteger(text);
}

}  // namespace xmlbeansxx
