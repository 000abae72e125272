/*
 * Keeps a boolean as text and works it out again on each read, so the operators compare and
 * combine values, not spellings.
 */
#include "zor/webapi/xmlbeansxx/XmlBoolean.h"

#include "SimpleTypeDefine.h"
#include "zor/base/Ascii.h"

namespace xmlbeansxx {

XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlBoolean, XmlAnySimpleType, "boolean")

bool XmlBoolean::getBooleanValue() const {
    // "1", "true" and "TRUE" give true; other text, such as "0", "yes" or an empty string, gives
    // false without an exception.
    const std::string text = getSimpleContent();
    return text == "1" || zor::base::ascii::EqualsIgnoreCase(text, "true");
}

void XmlBoolean::setBooleanValue(bool value) {
    setSimpleContent(value ? "true" : "false");
}

std::string XmlBoolean::getCanonicalContent() const {
    return getBooleanValue() ? "true" : "false";
}

XmlBoolean XmlBoolean::of(bool value) {
    XmlBoolean result;
    result.setBooleanValue(value);
    return result;
}

// "1" equals "true" here, since both sides are read first.
XmlBoolean XmlBoolean::operator==(const XmlBoolean& other) const {
    return of(getBooleanValue() == other.getBooleanValue());
}

XmlBoolean XmlBoolean::operator!() const {
    return of(!getBooleanValue());
}

// Unlike the built-in operator, an overloaded one has both operands evaluated before the call.
XmlBoolean XmlBoolean::operator||(const XmlBoolean& other) const {
    return of(getBooleanValue() || other.getBooleanValue());
}

XmlBoolean XmlBoolean::operator&&(const XmlBoolean& other) const {
    return of(getBooleanValue() && other.getBooleanValue());
}

}  // namespace xmlbeansxx
