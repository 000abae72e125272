#pragma once

#include <string>

#include "zor/webapi/xmlbeansxx/StoreString.h"

namespace xmlbeansxx {

// A namespace name and a local name. Generated classes keep one constant per
// element and attribute name, made at load time with store(); an attribute
// in no namespace has an empty namespace name.
class QName {
public:
    QName() = default;
    QName(const StoreString& namespaceName, const StoreString& localName)
        : m_namespace(namespaceName), m_localName(localName) {}

    // Both texts interned; the third text (a prefix hint that nothing in the
    // runtime reads) stored as it is.
    static QName store(const char* namespaceName, const char* localName);
    static QName store(const std::string& namespaceName, const std::string& localName);
    static QName store(const std::string& namespaceName, const std::string& localName,
                       const std::string& third);

    const StoreString& getNamespace() const noexcept { return m_namespace; }
    const StoreString& getLocalName() const noexcept { return m_localName; }
    std::string getNamespaceURI() const { return m_namespace.toString(); }
    std::string getLocalPart() const { return m_localName.toString(); }
    const std::string& getThird() const noexcept { return m_third; }

    // "{namespace}local", or "local" for no namespace.
    std::string toString() const;

    bool operator==(const QName& other) const noexcept {
        return m_localName == other.m_localName && m_namespace == other.m_namespace;
    }
    bool operator!=(const QName& other) const noexcept { return !(*this == other); }

private:
    StoreString m_namespace;
    StoreString m_localName;
    std::string m_third;
};

}  // namespace xmlbeansxx
