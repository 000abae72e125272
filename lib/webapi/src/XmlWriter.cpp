#include "zor/webapi/XmlWriter.h"

#include <cstdio>
#include <cstring>

#include "zor/base/StringUtils.h"

namespace zor::webapi {

const std::string XmlWriter::CRLF = "\r\n";
const std::string XmlWriter::LF = "\n";

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr char kDeclarationWithoutEncoding[] = "<?xml version=\"1.0\"?>";
constexpr char kWhitespace[] = " \t\n\f\r";

}  // namespace

void XmlWriter::setDefaultFormatting() {
    m_newLineAfterDeclaration = true;
    m_indent = true;
    m_attributesOnNewLine = false;
    m_emptyElementTags = true;
    m_omitDeclaration = false;
    m_skipWhitespaceText = false;
    m_newLine = CRLF;
    m_indentString = "    ";
    m_attributeSeparator.assign(1, ' ');  // assign(): g++ 12 warns wrongly on = " "
    m_quote = '"';
}

void XmlWriter::setCanonicalizerFormatting() {
    m_newLineAfterDeclaration = false;
    m_indent = false;
    m_attributesOnNewLine = false;
    m_emptyElementTags = false;
    m_omitDeclaration = true;
    m_skipWhitespaceText = true;
    m_newLine = CRLF;
    m_indentString.clear();
    m_attributeSeparator.assign(1, ' ');  // assign(): g++ 12 warns wrongly on = " "
    m_quote = '"';
}

void XmlWriter::write(const std::shared_ptr<XmlDocument>& document) {
    if (!document) {
        return;
    }
    if (!m_omitDeclaration) {
        writeXMLDeclaration();
        if (m_newLineAfterDeclaration) {
            writeNewLine();
        }
    }
    m_depth = 0;
    writeNode(document->m_rootElement);
    if (m_indent) {
        writeNewLine();
    }
    for (std::uint32_t i = 0; i < m_depth; ++i) {
        writeBytes(m_indentString.data(), m_indentString.size());
    }
}

void XmlWriter::writeXMLDeclaration() {
    if (m_omitEncoding) {
        writeBytes(kDeclarationWithoutEncoding, sizeof(kDeclarationWithoutEncoding) - 1);
    } else {
        writeBytes(kDeclaration, sizeof(kDeclaration) - 1);
    }
}

void XmlWriter::writeNewLine() {
    writeBytes(m_newLine.data(), m_newLine.size());
}

void XmlWriter::writeIndent() {
    if (m_indent) {
        writeNewLine();
    }
    for (std::uint32_t i = 0; i < m_depth; ++i) {
        writeBytes(m_indentString.data(), m_indentString.size());
    }
}

void XmlWriter::writeString(const char* text) {
    if (text != nullptr) {
        writeBytes(text, std::strlen(text));
    }
}

void XmlWriter::writeNode(const std::shared_ptr<XmlNode>& node) {
    if (!node) {
        return;
    }
    if (const XmlElement* element = node->asElement()) {
        writeElement(element);
    } else {
        writeText(node->asText());
    }
}

void XmlWriter::writeText(const XmlText* text) {
    if (text == nullptr) {
        return;
    }
    if (m_skipWhitespaceText && zor::base::trim(text->m_text, kWhitespace).empty()) {
        return;
    }
    writeEscapedString(text->m_text.c_str(), false);
}

void XmlWriter::writeQName(const XmlQName& name) {
    if (name.m_namespace && !name.m_namespace->m_prefix.empty()) {
        writeBytes(name.m_namespace->m_prefix.data(), name.m_namespace->m_prefix.size());
        writeBytes(":", 1);
    }
    writeBytes(name.m_localName.data(), name.m_localName.size());
}

