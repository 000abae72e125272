#pragma once

#include <memory>
#include <string>
#include <utility>

#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/QName.h"

namespace zor::webapi {
class XmlDocument;
class XmlElement;
class XmlNode;
}  // namespace zor::webapi

namespace xmlbeansxx {

class XmlAnySimpleType;
class Walker;

// The namespace of the built-in types of XML Schema.
extern const char* const XMLSCHEMA_NAMESPACE;

// A bound object: a handle on one element of a document tree plus one text,
// its simple content. Complex values live in the tree, simple values in the
// simple content. Copies share the element, so a change made through one is
// seen through all; the element lives while any object or parent refers to it.
//
// The virtual operations keep this order in every class, generated ones
// included (those override setXmlObject only).
class XmlObject {
public:
    // A detached element {XML Schema}anyType and an empty simple content.
    XmlObject();
    XmlObject(const XmlObject&) = default;
    XmlObject(XmlObject&&) = default;
    XmlObject& operator=(const XmlObject&) = default;
    XmlObject& operator=(XmlObject&&) = default;

    // Takes over other's content: _setXmlObject(other, false, full class name).
    virtual void setXmlObject(const XmlObject& other);
    virtual ~XmlObject();
    virtual int documentElementNamespaceID() const { return -1; }
    virtual bool isDocument() const { return false; }
    // Writes the element (with an XML declaration) into out; an object
    // without node leaves out as it was.
    virtual void serialize(std::string& out) const;
    virtual std::string getSimpleContent() const;
    virtual void setSimpleContent(const std::string& text);
    virtual std::string getCanonicalContent() const { return getSimpleContent(); }
    // Escaping is the document writer's: "" here, the text itself in
    // NoExchangeEntitiesXmlObject. Nothing in the runtime calls it.
    virtual std::string exchangeEntities(const std::string& text) const;
    // Shares other's node and copies its simple content. The flag and the
    // class name are not read.
    virtual void _setXmlObject(const XmlObject& other, bool copy, const char* className);
    virtual void createContents() {}
    virtual bool hasContents() const { return m_node != nullptr; }

    explicit operator bool() const { return hasContents(); }

    // The node becomes a new detached element named name (empty prefix, no
    // declaration: Walker declares the namespace when it places the element).
    void DefaultInit(const QName& name);

    void setElement(const QName& name, const XmlObject& value, int index);
    void setAttribute(const QName& name, const XmlAnySimpleType& value);
    // Sets (or appends) a child name holding text as character data.
    bool setAnyElement(const QName& name, const std::string& text);
    // Removes the n-th child element (text children not counted).
    void removeChildElement(int n);
    // ("a", "b/c") for "a/b/c"; (path, "") without "/".
    std::pair<std::string, std::string> getXpathToken(const std::string& path) const;

    // The node (an element in practice), or null.
    const std::shared_ptr<zor::webapi::XmlNode>& getNode() const noexcept { return m_node; }
    // The node as element, or null.
    zor::webapi::XmlElement* getElement() const noexcept;

    struct Factory {
        static XmlObject newInstance();
        static std::shared_ptr<XmlObject> newInstanceXmlObject();
        // The parsed document's root (kept alive by this object) or, for a
        // text holding no well-formed document, an object without node.
        static XmlObject parse(const std::string& text);
    };

protected:
    // Leaves the node empty: the built-in types name their element once,
    // instead of once per class of their derivation chain.
    struct NoInit {};
    explicit XmlObject(NoInit /*tag*/) noexcept {}
    // DefaultInit with the XML Schema namespace and a built-in type name.
    void initSchemaType(const char* localName);

private:
    friend class Walker;
    friend class XmlObjectDocument;

    std::shared_ptr<zor::webapi::XmlNode> m_node;
    std::string m_simpleContent;
};

// Differs from XmlObject only in exchangeEntities, which keeps the text.
class NoExchangeEntitiesXmlObject : public XmlObject {
public:
    NoExchangeEntitiesXmlObject() = default;
    std::string exchangeEntities(const std::string& text) const override { return text; }
};

}  // namespace xmlbeansxx
