/*
 * Turns XML trees into one-line text for comparison in tests, and runs text through the parser or
 * xmllint. The tree is walked depth first, with each name written together with its own binding,
 * so two trees differing only in prefix or URI give different texts.
 */
#include "XmlTreeText.h"

#include "TestFiles.h"

namespace zor::test {

using namespace zor::webapi;

namespace {

std::string NameText(const std::shared_ptr<XmlQName>& name) {
    if (!name) {
        // Marks a missing name object, so a broken tree can still be printed.
        return "?";
    }
    if (!name->m_namespace) {
        return name->m_localName;
    }
    return "{" + name->m_namespace->m_prefix + "|" + name->m_namespace->m_uri + "}" +
           name->m_localName;
}

}  // namespace

std::string DescribeXml(const XmlNode* node) {
    if (node == nullptr) {
        return "null";
    }
    if (const XmlText* text = node->asText()) {
        return "\"" + text->m_text + "\"";
    }
    // Whatever is not text is taken to be an element here.
    const XmlElement* element = node->asElement();
    std::string out = "<" + NameText(element->m_name);
    for (const auto& attribute : element->m_attributes) {
        out += " @" + NameText(attribute->m_name) + "=\"" + attribute->m_value + "\"";
    }
    for (const auto& ns : element->m_namespaces) {
        out += " ns{" + ns->m_prefix + "|" + ns->m_uri + "}";
    }
    out += ">";
    for (const auto& child : element->m_children) {
        out += DescribeXml(child.get());
    }
    return out + "</>";
}

std::string DescribeXml(const XmlDocument& document) {
    return DescribeXml(document.m_rootElement.get());
}

// The options are set before parsing starts. Error details are returned beside the document, so a
// test can check a failed parse too.
ParsedXml ParseXml(const std::string& text, bool keepUtf8, bool skipWhitespace) {
    XmlParser parser;
    parser.m_keepUtf8 = keepUtf8;
    parser.m_skipWhitespaceText = skipWhitespace;
    parser.startParsing();
    parser.continueParsing(text.data(), text.size());
    parser.stopParsing();
    return {parser.m_document, parser.m_error, parser.m_errorMessage, parser.m_errorLine};
}

std::string XmllintVerdict(const std::string& text) {
    TempDir dir;
    const std::string path = dir.Write("doc.xml", text);
    ToolResult result = RunTool("xmllint --noout " + ShellQuote(path) + " 2>&1");
    return "status " + std::to_string(result.status) + ": " + result.output;
}

}  // namespace zor::test
