#pragma once

#include <memory>
#include <string>

#include "zor/webapi/xmlbeansxx/XmlObject.h"

namespace xmlbeansxx {

// A bound document: the root element as node, plus the parsed document it
// came from (empty for documents built in memory), kept alive as long as the
// object. Generated document classes derive from it and override
// setXmlObject to bind a parsed document.
class XmlObjectDocument : public XmlObject {
public:
    XmlObjectDocument() = default;
    // The argument is not read: generated constructors bind it themselves.
    explicit XmlObjectDocument(const XmlObject& /*unused*/) {}

    void setXmlObject(const XmlObject& /*other*/) override {}
    bool isDocument() const override { return true; }
    // Writes the document, also one without element (a declaration only).
    void serialize(std::string& out) const override;

    // Shares other's node and, when other is a document, its parsed
    // document; returns a plain object over that node.
    XmlObject _setXmlObjectOrGetInnerElement(const XmlObject& other, bool copy,
                                             const char* className);

    const std::shared_ptr<zor::webapi::XmlDocument>& getDocument() const noexcept {
        return m_document;
    }

    struct Factory {
        static XmlObjectDocument newInstance();
        static std::shared_ptr<XmlObject> newInstanceXmlObject();
        // Parses text keeping UTF-8. A text that is not well-formed gives a
        // document without root, and the parser's message and line are
        // logged; nothing is thrown. No class is chosen: the caller's
        // generated Factory::parse binds the result.
        static XmlObjectDocument parse(const std::string& text);
    };

private:
    std::shared_ptr<zor::webapi::XmlDocument> m_document;
};

}  // namespace xmlbeansxx
