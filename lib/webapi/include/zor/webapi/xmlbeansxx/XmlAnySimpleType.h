#pragma once

#include <memory>
#include <string>

#include "zor/webapi/xmlbeansxx/XmlObject.h"

namespace xmlbeansxx {

// Base of the built-in simple types: the value is the simple content. A
// fresh object carries a detached element named after its type.
class XmlAnySimpleType : public XmlObject {
public:
    // XmlObject(), then the element becomes {XML Schema}anySimpleType.
    XmlAnySimpleType();
    // XmlObject() (element anyType); simple content copied from other.
    explicit XmlAnySimpleType(const XmlObject& other);
    explicit XmlAnySimpleType(const std::string& value);

    void setXmlObject(const XmlObject& other) override;
    // Copies other's simple content only; this object keeps its own node.
    void _setXmlObject(const XmlObject& other, bool copy, const char* className) override;

    std::string getStringValue() const { return getSimpleContent(); }
    void setStringValue(const std::string& value) { setSimpleContent(value); }

    struct Factory {
        static XmlAnySimpleType newInstance();
        static std::shared_ptr<XmlObject> newInstanceXmlObject();
        // Always empty: parsing never sets a document's simple content.
        static XmlAnySimpleType parse(const std::string& text);
    };

protected:
    explicit XmlAnySimpleType(NoInit tag) noexcept : XmlObject(tag) {}
};

}  // namespace xmlbeansxx

// What every built-in simple type declares. Its constructors:
//   Type()                      a detached element named after the type
//   Type(const XmlObject&)      the argument's simple content, unchecked
//   Type(const std::string&)    the text, set with the type's setSimpleContent
//   Type(const XmlAnySimpleType&)  the argument's text, the same way
// The last two check the text in the decimal and integer types.
#define XMLBEANSXX_SIMPLE_TYPE(Type)                                            \
public:                                                                         \
    Type();                                                                     \
    explicit Type(const ::xmlbeansxx::XmlObject& other);                        \
    explicit Type(const std::string& text);                                     \
    explicit Type(const ::xmlbeansxx::XmlAnySimpleType& value);                 \
    Type(const Type&) = default;                                                \
    Type(Type&&) = default;                                                     \
    Type& operator=(const Type&) = default;                                     \
    Type& operator=(Type&&) = default;                                          \
    ~Type() override = default;                                                 \
    void setXmlObject(const ::xmlbeansxx::XmlObject& other) override;           \
    struct Factory {                                                            \
        static Type newInstance();                                              \
        static std::shared_ptr<::xmlbeansxx::XmlObject> newInstanceXmlObject(); \
        static Type parse(const std::string& text);                             \
    };                                                                          \
                                                                                \
protected:                                                                      \
    explicit Type(::xmlbeansxx::XmlObject::NoInit tag) noexcept;                \
                                                                                \
public:
