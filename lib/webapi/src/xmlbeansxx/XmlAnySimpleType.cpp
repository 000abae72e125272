/*
 * Holds a simple value as text in an XmlObject; building from, or assigning, another object
 * carries over its text alone, not its node.
 */
#include "zor/webapi/xmlbeansxx/XmlAnySimpleType.h"

#include "zor/webapi/xmlbeansxx/XmlObjectDocument.h"

namespace xmlbeansxx {

XmlAnySimpleType::XmlAnySimpleType() : XmlObject(NoInit{}) {
    initSchemaType("anySimpleType");
}

XmlAnySimpleType::XmlAnySimpleType(const XmlObject& other) : XmlObject() {
    // The element made by XmlObject() stays, so the name remains anyType whatever the source was
    // called.
    XmlObject::setSimpleContent(other.getSimpleContent());
}

XmlAnySimpleType::XmlAnySimpleType(const std::string& value) : XmlObject() {
    XmlObject::setSimpleContent(value);
}

void XmlAnySimpleType::setXmlObject(const XmlObject& other) {
    _setXmlObject(other, false, "xmlbeansxx::XmlAnySimpleType");
}

void XmlAnySimpleType::_setXmlObject(const XmlObject& other, bool /*copy*/,
                                     const char* /*className*/) {
    // The qualified call runs XmlObject's setter even on a derived type, so a check such as
    // XmlDecimal's is not run here.
    XmlObject::setSimpleContent(other.getSimpleContent());
}

XmlAnySimpleType XmlAnySimpleType::Factory::newInstance() {
    return XmlAnySimpleType();
}

std::shared_ptr<XmlObject> XmlAnySimpleType::Factory::newInstanceXmlObject() {
    return std::make_shared<XmlAnySimpleType>();
}

XmlAnySimpleType XmlAnySimpleType::Factory::parse(const std::string& text) {
    return XmlAnySimpleType(static_cast<const XmlObject&>(XmlObjectDocument::Factory::parse(text)));
}

}  // namespace xmlbeansxx
