#include "zor/webapi/XmlParser.h"

// Debian's expat is built with DTD support; its header declares the entity
// expansion limits only when told so.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <climits>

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

bool IsXmlWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

XmlParser::XmlParser() = default;

XmlParser::~XmlParser() {
    if (m_parser != nullptr) {
        XML_ParserFree(m_parser);
    }
}

void XmlParser::startParsing() {
    if (m_parser != nullptr) {
        XML_ParserFree(m_parser);
        m_parser = nullptr;
    }
    m_parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
    if (m_parser != nullptr) {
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
    m_currentElement = nullptr;
    m_pendingNamespaces.clear();
    m_text.clear();
    m_depth = 0;
    m_stopped = false;
    m_nameCache.clear();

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

    std::shared_ptr<XmlNode> node = m_document->createElement(getQName(name));
    XmlElement* element = node->asElement();
    if (m_currentElement != nullptr) {
        m_currentElement->add(node);
    } else {
        m_document->setRootElement(node);
    }
    m_currentElement = element;
    ++m_depth;

    for (const char** attribute = attributes; attribute != nullptr && attribute[0] != nullptr;
         attribute += 2) {
        std::string value = attribute[1] != nullptr ? attribute[1] : "";
        toInternalCharset(value);
        element->add(m_document->createAttribute(getQName(attribute[0]), value));
    }

    for (const auto& ns : m_pendingNamespaces) {
        element->add(ns);
    }
    m_pendingNamespaces.clear();
}

void XmlParser::onEndElement(const char* /*name*/) {
    if (m_stopped) {
        return;
    }
    onEndOfText();
    if (m_currentElement != nullptr) {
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
    toInternalCharset(m_text);
    if (m_currentElement != nullptr) {
        m_currentElement->add(m_document->createText(m_text));
    }
    m_text.clear();
}

std::shared_ptr<XmlQName> XmlParser::getQName(const char* name) {
    // The document's tables only grow and the first match wins, so the same
    // name text always resolves to the same entry: look it up once.
    if (m_nameCacheKeepUtf8 != m_keepUtf8) {
        m_nameCache.clear();
        m_nameCacheKeepUtf8 = m_keepUtf8;
    }
    const std::string_view text = name != nullptr ? std::string_view(name) : std::string_view();
    if (const auto it = m_nameCache.find(text); it != m_nameCache.end()) {
        return it->second;
    }
    std::shared_ptr<XmlQName> resolved = resolveQName(text);
    m_nameCache.emplace(std::string(text), resolved);
    return resolved;
}

std::shared_ptr<XmlQName> XmlParser::resolveQName(std::string_view text) {
    const std::string whole(text);
    const std::size_t first = whole.find(kNamespaceSeparator);
    if (first == std::string::npos) {
        std::string localName = whole;
        toInternalCharset(localName);
        return m_document->getQName(localName);
    }
    std::string uri = whole.substr(0, first);
    toInternalCharset(uri);
    const std::size_t second = whole.find(kNamespaceSeparator, first + 1);
    if (second == std::string::npos) {
        std::string localName = whole.substr(first + 1);
        toInternalCharset(localName);
        return m_document->getQName(m_document->getNamespace(uri), localName);
    }
    std::string localName = whole.substr(first + 1, second - first - 1);
    std::string prefix = whole.substr(second + 1);
    toInternalCharset(localName);
    toInternalCharset(prefix);
    return m_document->getQName(m_document->getNamespace(prefix, uri), localName);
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
