#include "zor/webapi/XmlNode.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zor::webapi {

// ------------------------------------------------------------------ XmlNode

void XmlNode::setParent(XmlElement* parent) {
    if (parent != nullptr) {
        m_document = parent->m_document;
    }
    m_parent = parent;
}

XmlElement* XmlNode::asElement() {
    return isElement() ? static_cast<XmlElement*>(this) : nullptr;
}

const XmlElement* XmlNode::asElement() const {
    return isElement() ? static_cast<const XmlElement*>(this) : nullptr;
}

XmlText* XmlNode::asText() {
    return isText() ? static_cast<XmlText*>(this) : nullptr;
}

const XmlText* XmlNode::asText() const {
    return isText() ? static_cast<const XmlText*>(this) : nullptr;
}

// ------------------------------------------------------------------ XmlAttribute

void XmlAttribute::setElement(const XmlElement* element) {
    // The link is non-owning and mutable by design: callers reach the
    // element through its attribute.
    m_element = const_cast<XmlElement*>(element);
    if (element != nullptr) {
        m_document = element->m_document;
    }
}

// ------------------------------------------------------------------ XmlElement

namespace {

// Clears owner's links from its children and lets go of them. Elements with
// children of their own move to pending instead, to be emptied there if
// nothing else holds them; the rest go at once, which runs no destructor
// more than one level deep.
void ReleaseChildren(XmlElement* owner, std::vector<std::shared_ptr<XmlNode>>& children,
                     std::vector<std::shared_ptr<XmlNode>>& pending) {
    for (auto& child : children) {
        if (!child) {
            continue;
        }
        if (child->m_parent == owner) {
            child->m_parent = nullptr;
        }
        const XmlElement* element = child->asElement();
        if (element != nullptr && !element->m_children.empty()) {
            pending.push_back(std::move(child));
        }
    }
    children.clear();
}

}  // namespace

XmlElement::~XmlElement() {
    // Subtrees owned only by this one are emptied before they go, so no
    // destructor runs more than one level deep and a deep tree cannot exhaust
    // the stack. Survivors (held elsewhere) must not keep a link to an element
    // that no longer exists.
    if (m_children.empty()) {
        return;
    }
    std::vector<std::shared_ptr<XmlNode>> pending;
    ReleaseChildren(this, m_children, pending);
    while (!pending.empty()) {
        std::shared_ptr<XmlNode> node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() != 1) {
            continue;
        }
        XmlElement* element = static_cast<XmlElement*>(node.get());
        ReleaseChildren(element, element->m_children, pending);
    }
}

void XmlElement::setParent(XmlElement* parent) {
    if (parent == nullptr) {
        m_parent = nullptr;
        return;
    }
    const bool documentChanged = m_document != parent->m_document;
    m_document = parent->m_document;
    m_parent = parent;
    if (documentChanged) {
        for (const auto& child : m_children) {
            if (child) {
                child->setParent(this);
            }
        }
    }
}

void XmlElement::add(const std::shared_ptr<XmlAttribute>& attribute) {
    if (!attribute) {
        return;
    }
    m_attributes.push_back(attribute);
    attribute->setElement(this);
}

void XmlElement::add(const std::shared_ptr<XmlNamespace>& declaration) {
    if (declaration) {
        m_namespaces.push_back(declaration);
    }
}

void XmlElement::add(const std::shared_ptr<XmlNode>& child) {
    if (!child) {
        return;
    }
    m_children.push_back(child);
    child->setParent(this);
}

void XmlElement::remove(const std::shared_ptr<XmlNode>& child) {
    // Our own reference: child may be a reference into m_children.
    const std::shared_ptr<XmlNode> keep = child;
    if (!keep) {
        return;
    }
    m_children.erase(std::remove(m_children.begin(), m_children.end(), keep), m_children.end());
    keep->setParent(nullptr);
}

void XmlElement::clearChildren() {
    m_children.clear();
}

XmlAttribute* XmlElement::getAttribute(bool useNamespace, const XmlNamespace& ns,
                                       const std::string& localName) const {
    for (const auto& attribute : m_attributes) {
        if (!attribute || !attribute->m_name || attribute->m_name->m_localName != localName) {
            continue;
        }
        if (!useNamespace || attribute->m_name->uri() == ns.m_uri) {
            return attribute.get();
        }
    }
    return nullptr;
}

namespace {

void DumpName(const std::shared_ptr<XmlQName>& name) {
    if (name) {
        name->dump();
    }
}

}  // namespace

void XmlElement::dump(const std::string& indent) const {
    const std::string inner = indent + "    ";
    std::printf("%s<", indent.c_str());
    DumpName(m_name);
    for (const auto& attribute : m_attributes) {
        if (!attribute) {
            continue;
        }
        std::printf("\n%s", inner.c_str());
        DumpName(attribute->m_name);
        std::printf("=\"%s\"", attribute->m_value.c_str());
    }
    for (const auto& declaration : m_namespaces) {
        if (!declaration) {
            continue;
        }
        std::printf("\n%sxmlns", inner.c_str());
        if (!declaration->m_prefix.empty()) {
            std::printf(":%s", declaration->m_prefix.c_str());
        }
        std::printf("=\"%s\"", declaration->m_uri.c_str());
    }
    if (m_children.empty()) {
        std::printf("/>\n");
        return;
    }
    std::printf(">\n");
    for (const auto& child : m_children) {
        if (child) {
            child->dump(inner);
        }
    }
    std::printf("%s</", indent.c_str());
    DumpName(m_name);
    std::printf(">\n");
}

// ------------------------------------------------------------------ XmlText

void XmlText::dump(const std::string& indent) const {
    std::printf("%s[%s]\n", indent.c_str(), m_text.c_str());
}

}  // namespace zor::webapi
