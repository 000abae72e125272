// Search and build helpers over the document model.
#include "zor/base/StringUtils.h"
#include "zor/webapi/XmlDocument.h"

namespace zor::webapi {

namespace {

bool Matches(const XmlElement* element, const XmlNamespace& ns, const std::string& localName) {
    return element->m_name && element->m_name->m_localName == localName &&
           element->m_name->uri() == ns.m_uri;
}

// One depth-first walk for all searches: `found` is set once `after` has been
// passed, and only elements met while it is set can be the result. The
// subtree of `after` is walked before the flag is set, so it never yields.
XmlElement* Walk(const XmlElement* parent, const XmlElement* after, const XmlNamespace& ns,
                 const std::string& localName, bool recursive, bool& found) {
    for (const auto& child : parent->m_children) {
        XmlElement* element = child ? child->asElement() : nullptr;
        if (element == nullptr) {
            continue;
        }
        if (found && Matches(element, ns, localName)) {
            return element;
        }
        if (recursive) {
            if (XmlElement* result = Walk(element, after, ns, localName, recursive, found)) {
                return result;
            }
        }
        if (element == after) {
            found = true;
        }
    }
    return nullptr;
}

}  // namespace

XmlElement* findChild(const XmlElement* parent, const XmlNamespace& ns,
                      const std::string& localName) {
    return findNext(parent, nullptr, ns, localName, false);
}

XmlElement* findChildRecursive(const XmlElement* parent, const XmlNamespace& ns,
                               const std::string& localName) {
    return findNext(parent, nullptr, ns, localName, true);
}

XmlElement* findNext(const XmlElement* parent, const XmlElement* after, const XmlNamespace& ns,
                     const std::string& localName, bool recursive) {
    if (parent == nullptr) {
        return nullptr;
    }
    bool found = after == nullptr;
    return Walk(parent, after, ns, localName, recursive, found);
}

bool hasChild(const XmlElement* parent, const XmlNamespace& ns, const std::string& localName) {
    return findChild(parent, ns, localName) != nullptr;
}

std::string getText(const XmlElement* element, bool trim) {
    std::string result;
    if (element == nullptr) {
        return result;
    }
    for (const auto& child : element->m_children) {
        const XmlText* text = child ? child->asText() : nullptr;
        if (text == nullptr) {
            continue;
        }
        result += text->m_text;
        if (trim) {
            result = zor::base::trim(result);
        }
    }
    return result;
}

XmlElement* createRootElement(const std::shared_ptr<XmlDocument>& doc, const XmlNamespace& ns,
                              const std::string& localName) {
    if (!doc) {
        return nullptr;
    }
    std::shared_ptr<XmlNode> root = doc->createElement(ns, localName);
    doc->setRootElement(root);
    XmlElement* element = root->asElement();
    element->add(doc->getNamespace(ns));
    return element;
}

XmlElement* createChildNode(const std::shared_ptr<XmlDocument>& doc, const XmlNamespace& ns,
                            XmlElement* parent, const std::string& localName) {
    if (!doc || parent == nullptr) {
        return nullptr;
    }
    std::shared_ptr<XmlNode> child = doc->createElement(ns, localName);
    parent->add(child);
    return child->asElement();
}

XmlElement* createChildNode(const std::shared_ptr<XmlDocument>& doc, XmlElement* parent,
                            const std::string& localName) {
    return createChildNode(doc, ZELVANE_NS, parent, localName);
}

void appendNameValue(XmlElement* parent, const XmlNamespace& ns, const std::string& name,
                     const std::string& value) {
    if (parent == nullptr || parent->m_document == nullptr) {
        return;
    }
    XmlDocument* doc = parent->m_document;
    std::shared_ptr<XmlNode> child = doc->createElement(ns, name);
    parent->add(child);
    child->asElement()->add(doc->createText(value));
}

void appendCopy(XmlElement* parent, const XmlElement* source) {
    if (parent == nullptr || parent->m_document == nullptr || source == nullptr) {
        return;
    }
    parent->add(parent->m_document->createCopy(source));
}

XmlElement* MatchOnlyChild(const XmlElement* element, const std::string& localName) {
    if (element == nullptr || element->m_children.size() != 1 || !element->m_children[0]) {
        return nullptr;
    }
    XmlElement* child = element->m_children[0]->asElement();
    if (child == nullptr || !child->m_name || child->m_name->m_localName != localName) {
        return nullptr;
    }
    return child;
}

}  // namespace zor::webapi
