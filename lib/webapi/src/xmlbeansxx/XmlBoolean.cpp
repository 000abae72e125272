#include "zor/webapi/xmlbeansxx/XmlBoolean.h"

#include "SimpleTypeDefine.h"

namespace xmlbeansxx {

XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlBoolean, XmlAnySimpleType, "boolean")

bool XmlBoolean::getBooleanValue() const {
    std::string text = getSimpleContent();
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text == "1" || text == "true";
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

XmlBoolean XmlBoolean::operator==(const XmlBoolean& other) const {
    return of(getBooleanValue() == other.getBooleanValue());
}

XmlBoolean XmlBoolean::operator!() const {
    return of(!getBooleanValue());
}

XmlBoolean XmlBoolean::operator||(const XmlBoolean& other) const {
    return of(getBooleanValue() || other.getBooleanValue());
}

XmlBoolean XmlBoolean::operator&&(const XmlBoolean& other) const {
    return of(getBooleanValue() && other.getBooleanValue());
}

}  // namespace xmlbeansxx
