#pragma once

#include <memory>
#include <string>

#include "zor/webapi/XmlQName.h"

namespace zor::webapi {

class XmlDocument;
class XmlElement;

// An attribute of an element (not a node of the tree). The value is held
// without any escaping.
class XmlAttribute {
public:
    XmlAttribute(XmlDocument* document, const std::shared_ptr<XmlQName>& name,
                 const std::string& value)
        : m_document(document), m_name(name), m_value(value) {}
    XmlAttribute(const std::shared_ptr<XmlQName>& name, const std::string& value)
        : m_name(name), m_value(value) {}
    virtual ~XmlAttribute() = default;
    XmlAttribute(const XmlAttribute&) = delete;
    XmlAttribute& operator=(const XmlAttribute&) = delete;

    // Records the carrying element and takes its document (a null element
    // only clears the element link).
    void setElement(const XmlElement* element);

    XmlDocument* m_document = nullptr;  // not owned
    XmlElement* m_element = nullptr;    // not owned
    std::shared_ptr<XmlQName> m_name;
    std::string m_value;
};

}  // namespace zor::webapi