void XmlWriter::writeElement(const XmlElement* element) {
    if (element == nullptr) {
        return;
    }
    writeBytes("<", 1);
    if (element->m_name) {
        writeQName(*element->m_name);
    }
    for (const auto& attribute : element->m_attributes) {
        writeAttribute(attribute);
    }
    for (const auto& ns : element->m_namespaces) {
        writeNamespace(ns);
    }
    const auto& children = element->m_children;
    if (children.empty() && m_emptyElementTags) {
        writeBytes("/>", 2);
        return;
    }
    writeBytes(">", 1);
    ++m_depth;
    // No line break before text or right after it: a break there would
    // change the text a reader sees.
    bool previousIsText = false;
    for (const auto& child : children) {
        const bool isText = child && child->isText();
        if (!isText && !previousIsText) {
            writeIndent();
        }
        writeNode(child);
        previousIsText = isText;
    }
    --m_depth;
    if (!children.empty() && !(children.back() && children.back()->isText())) {
        writeIndent();
    }
    writeBytes("</", 2);
    if (element->m_name) {
        writeQName(*element->m_name);
    }
    writeBytes(">", 1);
}

void XmlWriter::writeAttribute(const std::shared_ptr<XmlAttribute>& attribute) {
    if (!attribute) {
        return;
    }
    writeAttributeIndent();
    if (attribute->m_name) {
        writeQName(*attribute->m_name);
    }
    writeBytes("=", 1);
    writeBytes(&m_quote, 1);
    writeEscapedString(attribute->m_value.c_str(), true);
    writeBytes(&m_quote, 1);
}

void XmlWriter::writeNamespace(const std::shared_ptr<XmlNamespace>& ns) {
    if (!ns) {
        return;
    }
    writeAttributeIndent();
    writeBytes("xmlns", 5);
    if (!ns->m_prefix.empty()) {
        writeBytes(":", 1);
        writeBytes(ns->m_prefix.data(), ns->m_prefix.size());
    }
    writeBytes("=", 1);
    writeBytes(&m_quote, 1);
    writeEscapedString(ns->m_uri.c_str(), true);
    writeBytes(&m_quote, 1);
}

void XmlWriter::writeAttributeIndent() {
    if (m_attributesOnNewLine) {
        writeNewLine();
        for (std::uint32_t i = 0; i < m_depth; ++i) {
            writeBytes(m_indentString.data(), m_indentString.size());
        }
    }
    writeBytes(m_attributeSeparator.data(), m_attributeSeparator.size());
}

void XmlWriter::writeEscapedString(const char* text, bool attribute) {
    if (text == nullptr) {
        return;
    }
    const bool escapeQuote = attribute && (m_quote == '"' || m_quote == '\'');
    const char* run = text;
    const char* p = text;
    for (; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        const char* replacement = nullptr;
        char reference[8];
        switch (byte) {
            case '&':
                replacement = "&amp;";
                break;
            case '<':
                replacement = "&lt;";
                break;
            case '>':
                replacement = "&gt;";
                break;
            case '\t':
            case '\n':
            case '\r':
                break;
            default:
                if (escapeQuote && byte == static_cast<unsigned char>(m_quote)) {
                    replacement = m_quote == '"' ? "&quot;" : "&apos;";
                } else if (byte < 0x20 || (byte >= 0x80 && !m_utf8)) {
                    std::snprintf(reference, sizeof(reference), "&#%u;", unsigned{byte});
                    replacement = reference;
                }
                break;
        }
        if (replacement == nullptr) {
            continue;
        }
        if (p != run) {
            writeBytes(run, static_cast<unsigned long>(p - run));
        }
        writeBytes(replacement, std::strlen(replacement));
        run = p + 1;
    }
    if (p != run) {
        writeBytes(run, static_cast<unsigned long>(p - run));
    }
}

void XmlStringWriter::writeBytes(const char* data, unsigned long length) {
    m_string.append(data, length);
}

void XmlFileWriter::writeBytes(const char* data, unsigned long length) {
    if (m_file != nullptr) {
        std::fwrite(data, 1, length, m_file);
    }
}

}  // namespace zor::webapi
