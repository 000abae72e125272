#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zor/webapi/XmlAttribute.h"
#include "zor/webapi/XmlNamespace.h"
#include "zor/webapi/XmlNode.h"
#include "zor/webapi/XmlQName.h"

namespace zor::webapi {

// A document: its root and two intern tables (bindings and names) that its
// elements and attributes share. The tables only grow while the document
// lives and are searched linearly from the front; the first match wins.
//
// Nodes and attributes made here point back to the document, which must
// outlive every node through which its factory is still reached. Held by
// shared pointer by its users.
class XmlDocument {
public:
    XmlDocument() = default;
    virtual ~XmlDocument() = default;
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Interned binding with ns's prefix and URI.
    std::shared_ptr<XmlNamespace> getNamespace(const XmlNamespace& ns);
    std::shared_ptr<XmlNamespace> getNamespace(const std::string& prefix, const std::string& uri);
    // Interned binding with an empty prefix and this URI; a prefixed binding of
    // the same URI never matches.
    std::shared_ptr<XmlNamespace> getNamespace(const std::string& uri);

    // Interned name in no namespace.
    std::shared_ptr<XmlQName> getQName(const std::string& localName);
    // Interned name whose binding has ns's prefix and URI; ns must not be
    // null. A new entry shares ns itself.
    std::shared_ptr<XmlQName> getQName(const std::shared_ptr<XmlNamespace>& ns,
                                       const std::string& localName);
    // Interned name equal to name by XmlQName::operator== (URI and local name).
    // A new entry carries the interned binding of name's (or of the null)
    // namespace.
    std::shared_ptr<XmlQName> getQName(const XmlQName& name);

    // Factories: the results belong to this document and have no parent yet.
    std::shared_ptr<XmlAttribute> createAttribute(const std::string& localName,
                                                  const std::string& value);
    std::shared_ptr<XmlAttribute> createAttribute(const std::shared_ptr<XmlQName>& name,
                                                  const std::string& value);
    // An empty URI in ns gives a name in no namespace (ns's prefix is dropped).
    std::shared_ptr<XmlAttribute> createAttribute(const XmlNamespace& ns,
                                                  const std::string& localName,
                                                  const std::string& value);
    std::shared_ptr<XmlNode> createElement(const std::string& localName);
    std::shared_ptr<XmlNode> createElement(const XmlNamespace& ns, const std::string& localName);
    std::shared_ptr<XmlNode> createElement(const std::shared_ptr<XmlQName>& name);
    std::shared_ptr<XmlNode> createText(const std::string& text);
    // Deep copy of element (names, attributes, declarations, children) made
    // in this document; the copy has no parent. Null for null.
    std::shared_ptr<XmlNode> createCopy(const XmlElement* element);

    // The root becomes node; node's own links stay as they are.
    void setRootElement(const std::shared_ptr<XmlNode>& node);

    // Appends to out every element of the tree, root included, in document
    // order, with that local name and, when useNamespace, ns's URI.
    void getElements(std::vector<std::shared_ptr<XmlNode>>& out, bool useNamespace,
                     const XmlNamespace& ns, const std::string& localName);

    // Debug output on standard output.
    void dump(const std::string& indent) const;

    std::shared_ptr<XmlNode> m_rootElement;
    std::vector<std::shared_ptr<XmlNamespace>> m_namespaces;
    std::vector<std::shared_ptr<XmlQName>> m_qnames;
};

// Search and build helpers. A match is an element whose namespace URI (empty
// for a name without binding) equals ns's URI and whose local name equals
// localName; prefixes never count.

// First matching child element, or null.
XmlElement* findChild(const XmlElement* parent, const XmlNamespace& ns,
                      const std::string& localName);
// First matching descendant in document order (parent itself excluded).
XmlElement* findChildRecursive(const XmlElement* parent, const XmlNamespace& ns,
                               const std::string& localName);
// The next match after `after` in the order of findChild (recursive false) or
// findChildRecursive (recursive true), never inside the subtree of `after`;
// null when there is none or `after` is not met. A null `after` starts over.
XmlElement* findNext(const XmlElement* parent, const XmlElement* after, const XmlNamespace& ns,
                     const std::string& localName, bool recursive);
bool hasChild(const XmlElement* parent, const XmlNamespace& ns, const std::string& localName);

// The direct text children joined. With trim, the result so far is trimmed of
// " \t\n\f\r" after each text child.
std::string getText(const XmlElement* element, bool trim);

// Makes a new root named ns:localName that declares ns (also an empty one)
// and returns it.
XmlElement* createRootElement(const std::shared_ptr<XmlDocument>& doc, const XmlNamespace& ns,
                              const std::string& localName);
// Appends a new element to parent and returns it; null (and nothing made) for
// a null parent.
XmlElement* createChildNode(const std::shared_ptr<XmlDocument>& doc, const XmlNamespace& ns,
                            XmlElement* parent, const std::string& localName);
// The same in ZELVANE_NS.
XmlElement* createChildNode(const std::shared_ptr<XmlDocument>& doc, XmlElement* parent,
                            const std::string& localName);
// Appends <name>value</name> (a text node also for an empty value), made in
// parent's document; nothing when parent has no document.
void appendNameValue(XmlElement* parent, const XmlNamespace& ns, const std::string& name,
                     const std::string& value);
// Appends a deep copy of source made in parent's document; nothing when
// parent has no document.
void appendCopy(XmlElement* parent, const XmlElement* source);
// element's only child when it is an element with that local name (any
// namespace); else null.
XmlElement* MatchOnlyChild(const XmlElement* element, const std::string& localName);

}  // namespace zor::webapi
