#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "zor/webapi/XmlDocument.h"

namespace zor::webapi {

// Prints a document as XML text through one byte sink (writeBytes). It prints
// exactly the names, prefixes and declarations the tree holds: no prefix is
// invented and no declaration added, so a tree that uses an undeclared prefix
// gives text a namespace-aware parser rejects.
//
// Bytes 0x80-0xFF are written as character references unless m_utf8 is on:
// that matches a tree of ISO-8859-1 text (the parser's default); a tree that
// holds UTF-8 must be written with m_utf8 on.
//
// One writer serves one thread and one document at a time (m_depth is its
// only state during a write).
class XmlWriter {
public:
    static const std::string CRLF;  // the default line break
    static const std::string LF;

    XmlWriter() = default;
    virtual ~XmlWriter() = default;
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    // The sink; every piece of output goes through one call.
    virtual void writeBytes(const char* data, unsigned long length) = 0;

    // Sets the ten formatting options to their defaults (m_depth, m_utf8 and
    // m_omitEncoding stay).
    void setDefaultFormatting();
    // No declaration, no white space between tags, start and end tag for an
    // empty element, no white-space-only text (m_utf8 and m_omitEncoding stay).
    void setCanonicalizerFormatting();

    // Writes the whole document; nothing for a null pointer.
    void write(const std::shared_ptr<XmlDocument>& document);

    // The steps of write.
    void writeXMLDeclaration();
    void writeNewLine();
    // m_newLine when m_indent, then m_indentString m_depth times (always).
    void writeIndent();
    // Up to the first NUL.
    void writeString(const char* text);
    void writeNode(const std::shared_ptr<XmlNode>& node);
    void writeElement(const XmlElement* element);
    void writeText(const XmlText* text);
    void writeQName(const XmlQName& name);
    void writeAttribute(const std::shared_ptr<XmlAttribute>& attribute);
    void writeNamespace(const std::shared_ptr<XmlNamespace>& ns);
    // With m_attributesOnNewLine, m_newLine and the indentation of the
    // element's own level; then m_attributeSeparator.
    void writeAttributeIndent();
    // Escapes text up to its first NUL; attribute mode also escapes m_quote.
    void writeEscapedString(const char* text, bool attribute);

    bool m_newLineAfterDeclaration = true;
    // Line breaks before a child element that does not follow text, before an
    // end tag that follows a child element, and after the root.
    bool m_indent = true;
    bool m_attributesOnNewLine = false;
    bool m_emptyElementTags = true;
    bool m_omitDeclaration = false;
    bool m_skipWhitespaceText = false;
    std::string m_newLine = "\r\n";  // CRLF
    std::string m_indentString = "    ";
    std::string m_attributeSeparator = " ";
    char m_quote = '"';
    std::uint32_t m_depth = 0;
    bool m_utf8 = false;          // bytes 0x80-0xFF unchanged instead of "&#NNN;"
    bool m_omitEncoding = false;  // declaration without encoding
};

// Collects the text in m_string; a second write appends to what is there.
class XmlStringWriter : public XmlWriter {
public:
    XmlStringWriter() = default;

    void writeBytes(const char* data, unsigned long length) override;

    std::string m_string;
};

// Writes to an open stdio stream, which it neither owns nor closes; stream
// errors go unnoticed.
class XmlFileWriter : public XmlWriter {
public:
    explicit XmlFileWriter(FILE* file) : m_file(file) {}

    void writeBytes(const char* data, unsigned long length) override;

    FILE* m_file;
};

}  // namespace zor::webapi
