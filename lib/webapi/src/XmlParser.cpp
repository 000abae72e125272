#include "zor/webapi/XmlParser.h"

// Debian's expat is built with DTD support; its header declares the entity
// expansion limits only when told so.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <random>

#include "NodeArena.h"

namespace zor::webapi {

namespace {

// Expat delivers names as "URI<sep>local<sep>prefix" with triplets on.
constexpr XML_Char kNamespaceSeparator = '\t';

// Entity expansion limits against "billion laughs" (CVE-2013-0340):
// past 1 MiB of output, expanded bytes may be at most 20 times the input.
// The engine's own vocabularies declare no entities at all, so these only
// ever stop hostile input.
constexpr unsigned long long kAmplificationThreshold = 1024 * 1024;
constexpr float kMaximumAmplification = 20.0f;

// Key text past which the name cache starts afresh with the next document.
constexpr std::size_t kNameCacheBytes = 64 * 1024;

bool IsXmlWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// A fresh secret for expat's name hashing per document, from a generator the
// operating system seeds once per thread (expat would ask the system for
// every parser).
unsigned long NextHashSalt() {
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }()};
    unsigned long salt = 0;
    while (salt == 0) {  // 0 makes expat generate one itself
        salt = static_cast<unsigned long>(generator());
    }
    return salt;
}

}  // namespace

XmlParser::XmlParser() = default;

XmlParser::~XmlParser() {
    if (m_parser != nullptr) {
        XML_ParserFree(m_parser);
    }
}

void XmlParser::startParsing() {
    // A reset tokenizer keeps its buffers and pools for the next document;
    // it forgets every handler and setting, which are made again below.
    if (m_parser != nullptr && XML_ParserReset(m_parser, nullptr) != XML_TRUE) {
        XML_ParserFree(m_parser);
        m_parser = nullptr;
    }
    if (m_parser == nullptr) {
        m_parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
    }
    if (m_parser != nullptr) {
        XML_SetHashSalt(m_parser, NextHashSalt());
        XML_SetUserData(m_parser, this);
        XML_SetReturnNSTriplet(m_parser, 1);
        XML_SetElementHandler(m_parser, &XmlParser::startElementHandler,
                              &XmlParser::endElementHandler);
        XML_SetNamespaceDeclHandler(m_parser, &XmlParser::startNamespaceDeclHandler,
                                    &XmlParser::endNamespaceDeclHandler);
        XML_SetCharacterDataHandler(m_parser, &XmlParser::characterDataHandler);
        // No external entity or DTD is read (no handler for them, and
        // parameter entities stay off); internal entities are bounded here.
        XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(m_parser, kAmplificationThreshold);
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(m_parser, kMaximumAmplification);
    }

    m_error = false;
    m_errorMessage.clear();
    m_errorLine = -1;

    m_document = std::make_shared<XmlDocument>();
    m_arena = std::make_unique<detail::NodeArena>();
    m_currentElement = nullptr;
    m_pendingNamespaces.clear();
    m_text.clear();
    m_depth = 0;
    m_stopped = false;
    // Within a document every name text stays (a name in UTF-8 is entered
    // unsearched once); between documents the cache is bounded.
    ++m_generation;
    if (m_nameCacheBytes > kNameCacheBytes) {
        m_nameCache.clear();
        m_nameCacheBytes = 0;
    }
    for (auto& pending : m_pendingChildren) {
        pending.clear();
    }

    if (m_parser == nullptr) {
        // Expat could not allocate its parser.
        m_error = true;
        m_errorMessage = XML_ErrorString(XML_ERROR_NO_MEMORY);
    }
}

void XmlParser::continueParsing(const char* data, unsigned long length) {
    // Expat counts a piece in an int; longer input goes in several pieces.
    while (m_parser != nullptr && !m_error && length > 0) {
        const auto piece = static_cast<int>(std::min<unsigned long>(length, INT_MAX));
        parse(data, piece, false);
        data += piece;
        length -= static_cast<unsigned long>(piece);
    }
}

void XmlParser::stopParsing() {
    if (m_parser != nullptr && !m_error) {
        parse("", 0, true);
    }
}

