/*
 * Registers the string-like XML Schema simple types with one macro line apiece and gives XmlString
 * its text operations. The operations work on the text that getSimpleContent returns, and results
 * go into a new XmlString through setSimpleContent, so neither operand changes. Positions and
 * lengths count the units of a std::string, so in UTF-8 text a letter such as "ë" counts as two.
 */
#include "zor/webapi/xmlbeansxx/XmlString.h"

#include "SimpleTypeDefine.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/XmlTextTypes.h"

namespace xmlbeansxx {

// The second argument follows the schema's derivation: XmlID comes from XmlNCName, XmlName,
// XmlToken and XmlNormalizedString, and so inherits the text operations of XmlString. Types the
// schema does not derive from string take XmlAnySimpleType and have none of them.
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlString, XmlAnySimpleType, "string")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlNormalizedString, XmlString, "normalizedString")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlToken, XmlNormalizedString, "token")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlLanguage, XmlToken, "language")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlNMTOKEN, XmlToken, "NMTOKEN")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlName, XmlToken, "Name")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlNCName, XmlName, "NCName")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlID, XmlNCName, "ID")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlIDREF, XmlNCName, "IDREF")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlENTITY, XmlNCName, "ENTITY")

XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlIDREFS, XmlAnySimpleType, "IDREFS")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlENTITIES, XmlAnySimpleType, "ENTITIES")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlNMTOKENS, XmlAnySimpleType, "NMTOKENS")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlQName, XmlAnySimpleType, "QName")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlNOTATION, XmlAnySimpleType, "NOTATION")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlAnyURI, XmlAnySimpleType, "anyURI")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlDuration, XmlAnySimpleType, "duration")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlHexBinary, XmlAnySimpleType, "hexBinary")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlBase64Binary, XmlAnySimpleType, "base64Binary")

// --- XmlString ---

bool XmlString::operator==(const XmlString& other) const {
    return getSimpleContent() == other.getSimpleContent();
}

XmlString XmlString::operator+(const XmlString& other) const {
    XmlString joined;
    joined.setSimpleContent(getSimpleContent() + other.getSimpleContent());
    return joined;
}

int XmlString::length() const {
    return static_cast<int>(getSimpleContent().size());
}

XmlString XmlString::substring(int begin, int end) const {
    const std::string text = getSimpleContent();
    // Texts longer than an int are outside what this type handles.
    const long n = static_cast<long>(text.size());
    // A negative index counts back from the end: in "abcdef" begin -3 becomes 3, and with end 6
    // the result is "def".
    long b = begin < 0 ? begin + n : begin;
    long e = end < 0 ? end + n : end;
    // Positions equal to the length are allowed, so begin 6 and end 6 on "abcdef" give an empty
    // string. The exception reports the resolved positions: begin -8 on that text shows as -2.
    if (b < 0 || e < 0 || b > n || e < b || e > n) {
        throw IllegalArgumentsException("in substring '" + text + "' beginIndex:" +
                                        std::to_string(b) + " endIndex:" + std::to_string(e));
    }
    XmlString part;
    part.setSimpleContent(
        text.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b)));
    return part;
}

XmlString XmlString::substring(int begin) const {
    return substring(begin, length());
}

bool XmlString::endsWith(const XmlString& s) const {
    const std::string text = getSimpleContent();
    const std::string tail = s.getSimpleContent();
    // The size test must come first, because the unsigned subtraction would wrap round for a tail
    // longer than the text. An empty tail matches every text.
    return tail.size() <= text.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// --- binary types ---

ByteArray XmlHexBinary::getByteArrayValue() const {
    throw NotImplementedException("XmlHexBinary::getByteArrayValue");
}

void XmlHexBinary::setByteArrayValue(ByteArray /*value*/) {
    throw NotImplementedException("XmlHexBinary::setByteArrayValue");
}

ByteArray XmlBase64Binary::getByteArrayValue() const {
    throw NotImplementedException("XmlBase64Binary::getByteArrayValue");
}

void XmlBase64Binary::setByteArrayValue(ByteArray /*value*/) {
    throw NotImplementedException("XmlBase64Binary::setByteArrayValue");
}

}  // namespace xmlbeansxx
