#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zor/webapi/XmlAttribute.h"
#include "zor/webapi/XmlNamespace.h"
#include "zor/webapi/XmlQName.h"

namespace zor::webapi {

class XmlDocument;
class XmlElement;
class XmlText;

// Base of the two node kinds. Links upward (parent, document) are plain
// pointers; ownership runs only downward, so a tree holds no cycle.
class XmlNode {
public:
    explicit XmlNode(XmlDocument* document) : m_document(document) {}
    XmlNode() = default;
    virtual ~XmlNode() = default;
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    // A non-null parent also gives the node the parent's document; a null
    // parent only clears the link.
    virtual void setParent(XmlElement* parent);
    virtual bool isElement() const { return false; }
    virtual bool isText() const { return false; }
    // Debug output on standard output.
    virtual void dump(const std::string& indent) const = 0;

    XmlElement* asElement();
    const XmlElement* asElement() const;
    XmlText* asText();
    const XmlText* asText() const;

    XmlDocument* m_document = nullptr;  // not owned; null outside any document
    XmlElement* m_parent = nullptr;     // not owned; null for a root or detached node
};

// An element: its name, attributes and namespace declarations in the order
// they were added, and its children in document order. Nothing here tests
// names or rejects duplicates; the writer prints what the tree holds.
class XmlElement : public XmlNode {
public:
    XmlElement(XmlDocument* document, const std::shared_ptr<XmlQName>& name)
        : XmlNode(document), m_name(name) {}
    explicit XmlElement(const std::shared_ptr<XmlQName>& name) : m_name(name) {}
    // Tears the subtree down without recursion, so a deep tree cannot exhaust
    // the stack; children that live on elsewhere lose their link to it.
    ~XmlElement() override;

    // A null parent clears the parent link only. Otherwise the element takes
    // the parent's document and, when that changed it, hands it on to the
    // whole subtree (attributes keep theirs).
    void setParent(XmlElement* parent) override;
    bool isElement() const override { return true; }
    void dump(const std::string& indent) const override;

    // Appends; an attribute of the same name already present stays too.
    void add(const std::shared_ptr<XmlAttribute>& attribute);
    // Appends a declaration, duplicates included.
    void add(const std::shared_ptr<XmlNamespace>& declaration);
    // Appends a child and sets its parent to this element. The node is not
    // taken from a former parent.
    void add(const std::shared_ptr<XmlNode>& child);
    // Removes every occurrence of this very node and clears its parent link
    // (also when it was no child).
    void remove(const std::shared_ptr<XmlNode>& child);
    // Drops all children; their parent links stay as they were.
    void clearChildren();

    // First attribute with that local name and, when useNamespace, with the
    // namespace URI of ns (no binding counts as the empty URI). Prefixes never
    // count. Null when there is none.
    XmlAttribute* getAttribute(bool useNamespace, const XmlNamespace& ns,
                               const std::string& localName) const;

    std::shared_ptr<XmlQName> m_name;
    std::vector<std::shared_ptr<XmlAttribute>> m_attributes;
    std::vector<std::shared_ptr<XmlNamespace>> m_namespaces;
    std::vector<std::shared_ptr<XmlNode>> m_children;
};

// Character data, held without any escaping.
class XmlText : public XmlNode {
public:
    XmlText(XmlDocument* document, const std::string& text) : XmlNode(document), m_text(text) {}
    explicit XmlText(const std::string& text) : m_text(text) {}

    bool isText() const override { return true; }
    void dump(const std::string& indent) const override;

    std::string m_text;
};

}  // namespace zor::webapi
