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
    zor::webapi::XmlParser parser;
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
        // A partial tree would bind as if the text were complete.
        LogWarn("webapi.xml", "%s: failed to parse XML, line %d: %s",
                "XmlObjectDocument::Factory::parse", static_cast<int>(parser.m_errorLine),
                parser.m_errorMessage.c_str());
        result.m_node.reset();
        return result;
    }
    result.m_document = parser.m_document;
    result.m_node = parser.m_document ? parser.m_document->m_rootElement : nullptr;
    return result;
}

}  // namespace xmlbeansxx