void XmlParser::parse(const char* data, int length, bool isFinal) {
    if (XML_Parse(m_parser, data, length, isFinal ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
        onParserError();
    }
    // Between calls the tree is complete as far as the text has been read.
    flushPendingChildren();
}

void XmlParser::onParserError() {
    m_error = true;
    if (m_parser == nullptr) {
        return;
    }
    const XML_LChar* message = XML_ErrorString(XML_GetErrorCode(m_parser));
    m_errorMessage = message != nullptr ? message : "";
    m_errorLine = static_cast<std::int32_t>(XML_GetCurrentLineNumber(m_parser));
}

// ------------------------------------------------------------------ expat callbacks

void XmlParser::startElementHandler(void* userData, const char* name, const char** attributes) {
    static_cast<XmlParser*>(userData)->onStartElement(name, attributes);
}

void XmlParser::endElementHandler(void* userData, const char* name) {
    static_cast<XmlParser*>(userData)->onEndElement(name);
}

void XmlParser::startNamespaceDeclHandler(void* userData, const char* prefix, const char* uri) {
    static_cast<XmlParser*>(userData)->onStartNamespaceDecl(prefix, uri);
}

void XmlParser::endNamespaceDeclHandler(void* userData, const char* prefix) {
    static_cast<XmlParser*>(userData)->onEndNamespaceDecl(prefix);
}

void XmlParser::characterDataHandler(void* userData, const char* data, int length) {
    static_cast<XmlParser*>(userData)->onCharacterData(data, length);
}

void XmlParser::onStartElement(const char* name, const char** attributes) {
    if (m_stopped) {
        return;
    }
    if (m_depth >= MAX_DEPTH) {
        // Reported by XML_Parse as "parsing aborted".
        m_stopped = true;
        XML_StopParser(m_parser, XML_FALSE);
        return;
    }
    onEndOfText();

    // What XmlDocument::createElement and XmlElement::add do, without the
    // reference-count traffic of passing the pointers along.
    auto node = std::allocate_shared<XmlElement>(
        detail::NodeArenaAllocator<XmlElement>(m_arena.get()), m_document.get(), getQName(name));
    XmlElement* element = node.get();
    if (m_currentElement != nullptr) {
        element->m_parent = m_currentElement;
        m_pendingChildren[m_depth - 1].push_back(std::move(node));
    } else {
        m_document->setRootElement(node);
    }
    m_currentElement = element;
    ++m_depth;
    if (m_pendingChildren.size() < m_depth) {
        m_pendingChildren.resize(m_depth);
    }

    if (attributes != nullptr && attributes[0] != nullptr) {
        std::size_t count = 0;
        while (attributes[2 * count] != nullptr) {
            ++count;
        }
        element->m_attributes.reserve(count);
        for (const char** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
            auto made = std::allocate_shared<XmlAttribute>(
                detail::NodeArenaAllocator<XmlAttribute>(m_arena.get()), m_document.get(),
                getQName(attribute[0]), std::string());
            if (attribute[1] != nullptr) {
                made->m_value.assign(attribute[1]);
                toInternalCharset(made->m_value);
            }
            made->m_element = element;
            element->m_attributes.push_back(std::move(made));
        }
    }

    if (!m_pendingNamespaces.empty()) {
        element->m_namespaces = std::move(m_pendingNamespaces);
        m_pendingNamespaces.clear();
    }
}

void XmlParser::onEndElement(const char* /*name*/) {
    if (m_stopped) {
        return;
    }
    onEndOfText();
    if (m_currentElement != nullptr) {
        std::vector<std::shared_ptr<XmlNode>>& pending = m_pendingChildren[m_depth - 1];
        if (!pending.empty()) {
            std::vector<std::shared_ptr<XmlNode>>& children = m_currentElement->m_children;
            if (children.empty()) {
                children.reserve(pending.size());
            }
            std::move(pending.begin(), pending.end(), std::back_inserter(children));
            pending.clear();
        }
        m_currentElement = m_currentElement->m_parent;
        --m_depth;
    }
}

void XmlParser::onStartNamespaceDecl(const char* prefix, const char* uri) {
    if (m_stopped) {
        return;
    }
    m_pendingNamespaces.push_back(getNamespace(prefix, uri));
}

void XmlParser::onEndNamespaceDecl(const char* /*prefix*/) {}

void XmlParser::onCharacterData(const char* data, int length) {
    if (m_stopped || length <= 0) {
        return;
    }
    m_text.append(data, static_cast<std::size_t>(length));
}

// ------------------------------------------------------------------ building

void XmlParser::onEndOfText() {
    if (m_text.empty()) {
        return;
    }
    if (m_skipWhitespaceText && std::all_of(m_text.begin(), m_text.end(), IsXmlWhitespace)) {
        m_text.clear();
        return;
    }
    if (m_currentElement != nullptr) {
        toInternalCharset(m_text);
        auto text = std::allocate_shared<XmlText>(
            detail::NodeArenaAllocator<XmlText>(m_arena.get()), m_document.get(), m_text);
        text->m_parent = m_currentElement;
        m_pendingChildren[m_depth - 1].push_back(std::move(text));
    }
    m_text.clear();
}

void XmlParser::flushPendingChildren() {
    XmlElement* element = m_currentElement;
    for (std::uint32_t depth = m_depth; depth > 0 && element != nullptr; --depth) {
        std::vector<std::shared_ptr<XmlNode>>& pending = m_pendingChildren[depth - 1];
        std::move(pending.begin(), pending.end(), std::back_inserter(element->m_children));
        pending.clear();
        element = element->m_parent;
    }
}

std::size_t XmlParser::NameHash::operator()(std::string_view text) const noexcept {
    const std::size_t size = text.size();
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (size >= 16) {
        std::memcpy(&a, text.data() + size - 16, 8);
        std::memcpy(&b, text.data() + size - 8, 8);
    } else {
        std::memcpy(&a, text.data(), std::min<std::size_t>(size, 8));
        if (size > 8) {
            std::memcpy(&b, text.data() + 8, size - 8);
        }
    }
    std::uint64_t h = (a ^ size) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    h = (h ^ b) * 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

const std::shared_ptr<XmlQName>& XmlParser::getQName(const char* name) {
    // The document's tables only grow and the first match wins, so the same
    // name text always resolves to the same entry: look it up once per
    // document, and read the text once per parser.
    if (m_nameCacheKeepUtf8 != m_keepUtf8) {
        m_nameCache.clear();
        m_nameCacheBytes = 0;
        m_nameCacheKeepUtf8 = m_keepUtf8;
    }
    const std::string_view text = name != nullptr ? std::string_view(name) : std::string_view();
    auto it = m_nameCache.find(text);
    if (it == m_nameCache.end()) {
        it = m_nameCache.emplace(std::string(text), readName(text)).first;
        m_nameCacheBytes += text.size();
    }
    CachedName& cached = it->second;
    if (cached.generation != m_generation) {
        cached.qname = resolveQName(cached);
        cached.generation = m_generation;
    }
    return cached.qname;
}

XmlParser::CachedName XmlParser::readName(std::string_view text) const {
    CachedName name;
    const std::size_t first = text.find(kNamespaceSeparator);
    if (first == std::string_view::npos) {
        name.localName.assign(text);
    } else {
        name.hasUri = true;
        name.uri.assign(text.substr(0, first));
        toInternalCharset(name.uri);
        const std::size_t second = text.find(kNamespaceSeparator, first + 1);
        if (second == std::string_view::npos) {
            name.localName.assign(text.substr(first + 1));
        } else {
            name.localName.assign(text.substr(first + 1, second - first - 1));
            name.hasPrefix = true;
            name.prefix.assign(text.substr(second + 1));
            toInternalCharset(name.prefix);
        }
    }
    toInternalCharset(name.localName);
    return name;
}

std::shared_ptr<XmlQName> XmlParser::resolveQName(const CachedName& name) {
    std::shared_ptr<XmlNamespace> binding;
    if (name.hasPrefix) {
        binding = m_document->getNamespace(name.prefix, name.uri);
    } else if (name.hasUri) {
        binding = m_document->getNamespace(name.uri);
    }
    if (!m_keepUtf8) {
        // Two texts may read the same in ISO-8859-1: the document's table
        // gives both the one entry.
        return binding ? m_document->getQName(binding, name.localName)
                       : m_document->getQName(name.localName);
    }
    // In UTF-8 a new text is a name the document has not seen (the texts
    // are resolved once per document): it goes into the table without a
    // search.
    return m_document->m_qnames.emplace_back(
        std::make_shared<XmlQName>(std::move(binding), name.localName));
}

std::shared_ptr<XmlNamespace> XmlParser::getNamespace(const char* prefix, const char* uri) {
    std::string uriText = uri != nullptr ? uri : "";
    toInternalCharset(uriText);
    if (prefix == nullptr) {
        return m_document->getNamespace(uriText);
    }
    std::string prefixText = prefix;
    toInternalCharset(prefixText);
    return m_document->getNamespace(prefixText, uriText);
}

void XmlParser::toInternalCharset(std::string& text) const {
    if (m_keepUtf8) {
        return;
    }
    // UTF-8 to ISO-8859-1 in place: the output never outgrows the input.
    const std::size_t size = text.size();
    std::size_t in = 0;
    std::size_t out = 0;
    while (in < size) {
        const auto byte = static_cast<unsigned char>(text[in]);
        std::size_t length = 1;
        if (byte >= 0xC0 && byte <= 0xDF) {
            length = 2;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
        } else if (byte >= 0xF0 && byte <= 0xF7) {
            length = 4;
        }
        if (length == 1) {
            text[out++] = static_cast<char>(byte);
        } else if (length == 2 && (byte & 0x1C) == 0 && in + 1 < size) {
            // U+0080..U+00FF: two bits from the lead byte, six from the next.
            const auto next = static_cast<unsigned char>(text[in + 1]);
            text[out++] = static_cast<char>(((byte & 0x03) << 6) | (next & 0x3F));
        } else {
            // Beyond Latin-1 (or a sequence cut short): one "?" in its place.
            text[out++] = '?';
        }
        in += length;
    }
    text.resize(out);
}

}  // namespace zor::webapi
