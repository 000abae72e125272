#pragma once

// The first step of the UC document readers: the document parsed and its
// root element checked by name.

#include <string>

#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlParser.h"

namespace zor::msproto {

// Parses `text` with `parser` (text of white space only skipped, UTF-8
// kept) and gives its root element when its local name is `rootName`.
// Otherwise null, with `result.kind` telling why: NotWellFormed (with the
// parser's line and message), PlainText (no root element) or WrongRoot.
// The element lives as long as `parser`.
template <class Result>
const zor::webapi::XmlElement* ReadRootElement(zor::webapi::XmlParser& parser,
                                               const std::string& text, const char* rootName,
                                               Result& result) {
    parser.m_skipWhitespaceText = true;
    parser.m_keepUtf8 = true;
    parser.startParsing();
    parser.continueParsing(text.data(), text.size());
    parser.stopParsing();
    if (parser.m_error) {
        result.kind = Result::NotWellFormed;
        result.line = parser.m_errorLine;
        result.message = parser.m_errorMessage;
        return nullptr;
    }
    const zor::webapi::XmlElement* root = parser.m_document && parser.m_document->m_rootElement
                                              ? parser.m_document->m_rootElement->asElement()
                                              : nullptr;
    if (root == nullptr) {
        result.kind = Result::PlainText;
        return nullptr;
    }
    if (root->m_name->m_localName != rootName) {
        result.kind = Result::WrongRoot;
        return nullptr;
    }
    return root;
}

}  // namespace zor::msproto
