#pragma once

#include <memory>
#include <string>

#include "zor/webapi/xmlbeansxx/XmlObjectDocument.h"

// Defines what XMLBEANSXX_SIMPLE_TYPE declares. A fresh object names its
// element after its own type once (the NoInit chain skips the elements its
// bases would make); the other constructors start from the base's default
// constructor, so their element carries the base's type name.
#define XMLBEANSXX_DEFINE_SIMPLE_TYPE(Type, Base, schemaName)                        \
    Type::Type(::xmlbeansxx::XmlObject::NoInit tag) noexcept : Base(tag) {}          \
    Type::Type() : Base(::xmlbeansxx::XmlObject::NoInit{}) {                         \
        initSchemaType(schemaName);                                                  \
    }                                                                                \
    Type::Type(const ::xmlbeansxx::XmlObject& other) : Base() {                      \
        ::xmlbeansxx::XmlObject::setSimpleContent(other.getSimpleContent());         \
    }                                                                                \
    Type::Type(const std::string& text) : Base() {                                   \
        setSimpleContent(text);                                                      \
    }                                                                                \
    Type::Type(const ::xmlbeansxx::XmlAnySimpleType& value) : Base() {               \
        setSimpleContent(value.getSimpleContent());                                  \
    }                                                                                \
    void Type::setXmlObject(const ::xmlbeansxx::XmlObject& other) {                  \
        _setXmlObject(other, false, "xmlbeansxx::" #Type);                           \
    }                                                                                \
    Type Type::Factory::newInstance() {                                              \
        return Type();                                                               \
    }                                                                                \
    std::shared_ptr<::xmlbeansxx::XmlObject> Type::Factory::newInstanceXmlObject() { \
        return std::make_shared<Type>();                                             \
    }                                                                                \
    Type Type::Factory::parse(const std::string& text) {                             \
        return Type(static_cast<const ::xmlbeansxx::XmlObject&>(                     \
            ::xmlbeansxx::XmlObjectDocument::Factory::parse(text)));                 \
    }
