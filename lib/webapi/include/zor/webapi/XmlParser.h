#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zor/webapi/XmlDocument.h"

// expat's parser handle (XML_Parser), kept out of this header.
struct XML_ParserStruct;

namespace zor::webapi {

namespace detail {
class NodeArena;
}

// Builds an XmlDocument from XML text with expat, namespace processing on.
// Prefixes and declarations of the source are kept, so writing the tree back
// reproduces them. Text is stored as ISO-8859-1 (characters above U+00FF
// become "?") unless m_keepUtf8 is on.
//
// Use: startParsing(), continueParsing() with each piece, stopParsing(), then
// test m_error before reading m_document. Only the first error is kept.
//
// Safe for outside input: no external entity or DTD is ever loaded, entity
// expansion is bounded by expat's amplification limits (past 1 MiB of
// expanded text, at most 20 times the input; else "limit on input
// amplification factor (from DTD and entities) breached"), and elements nested
// deeper than MAX_DEPTH end the parse with expat's "parsing aborted", which
// keeps every recursive walk over a parsed tree within a small stack.
class XmlParser {
public:
    // Deepest element nesting accepted (the root is at depth 1).
    static constexpr std::uint32_t MAX_DEPTH = 256;

    XmlParser();
    virtual ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Starts a new document (and a new tokenizer); clears the error. The
    // previous document stays with whoever holds it.
    void startParsing();
    // Feeds the next piece; pieces may split the text anywhere. Nothing once
    // an error is recorded.
    void continueParsing(const char* data, unsigned long length);
    // Ends the input, which reports an unclosed or missing root. Nothing once
    // an error is recorded.
    void stopParsing();
    // Records expat's current error code, message and line.
    void onParserError();

    // Options, set after construction.
    bool m_skipWhitespaceText = false;  // white-space-only character data makes no text node

private:
    XML_ParserStruct* m_parser = nullptr;

public:
    // Results, read after stopParsing().
    bool m_error = false;
    std::string m_errorMessage;
    std::int32_t m_errorLine = -1;
    std::shared_ptr<XmlDocument> m_document;

private:
    XmlElement* m_currentElement = nullptr;
    std::vector<std::shared_ptr<XmlNamespace>> m_pendingNamespaces;
    std::string m_text;

public:
    bool m_keepUtf8 = false;  // keep names, values and text in UTF-8

private:
    static void startElementHandler(void* userData, const char* name, const char** attributes);
    static void endElementHandler(void* userData, const char* name);
    static void startNamespaceDeclHandler(void* userData, const char* prefix, const char* uri);
    static void endNamespaceDeclHandler(void* userData, const char* prefix);
    static void characterDataHandler(void* userData, const char* data, int length);

    void onStartElement(const char* name, const char** attributes);
    void onEndElement(const char* name);
    void onStartNamespaceDecl(const char* prefix, const char* uri);
    void onEndNamespaceDecl(const char* prefix);
    void onCharacterData(const char* data, int length);

    void onEndOfText();
    // Moves the children gathered for each open element into it.
    void flushPendingChildren();
    const std::shared_ptr<XmlQName>& getQName(const char* name);
    struct CachedName;
    CachedName readName(std::string_view text) const;
    std::shared_ptr<XmlQName> resolveQName(const CachedName& name);
    std::shared_ptr<XmlNamespace> getNamespace(const char* prefix, const char* uri);
    void toInternalCharset(std::string& text) const;
    // One XML_Parse call; records the error when it fails.
    void parse(const char* data, int length, bool isFinal);

    // Nesting depth of m_currentElement; past MAX_DEPTH the parse is stopped
    // and m_stopped makes the handlers expat may still call do nothing.
    std::uint32_t m_depth = 0;
    bool m_stopped = false;

    // Children of the open element at depth d + 1 gather in
    // m_pendingChildren[d] and go into the element in one step when it ends
    // (or when a piece of input has been parsed), so each child list is
    // allocated once at its final size. The lists keep their capacity for the
    // next element at that depth.
    std::vector<std::vector<std::shared_ptr<XmlNode>>> m_pendingChildren;
    // Memory of the nodes of the current document; see NodeArena.h.
    std::unique_ptr<detail::NodeArena> m_arena;

    // Expat's name texts ("URI<sep>local<sep>prefix") already read, kept
    // from one document to the next with their parts in the internal
    // charset; qname is the entry of the document numbered generation. The
    // texts share long URI heads, so the hash reads only the length and the
    // last 16 bytes (local name and prefix); equal tails of different URIs
    // are told apart by the key comparison. Valid for the m_keepUtf8 they
    // were made with; past kNameCacheBytes of key text the next document
    // starts with none.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept;
    };
    struct CachedName {
        std::string uri;
        std::string localName;
        std::string prefix;
        bool hasUri = false;
        bool hasPrefix = false;
        std::uint64_t generation = 0;
        std::shared_ptr<XmlQName> qname;
    };
    std::unordered_map<std::string, CachedName, NameHash, std::equal_to<>> m_nameCache;
    std::size_t m_nameCacheBytes = 0;
    std::uint64_t m_generation = 0;
    bool m_nameCacheKeepUtf8 = false;
};

}  // namespace zor::webapi
