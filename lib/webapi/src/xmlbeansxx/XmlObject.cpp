/*
 * Implements the base handle of the binding: an object points to a node in an XML tree and reads
 * or changes it, mostly through Walker. A new object gets its own element named after its schema
 * type. Assignment shares the node instead of copying it, so two objects can then work on one
 * tree. The node may be null, for example after a failed parse, and methods that use it directly
 * test for that.
 */
#include "zor/webapi/xmlbeansxx/XmlObject.h"

#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>

#include "WriteDocument.h"
#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlNode.h"
#include "zor/webapi/XmlWriter.h"
#include "zor/webapi/xmlbeansxx/Walker.h"
#include "zor/webapi/xmlbeansxx/XmlAnySimpleType.h"
#include "zor/webapi/xmlbeansxx/XmlObjectDocument.h"

namespace xmlbeansxx {

const char* const XMLSCHEMA_NAMESPACE = "http://www.w3.org/2001/XMLSchema";

namespace detail {

std::string WriteDocument(const std::shared_ptr<zor::webapi::XmlNode>& root) {
    auto document = std::make_shared<zor::webapi::XmlDocument>();
    document->setRootElement(root);
    zor::webapi::XmlStringWriter writer;
    // Parsing keeps UTF-8, so writing does too: a text read and written again
    // comes out as it came in.
    writer.m_utf8 = true;
    writer.write(document);
    // m_string is a member of a local, which a plain return would copy; the move hands over its
    // buffer.
    return std::move(writer.m_string);
}

}  // namespace detail

XmlObject::XmlObject() {
    initSchemaType("anyType");
}

XmlObject::~XmlObject() = default;

void XmlObject::setXmlObject(const XmlObject& other) {
    _setXmlObject(other, false, "xmlbeansxx::XmlObject");
}

// With no node, out keeps what it held before and is not cleared.
void XmlObject::serialize(std::string& out) const {
    if (!m_node) {
        return;
    }
    out = detail::WriteDocument(m_node);
}

std::string XmlObject::getSimpleContent() const {
    return Walker::getSimpleContent(*this);
}

void XmlObject::setSimpleContent(const std::string& text) {
    Walker::setSimpleContent(*this, text);
}

std::string XmlObject::exchangeEntities(const std::string& /*text*/) const {
    return std::string();
}

void XmlObject::_setXmlObject(const XmlObject& other, bool /*copy*/, const char* /*className*/) {
    // Both objects now share one node, so a change to the tree through one shows through the
    // other.
    m_node = other.m_node;
    m_simpleContent = other.m_simpleContent;
}

void XmlObject::DefaultInit(const QName& name) {
    auto ns = std::make_shared<zor::webapi::XmlNamespace>("", name.getNamespaceURI());
    auto qname = std::make_shared<zor::webapi::XmlQName>(ns, name.getLocalPart());
    m_node = std::make_shared<zor::webapi::XmlElement>(qname);
}

void XmlObject::initSchemaType(const char* localName) {
    // Names are not changed once made: every object of a built-in type
    // shares its one name (the types are a fixed few).
    static std::shared_mutex mutex;
    // Keyed by the local name text the entry holds.
    static std::unordered_map<std::string_view, std::shared_ptr<zor::webapi::XmlQName>> names;
    const std::string_view key(localName);
    std::shared_ptr<zor::webapi::XmlQName> name;
    {
        // Readers share the lock, as nearly all calls find their name present. The pointer is
        // copied while the lock is held.
        std::shared_lock lock(mutex);
        if (const auto it = names.find(key); it != names.end()) {
            name = it->second;
        }
    }
    if (name == nullptr) {
        auto made = std::make_shared<zor::webapi::XmlQName>(
            std::make_shared<zor::webapi::XmlNamespace>("", XMLSCHEMA_NAMESPACE), std::string(key));
        std::unique_lock lock(mutex);
        // The key must view the text inside the stored name, which lives as long as the entry;
        // localName belongs to the caller.
        const std::string_view madeKey(made->m_localName);
        // Two threads may both miss and make the name. emplace keeps the first one, and taking the
        // result from the entry gives both threads that same name.
        name = names.emplace(madeKey, std::move(made)).first->second;
    }
    // Only the name is shared; the element is new for each object.
    m_node = std::make_shared<zor::webapi::XmlElement>(std::move(name));
}

zor::webapi::XmlElement* XmlObject::getElement() const noexcept {
    return m_node ? m_node->asElement() : nullptr;
}

void XmlObject::setElement(const QName& name, const XmlObject& value, int index) {
    Walker::setElem(*this, name, value, index);
}

void XmlObject::setAttribute(const QName& name, const XmlAnySimpleType& value) {
    Walker::setAttr(*this, name, value.getSimpleContent());
}

bool XmlObject::setAnyElement(const QName& name, const std::string& text) {
    // setElem takes an object, so the text is first wrapped in a temporary one; it is set at index
    // 0.
    NoExchangeEntitiesXmlObject temporary;
    temporary.setSimpleContent(text);
    Walker::setElem(*this, name, temporary, 0);
    return true;
}

// Counts element children only, from 0: among text, a, text, b, an n of 1 removes b. An n past the
// last element changes nothing.
void XmlObject::removeChildElement(int n) {
    zor::webapi::XmlElement* element = getElement();
    if (n < 0 || element == nullptr) {
        return;
    }
    int count = 0;
    for (const auto& child : element->m_children) {
        if (child && child->isElement()) {
            if (count == n) {
                // child refers to a slot in the list being changed, so a copy keeps the node alive
                // during the removal. The return must follow, as the loop cannot go on over the
                // altered list.
                const std::shared_ptr<zor::webapi::XmlNode> keep = child;
                element->remove(keep);
                return;
            }
            ++count;
        }
    }
}

// Splits at the first slash: "a/b/c" gives "a" and "b/c". "a" and "a/" both give "a" and an empty
// rest.
std::pair<std::string, std::string> XmlObject::getXpathToken(const std::string& path) const {
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos) {
        return {path, std::string()};
    }
    return {path.substr(0, slash), path.substr(slash + 1)};
}

XmlObject XmlObject::Factory::newInstance() {
    return XmlObject();
}

std::shared_ptr<XmlObject> XmlObject::Factory::newInstanceXmlObject() {
    return std::make_shared<XmlObject>();
}

XmlObject XmlObject::Factory::parse(const std::string& text) {
    const XmlObjectDocument document = XmlObjectDocument::Factory::parse(text);
    XmlObject object;
    // After a parse error the document's node is null, and so is this object's.
    object.m_node = document.m_node;
    object.m_simpleContent = document.m_simpleContent;
    return object;
}

}  // namespace xmlbeansxx
