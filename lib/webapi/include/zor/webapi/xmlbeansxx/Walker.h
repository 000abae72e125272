#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zor/webapi/xmlbeansxx/QName.h"
#include "zor/webapi/xmlbeansxx/XmlObject.h"

namespace zor::webapi {
class XmlNode;
}

namespace xmlbeansxx {

// The get, set and append operations on child elements and attributes that
// every generated getter and setter uses. Children match by local name only,
// attributes by local name and namespace URI (an unprefixed attribute is in
// no namespace; prefixes never count), byte for byte, in document order; the
// first match wins.
// A new element placed below one that is in the scope of a declaration of its
// namespace (see declarePrefix) takes that declaration's prefix and declares
// nothing; any other placed element carries its own declaration and is
// written unprefixed. New attributes take an in-scope prefix likewise.
//
// Operations that need an element (getElemArray, appendElem, getAttr,
// setAttr) throw NullPtrException on an object without one.
class Walker {
public:
    static std::string getSimpleContent(const XmlObject& obj) { return obj.m_simpleContent; }
    static void setSimpleContent(XmlObject& obj, const std::string& text) {
        obj.m_simpleContent = text;
    }

    // The first child named name: a child holding only text comes back as
    // that text without node, any other child as an object sharing it. An
    // object whose element has no parent and is itself named name is
    // returned as it is; a document returns its root only when the root has
    // name's local name and namespace. No match: an object without node.
    // The index is not read.
    static XmlObject getElem(const XmlObject& obj, const QName& name, int index);
    // Every child named name, in document order, each sharing the child (and
    // carrying its text when it holds only text).
    static std::vector<XmlObject> getElemArray(const XmlObject& obj, const QName& name);
    // Replaces the text of the first child named name, or places value's
    // element (given name's local name and a default declaration of its
    // namespace) as that child; on an object that is itself named name, or a
    // document, value's element becomes the object's element. The index is
    // not read.
    static void setElem(XmlObject& obj, const QName& name, const XmlObject& value, int index);
    // Appends value as a new last child named name.
    static void appendElem(XmlObject& obj, const QName& name, const XmlObject& value);
    // node becomes a new element <local xmlns="namespace">text</local>.
    static void addTextElement(std::shared_ptr<zor::webapi::XmlNode>& node, const QName& name,
                               const std::string& text);
    // Declares prefix for uri on the object's element (nothing when it is
    // declared so already), for the elements and attributes placed below it
    // afterwards. IllegalArgumentsException for a prefix that is no NCName or
    // starts with "xml", an empty or the xml namespace, or a prefix the
    // element declares for another namespace.
    static void declarePrefix(XmlObject& obj, const std::string& prefix, const std::string& uri);
    // A fresh object whose simple content is the value of the first attribute
    // with name's local name and namespace (empty when there is none).
    static XmlObject getAttr(const XmlObject& obj, const QName& name);
    // Changes the value of the attribute with name's local name and
    // namespace, or appends a new attribute, declaring its namespace on the
    // element when needed.
    static void setAttr(XmlObject& obj, const QName& name, const std::string& value);
};

}  // namespace xmlbeansxx
