/*
 * Keeps one shared entry per namespace binding and per qualified name in two tables, and builds
 * elements, attributes and texts that refer to those entries. The string and namespace forms of
 * the create functions look the name up first and then reach the form that takes a finished name.
 * A new node is given this document's address but no parent: it joins a tree through
 * XmlElement::add or setRootElement. Copying, searching and dumping walk the finished tree.
 */
#include "zor/webapi/XmlDocument.h"

#include <cstdio>

namespace zor::webapi {

namespace {

// Compares namespaces by URI alone, so a differing prefix still matches. With useNamespace false,
// ns is ignored; an element without a name never matches.
bool Matches(const XmlQName* name, bool useNamespace, const XmlNamespace& ns,
             const std::string& localName) {
    return name != nullptr && name->m_localName == localName &&
           (!useNamespace || name->uri() == ns.m_uri);
}

}  // namespace

std::shared_ptr<XmlNamespace> XmlDocument::getNamespace(const XmlNamespace& ns) {
    return getNamespace(ns.m_prefix, ns.m_uri);
}

// Prefix and URI together form the key: ("", u) and ("p", u) are two entries. The scan is linear
// and the first match wins.
std::shared_ptr<XmlNamespace> XmlDocument::getNamespace(const std::string& prefix,
                                                        const std::string& uri) {
    for (const auto& entry : m_namespaces) {
        if (entry->m_prefix == prefix && entry->m_uri == uri) {
            return entry;
        }
    }
    return m_namespaces.emplace_back(std::make_shared<XmlNamespace>(prefix, uri));
}

std::shared_ptr<XmlNamespace> XmlDocument::getNamespace(const std::string& uri) {
    return getNamespace(std::string(), uri);
}

// Finds only entries that have no binding at all; one bound to the empty namespace is passed over.
std::shared_ptr<XmlQName> XmlDocument::getQName(const std::string& localName) {
    for (const auto& entry : m_qnames) {
        if (!entry->m_namespace && entry->m_localName == localName) {
            return entry;
        }
    }
    return m_qnames.emplace_back(std::make_shared<XmlQName>(nullptr, localName));
}

std::shared_ptr<XmlQName> XmlDocument::getQName(const std::shared_ptr<XmlNamespace>& ns,
                                                const std::string& localName) {
    if (!ns) {
        // Outside the contract; the name in no namespace is the closest sense.
        return getQName(localName);
    }
    // Bindings are compared by text, not by pointer, so a ns that came from another document finds
    // the same entry. On a miss the new name holds the ns passed in, which is not entered in
    // m_namespaces.
    for (const auto& entry : m_qnames) {
        const auto& binding = entry->m_namespace;
        if (binding && entry->m_localName == localName && binding->m_prefix == ns->m_prefix &&
            binding->m_uri == ns->m_uri) {
            return entry;
        }
    }
    return m_qnames.emplace_back(std::make_shared<XmlQName>(ns, localName));
}

std::shared_ptr<XmlQName> XmlDocument::getQName(const XmlQName& name) {
    for (const auto& entry : m_qnames) {
        if (*entry == name) {
            return entry;
        }
    }
    // A name without binding that matches no entry is stored bound to the null namespace, unlike
    // in getQName(localName), which stores no binding.
    auto binding =
        getNamespace(name.m_namespace ? *name.m_namespace : XmlNamespace::m_nullNamespace);
    return m_qnames.emplace_back(std::make_shared<XmlQName>(binding, name.m_localName));
}

std::shared_ptr<XmlAttribute> XmlDocument::createAttribute(const std::string& localName,
                                                           const std::string& value) {
    return std::make_shared<XmlAttribute>(this, getQName(localName), value);
}

// The name is used as given, without a lookup in this document's tables.
std::shared_ptr<XmlAttribute> XmlDocument::createAttribute(const std::shared_ptr<XmlQName>& name,
                                                           const std::string& value) {
    return std::make_shared<XmlAttribute>(this, name, value);
}

std::shared_ptr<XmlAttribute> XmlDocument::createAttribute(const XmlNamespace& ns,
                                                           const std::string& localName,
                                                           const std::string& value) {
    // An empty URI means no namespace, and any prefix in ns is dropped with it.
    if (ns.m_uri == XmlNamespace::m_nullNamespace.m_uri) {
        return createAttribute(localName, value);
    }
    return createAttribute(getQName(getNamespace(ns), localName), value);
}

std::shared_ptr<XmlNode> XmlDocument::createElement(const std::string& localName) {
    return createElement(getQName(localName));
}

std::shared_ptr<XmlNode> XmlDocument::createElement(const XmlNamespace& ns,
                                                    const std::string& localName) {
    if (ns.m_uri == XmlNamespace::m_nullNamespace.m_uri) {
        return createElement(localName);
    }
    return createElement(getQName(getNamespace(ns), localName));
}

std::shared_ptr<XmlNode> XmlDocument::createElement(const std::shared_ptr<XmlQName>& name) {
    return std::make_shared<XmlElement>(this, name);
}

std::shared_ptr<XmlNode> XmlDocument::createText(const std::string& text) {
    return std::make_shared<XmlText>(this, text);
}

// Deep copy, usable across documents: names and declarations are looked up again here, so the copy
// shares no entry with a foreign source. The result has no parent; null gives null.
std::shared_ptr<XmlNode> XmlDocument::createCopy(const XmlElement* element) {
    if (element == nullptr) {
        return nullptr;
    }
    auto copy = std::make_shared<XmlElement>(
        this, element->m_name ? getQName(*element->m_name) : getQName(std::string()));
    for (const auto& attribute : element->m_attributes) {
        if (!attribute || !attribute->m_name) {
            continue;
        }
        // An attribute without binding passes the null namespace, which createAttribute turns back
        // into an unqualified name.
        const XmlQName& name = *attribute->m_name;
        copy->add(
            createAttribute(name.m_namespace ? *name.m_namespace : XmlNamespace::m_nullNamespace,
                            name.m_localName, attribute->m_value));
    }
    for (const auto& declaration : element->m_namespaces) {
        if (declaration) {
            copy->add(getNamespace(*declaration));
        }
    }
    for (const auto& child : element->m_children) {
        if (!child) {
            continue;
        }
        if (const XmlElement* childElement = child->asElement()) {
            copy->add(createCopy(childElement));
        } else if (const XmlText* text = child->asText()) {
            copy->add(createText(text->m_text));
        }
    }
    return copy;
}

// Only stores the pointer: the node's parent and document links stay as they were. Null leaves the
// document empty.
void XmlDocument::setRootElement(const std::shared_ptr<XmlNode>& node) {
    m_rootElement = node;
}

// Appends to out without clearing it, and the root itself can match. For a root a with children b
// (holding c) and d, the stack yields a, b, c, d.
void XmlDocument::getElements(std::vector<std::shared_ptr<XmlNode>>& out, bool useNamespace,
                              const XmlNamespace& ns, const std::string& localName) {
    if (!m_rootElement || !m_rootElement->isElement()) {
        return;
    }
    // Children go on the stack last to first, so they come off in order and
    // each element is visited before its descendants.
    std::vector<std::shared_ptr<XmlNode>> stack{m_rootElement};
    while (!stack.empty()) {
        std::shared_ptr<XmlNode> node = std::move(stack.back());
        stack.pop_back();
        // Never null, since the root was checked above and only elements are pushed.
        const XmlElement* element = node->asElement();
        for (auto it = element->m_children.rbegin(); it != element->m_children.rend(); ++it) {
            if (*it && (*it)->isElement()) {
                stack.push_back(*it);
            }
        }
        if (Matches(element->m_name.get(), useNamespace, ns, localName)) {
            out.push_back(std::move(node));
        }
    }
}

void XmlDocument::dump(const std::string& indent) const {
    if (m_rootElement) {
        m_rootElement->dump(indent);
    } else {
        std::printf("%s<empty document>\n", indent.c_str());
    }
}

}  // namespace zor::webapi
