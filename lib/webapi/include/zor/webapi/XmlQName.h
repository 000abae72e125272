#pragma once

#include <memory>
#include <string>

#include "zor/webapi/XmlNamespace.h"

namespace zor::webapi {

// A qualified name: a namespace binding (null for a name in no namespace) and
// a local name. The binding's prefix is the one the name is written with.
// Names are not changed once made; a document shares one object among all
// elements and attributes of that name.
class XmlQName {
public:
    XmlQName(const std::shared_ptr<XmlNamespace>& ns, const std::string& localName)
        : m_namespace(ns), m_localName(localName) {}
    virtual ~XmlQName() = default;
    XmlQName(const XmlQName&) = default;
    XmlQName& operator=(const XmlQName&) = default;

    // Same namespace URI (a null binding counts as the empty URI only when
    // this name has none) and same local name; prefixes never count.
    bool operator==(const XmlQName& other) const;

    // The namespace URI, empty for a name without binding.
    const std::string& uri() const;
    // The prefix the name is written with, empty for none.
    const std::string& prefix() const;

    // Debug output on standard output: "prefix:local" or "local".
    void dump() const;

    std::shared_ptr<XmlNamespace> m_namespace;
    std::string m_localName;
};

}  // namespace zor::webapi
