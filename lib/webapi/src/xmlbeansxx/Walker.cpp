#include "zor/webapi/xmlbeansxx/Walker.h"

#include <vector>

#include "zor/base/StringUtils.h"
#include "zor/webapi/XmlNode.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"

namespace xmlbeansxx {

namespace {

using zor::webapi::XmlAttribute;
using zor::webapi::XmlElement;
using zor::webapi::XmlNamespace;
using zor::webapi::XmlNode;
using zor::webapi::XmlQName;
using zor::webapi::XmlText;

const char* const XML_NAMESPACE_URI = "http://www.w3.org/XML/1998/namespace";

XmlElement* ElementOf(const XmlObject& obj) {
    return obj.getElement();
}

XmlElement& RequireElement(const XmlObject& obj, const char* operation) {
    XmlElement* element = obj.getElement();
    if (element == nullptr) {
        throw NullPtrException(std::string("Walker::") + operation +
                               " on an object without element");
    }
    return *element;
}

bool HasLocalName(const XmlElement& element, const char* localName) {
    return element.m_name && element.m_name->m_localName == localName;
}

// The only child, when the element has exactly one and it is a text node.
const XmlText* OnlyText(const XmlElement& element) {
    if (element.m_children.size() != 1 || !element.m_children.front()) {
        return nullptr;
    }
    return element.m_children.front()->asText();
}

// The namespace an element's name stands for as the tree will be written:
// a declaration of its own prefix on the element itself decides (the runtime
// renames elements without changing their binding), else its binding's URI.
std::string EffectiveNamespace(const XmlElement& element) {
    const std::string prefix = element.m_name ? element.m_name->prefix() : std::string();
    for (const auto& declaration : element.m_namespaces) {
        if (declaration && declaration->m_prefix == prefix) {
            return declaration->m_uri;
        }
    }
    return element.m_name ? element.m_name->uri() : std::string();
}

bool DeclaresUri(const XmlElement& element, const std::string& uri) {
    for (const auto& declaration : element.m_namespaces) {
        if (declaration && declaration->m_uri == uri) {
            return true;
        }
    }
    return false;
}

const XmlNamespace* DeclarationOf(const XmlElement& element, const std::string& prefix) {
    for (const auto& declaration : element.m_namespaces) {
        if (declaration && declaration->m_prefix == prefix) {
            return declaration.get();
        }
    }
    return nullptr;
}

void Rename(XmlElement& element, const std::string& localName) {
    if (element.m_name && element.m_name->m_localName == localName) {
        return;
    }
    // Names are shared and never changed: the element gets a new one with the
    // same binding.
    element.m_name = std::make_shared<XmlQName>(
        element.m_name ? element.m_name->m_namespace : nullptr, localName);
}

// The declaration that `element` or an ancestor makes of a prefix for uri,
// the closest one that no closer declaration of the same prefix hides; a
// default declaration (an "xmlns" attribute too) counts only when
// allowDefault. Null when there is none.
std::shared_ptr<XmlNamespace> InScopeBinding(const XmlElement* element, const std::string& uri,
                                             bool allowDefault) {
    std::vector<const std::string*> hidden;
    const auto isHidden = [&hidden](const std::string& prefix) {
        for (const std::string* seen : hidden) {
            if (*seen == prefix) {
                return true;
            }
        }
        return false;
    };
    for (; element != nullptr; element = element->m_parent) {
        for (const auto& declaration : element->m_namespaces) {
            if (!declaration || isHidden(declaration->m_prefix)) {
                continue;
            }
            if (declaration->m_uri == uri && (allowDefault || !declaration->m_prefix.empty())) {
                return declaration;
            }
            hidden.push_back(&declaration->m_prefix);
        }
        for (const auto& attribute : element->m_attributes) {
            if (attribute && attribute->m_name && !attribute->m_name->m_namespace &&
                attribute->m_name->m_localName == "xmlns") {
                if (isHidden(zor::base::EMPTY_STRING)) {
                    continue;
                }
                if (attribute->m_value == uri && allowDefault) {
                    return std::make_shared<XmlNamespace>("", uri);
                }
                hidden.push_back(&zor::base::EMPTY_STRING);
            }
        }
    }
    return nullptr;
}

// A new element named name placed below parent: with the binding in scope
// there for name's namespace, when there is one, it needs no declaration.
std::shared_ptr<XmlQName> InScopeName(const XmlElement* parent, const QName& name) {
    std::shared_ptr<XmlNamespace> binding =
        InScopeBinding(parent, name.getNamespaceURI(), /*allowDefault=*/true);
    if (!binding) {
        return nullptr;
    }
    return std::make_shared<XmlQName>(binding, name.getLocalPart());
}

// Gives a placed element name's local name and a default declaration of
// name's namespace. An element holds at most one default declaration, so
// one that has another is only renamed.
// A new element without declarations of its own placed below parent takes
// the binding in scope there for name's namespace instead, when there is one.
void PlaceAs(XmlElement& element, const QName& name, const XmlElement* parent) {
    if (element.m_namespaces.empty() && element.m_children.empty()) {
        if (std::shared_ptr<XmlQName> scoped = InScopeName(parent, name)) {
            element.m_name = std::move(scoped);
            return;
        }
    }
    if (DeclarationOf(element, "") == nullptr) {
        element.add(std::make_shared<XmlNamespace>("", name.getNamespaceURI()));
    }
    Rename(element, name.getLocalPart());
}

// A text element named name for parent: <local xmlns="namespace">text</local>,
// or with the binding in scope at parent and no declaration.
std::shared_ptr<XmlNode> TextElement(const XmlElement* parent, const QName& name,
                                     const std::string& text) {
    std::shared_ptr<XmlNode> node;
    if (std::shared_ptr<XmlQName> scoped = InScopeName(parent, name)) {
        auto element = std::make_shared<XmlElement>(std::move(scoped));
        element->add(std::shared_ptr<XmlNode>(std::make_shared<XmlText>(text)));
        node = element;
    } else {
        Walker::addTextElement(node, name, text);
    }
    return node;
}

// A parsed element placed elsewhere may use prefixes that only its old
// ancestors declared: it declares the ones of its own name and attributes
// itself, so the text written for it stays namespace-well-formed.
// Prefixes in scope at the new parent with the same namespace need none.
void DeclareOwnPrefixes(XmlElement& element, const XmlElement* parent) {
    const auto declare = [&element, parent](const std::shared_ptr<XmlQName>& name) {
        if (!name || !name->m_namespace) {
            return;
        }
        const std::string& prefix = name->m_namespace->m_prefix;
        if (prefix.empty() || prefix == "xml" || DeclarationOf(element, prefix) != nullptr) {
            return;
        }
        const std::shared_ptr<XmlNamespace> scoped =
            InScopeBinding(parent, name->m_namespace->m_uri, /*allowDefault=*/false);
        if (scoped && scoped->m_prefix == prefix) {
            return;
        }
        element.add(std::make_shared<XmlNamespace>(prefix, name->m_namespace->m_uri));
    };
    declare(element.m_name);
    for (const auto& attribute : element.m_attributes) {
        if (attribute) {
            declare(attribute->m_name);
        }
    }
}

bool IsNCNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool IsNCNameChar(unsigned char c) {
    return IsNCNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// An NCName that Namespaces in XML leaves free for declaration (no xml...).
bool IsUsablePrefix(const std::string& prefix) {
    if (prefix.empty() || !IsNCNameStart(static_cast<unsigned char>(prefix[0]))) {
        return false;
    }
    for (char c : prefix) {
        if (!IsNCNameChar(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    if (prefix.size() >= 3) {
        const std::string head = prefix.substr(0, 3);
        if ((head[0] == 'x' || head[0] == 'X') && (head[1] == 'm' || head[1] == 'M') &&
            (head[2] == 'l' || head[2] == 'L')) {
            return false;
        }
    }
    return true;
}

// The binding of a new attribute in namespace uri on element, declared on
// the element when it is not yet. The prefix is the last path segment of the
// URI when that is a usable prefix not bound to another URI here; otherwise
// a prefix "nsN" already bound to uri here, or the first free one.
std::shared_ptr<XmlNamespace> AttributeBinding(XmlElement& element, const std::string& uri) {
    if (uri == XML_NAMESPACE_URI) {
        // Reserved to the prefix xml and never declared.
        return std::make_shared<XmlNamespace>("xml", uri);
    }
    if (std::shared_ptr<XmlNamespace> scoped = InScopeBinding(&element, uri, false)) {
        return scoped;
    }
    const std::size_t slash = uri.rfind('/');
    const std::string segment = slash == std::string::npos ? uri : uri.substr(slash + 1);
    std::string prefix;
    if (IsUsablePrefix(segment)) {
        const XmlNamespace* bound = DeclarationOf(element, segment);
        if (bound == nullptr || bound->m_uri == uri) {
            prefix = segment;
        }
    }
    for (int n = 1; prefix.empty(); ++n) {
        const std::string candidate = "ns" + std::to_string(n);
        const XmlNamespace* bound = DeclarationOf(element, candidate);
        if (bound == nullptr || bound->m_uri == uri) {
            prefix = candidate;
        }
    }
    for (const auto& declaration : element.m_namespaces) {
        if (declaration && declaration->m_prefix == prefix && declaration->m_uri == uri) {
            return declaration;
        }
    }
    auto binding = std::make_shared<XmlNamespace>(prefix, uri);
    element.add(binding);
    return binding;
}

// The first attribute of name's local name and namespace URI (an attribute
// without binding is in no namespace; prefixes never count).
XmlAttribute* FindAttribute(const XmlElement& element, const QName& name) {
    const char* const localName = name.getLocalName().c_str();
    const char* const uri = name.getNamespace().c_str();
    for (const auto& attribute : element.m_attributes) {
        if (attribute && attribute->m_name && attribute->m_name->m_localName == localName &&
            attribute->m_name->uri() == uri) {
            return attribute.get();
        }
    }
    return nullptr;
}

}  // namespace

XmlObject Walker::getElem(const XmlObject& obj, const QName& name, int /*index*/) {
    // Starts without node: a name found sets it, else the result has none.
    XmlObject result{XmlObject::NoInit{}};
    const XmlElement* element = ElementOf(obj);
    if (element == nullptr) {
        return result;
    }
    // Stored names live as long as the process.
    const char* const localName = name.getLocalName().c_str();
    if (obj.isDocument()) {
        // A document is its root: the root counts only when it is the element
        // asked for, in its namespace.
        if (HasLocalName(*element, localName) &&
            EffectiveNamespace(*element) == name.getNamespaceURI()) {
            result.m_node = obj.m_node;
        }
        return result;
    }
    if (element->m_parent == nullptr && HasLocalName(*element, localName)) {
        result.m_node = obj.m_node;
        return result;
    }
    // Reading changes no child list, so the element's own list is walked.
    for (const auto& child : element->m_children) {
        const XmlElement* childElement = child ? child->asElement() : nullptr;
        if (childElement == nullptr || !HasLocalName(*childElement, localName)) {
            continue;
        }
        if (const XmlText* text = OnlyText(*childElement)) {
            result.m_simpleContent = text->m_text;
        } else {
            result.m_node = child;
        }
        return result;
    }
    return result;
}

std::vector<XmlObject> Walker::getElemArray(const XmlObject& obj, const QName& name) {
    const XmlElement& element = RequireElement(obj, "getElemArray");
    const std::string localName = name.getLocalPart();
    std::vector<XmlObject> items;
    const std::vector<std::shared_ptr<XmlNode>> children = element.m_children;
    for (const auto& child : children) {
        const XmlElement* childElement = child ? child->asElement() : nullptr;
        if (childElement == nullptr || !HasLocalName(*childElement, localName.c_str())) {
            continue;
        }
        XmlObject item;
        item.m_node = child;
        if (const XmlText* text = OnlyText(*childElement)) {
            item.m_simpleContent = text->m_text;
        }
        items.push_back(std::move(item));
    }
    return items;
}

void Walker::setElem(XmlObject& obj, const QName& name, const XmlObject& value, int /*index*/) {
    XmlElement* element = ElementOf(obj);
    if (element == nullptr) {
        return;
    }
    const std::string localName = name.getLocalPart();
    const std::shared_ptr<XmlNode> valueNode = value.m_node;
    XmlElement* valueElement = valueNode ? valueNode->asElement() : nullptr;
    // Binding a parsed document hands the document its own root: that root
    // stays as it was read, whatever its name.
    const bool bindingOwnRoot = obj.isDocument() && valueNode == obj.m_node;
    const bool becomesObject = obj.isDocument() || HasLocalName(*element, localName.c_str());
    // A simple value placed as a child leaves its own element unused.
    const bool placesElement = becomesObject || value.m_simpleContent.empty();
    if (valueElement != nullptr && !bindingOwnRoot && placesElement) {
        if (!DeclaresUri(*valueElement, name.getNamespaceURI())) {
            PlaceAs(*valueElement, name, becomesObject ? nullptr : element);
        }
        DeclareOwnPrefixes(*valueElement, becomesObject ? nullptr : element);
    }
    if (becomesObject) {
        obj.m_node = valueNode;
        return;
    }
    const std::vector<std::shared_ptr<XmlNode>> children = element->m_children;
    for (const auto& child : children) {
        XmlElement* childElement = child ? child->asElement() : nullptr;
        if (childElement == nullptr || !HasLocalName(*childElement, localName.c_str())) {
            continue;
        }
        const std::string text = value.m_simpleContent;
        if (OnlyText(*childElement) != nullptr || !text.empty()) {
            // A simple value set again: its text changes in place.
            childElement->clearChildren();
            childElement->add(std::shared_ptr<XmlNode>(std::make_shared<XmlText>(text)));
        } else if (valueNode && valueNode != child) {
            // A complex value set again takes the old one's place.
            for (auto& slot : element->m_children) {
                if (slot == child) {
                    slot = valueNode;
                }
            }
            child->setParent(nullptr);
            valueNode->setParent(element);
        }
        return;
    }
    const std::shared_ptr<XmlNode> added =
        value.m_simpleContent.empty() ? valueNode : TextElement(element, name, value.m_simpleContent);
    if (added) {
        element->add(added);
    }
}

void Walker::appendElem(XmlObject& obj, const QName& name, const XmlObject& value) {
    XmlElement& element = RequireElement(obj, "appendElem");
    const std::shared_ptr<XmlNode> valueNode = value.m_node;
    XmlElement* valueElement = valueNode ? valueNode->asElement() : nullptr;
    if (valueElement != nullptr && value.m_simpleContent.empty()) {
        PlaceAs(*valueElement, name, &element);
        DeclareOwnPrefixes(*valueElement, &element);
    }
    const std::shared_ptr<XmlNode> added = value.m_simpleContent.empty()
                                               ? valueNode
                                               : TextElement(&element, name, value.m_simpleContent);
    if (added) {
        element.add(added);
    }
}

void Walker::addTextElement(std::shared_ptr<XmlNode>& node, const QName& name,
                            const std::string& text) {
    const std::string uri = name.getNamespaceURI();
    auto element = std::make_shared<XmlElement>(
        std::make_shared<XmlQName>(std::make_shared<XmlNamespace>("", uri), name.getLocalPart()));
    element->add(std::make_shared<XmlAttribute>(std::make_shared<XmlQName>(nullptr, "xmlns"), uri));
    element->add(std::shared_ptr<XmlNode>(std::make_shared<XmlText>(text)));
    node = element;
}

void Walker::declarePrefix(XmlObject& obj, const std::string& prefix, const std::string& uri) {
    XmlElement& element = RequireElement(obj, "declarePrefix");
    if (!IsUsablePrefix(prefix) || uri.empty() || uri == XML_NAMESPACE_URI) {
        throw IllegalArgumentsException("Walker::declarePrefix: cannot declare '" + prefix +
                                        "' for '" + uri + "'");
    }
    for (const auto& declaration : element.m_namespaces) {
        if (declaration && declaration->m_prefix == prefix) {
            if (declaration->m_uri != uri) {
                throw IllegalArgumentsException("Walker::declarePrefix: '" + prefix +
                                                "' is declared for another namespace");
            }
            return;
        }
    }
    element.add(std::make_shared<XmlNamespace>(prefix, uri));
}

XmlObject Walker::getAttr(const XmlObject& obj, const QName& name) {
    const XmlElement& element = RequireElement(obj, "getAttr");
    XmlObject result;
    if (const XmlAttribute* attribute = FindAttribute(element, name)) {
        result.m_simpleContent = attribute->m_value;
    }
    return result;
}

void Walker::setAttr(XmlObject& obj, const QName& name, const std::string& value) {
    XmlElement& element = RequireElement(obj, "setAttr");
    if (XmlAttribute* attribute = FindAttribute(element, name)) {
        attribute->m_value = value;
        return;
    }
    const std::string uri = name.getNamespaceURI();
    std::shared_ptr<XmlNamespace> binding;
    if (!uri.empty()) {
        binding = AttributeBinding(element, uri);
    }
    element.add(std::make_shared<XmlAttribute>(
        std::make_shared<XmlQName>(binding, name.getLocalPart()), value));
}

}  // namespace xmlbeansxx
