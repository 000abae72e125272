#include "zor/webapi/xmlbeansxx/XmlObjectDocument.h"

#include "WriteDocument.h"
#include "zor/log/LogInterface.h"
#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlParser.h"

namespace xmlbeansxx {

void XmlObjectDocument::serialize(std::string& out) const {
    out = detail::WriteDocument(m_node);
}

XmlObject XmlObjectDocument::_setXmlObjectOrGetInnerElement(const XmlObject& other, bool /*copy*/,
                                                            const char* /*className*/) {
    m_node = other.m_node;
    const auto* document = dynamic_cast<const XmlObjectDocument*>(&other);
    if (document != nullptr) {
        m_document = document->m_document;
    } else {
        m_document.reset();
    }
    XmlObject inner;
    inner.m_node = other.m_node;
    return inner;
}

XmlObjectDocument XmlObjectDocument::Factory::newInstance() {
    XmlObjectDocument document;
    document.createContents();
    return document;
}

std::shared_ptr<XmlObject> XmlObjectDocument::Factory::newInstanceXmlObject() {
    return std::make_shared<XmlObjectDocument>();
}

XmlObjectDocument XmlObjectDocument::Factory::parse(const std::string& text) {
    XmlObjectDocument result;
    // One parser per thread: its tokenizer's buffers serve every document.
    thread_local zor::webapi::XmlParser parser;
    parser.m_keepUtf8 = true;
    parser.startParsing();
    // Expat takes a piece's length as a signed 32-bit count.
    const char* data = text.data();
    std::size_t left = text.size();
    do {
        const std::size_t piece = left < 0x40000000u ? left : 0x40000000u;
        parser.continueParsing(data, piece);
        data += piece;
        left -= piece;
    } while (left > 0 && !parser.m_error);
    parser.stopParsing();
    if (parser.m_error) {
        // A partial tree would bind as if the text were complete. The parser
        // is free again before the log line (which may parse on its own).
        parser.m_document.reset();
        const std::string message = parser.m_errorMessage;
        const int line = static_cast<int>(parser.m_errorLine);
        LogWarn("webapi.xml", "%s: failed to parse XML, line %d: %s",
                "XmlObjectDocument::Factory::parse", line, message.c_str());
        result.m_node.reset();
        return result;
    }
    // The document is the caller's alone.
    result.m_document = std::move(parser.m_document);
    result.m_node = result.m_document ? result.m_document->m_rootElement : nullptr;
    return result;
}

}  // namespace xmlbeansxx
