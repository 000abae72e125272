#pragma once

#include <string>

namespace zor::webapi {

// One namespace binding: the prefix a name is written with and the namespace
// URI it stands for. An empty prefix is a default-namespace binding; an empty
// URI means "no namespace". Two bindings are the same when both strings are.
class XmlNamespace {
public:
    XmlNamespace(const std::string& prefix, const std::string& uri)
        : m_prefix(prefix), m_uri(uri) {}
    virtual ~XmlNamespace() = default;
    XmlNamespace(const XmlNamespace&) = default;
    XmlNamespace& operator=(const XmlNamespace&) = default;

    bool operator==(const XmlNamespace& other) const {
        return m_prefix == other.m_prefix && m_uri == other.m_uri;
    }

    std::string m_prefix;
    std::string m_uri;

    // Empty prefix and URI.
    static const XmlNamespace m_nullNamespace;
    // The prefix xml and the URI Namespaces in XML 1.0 binds to it; never
    // declared in a document.
    static const XmlNamespace m_xmlNamespace;
};

// Bindings of the system's own vocabularies and of the standards it writes.
// Built before ordinary static objects of other translation units, so those
// may copy them during their own construction.
extern const XmlNamespace ZELVANE_NS;       // web API of 2008, default prefix
extern const XmlNamespace ZELVANE_NS_2006;  // web API of 2006, default prefix
extern const XmlNamespace MEDIAENGINE_NS;   // engine reports, default prefix
extern const XmlNamespace XLINK_NS;         // XLink 1.0, prefix xlink
extern const XmlNamespace SOAP_NS;          // SOAP 1.1 envelope, prefix soap

}  // namespace zor::webapi
