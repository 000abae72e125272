#pragma once

// Event header value (RFC 6665 8.2.1): package and parameters.

#include <string>
#include <vector>

#include "zor/sip/SipValues.h"

namespace zor::sip {

class EventPackage {
public:
    EventPackage() = default;
    explicit EventPackage(std::string package) : m_sPackage(std::move(package)) {}

    // The package token as written, then ";" parameters; names lowered, "id"
    // kept apart.
    void Scan(LineScanner& scanner);
    void Print(SipPrinter& printer) const;

    const std::string& GetPackage() const { return m_sPackage; }
    const std::string& GetId() const { return m_sId; }

    std::string m_sPackage;
    std::string m_sId;
    std::vector<SipGenericParam> m_Params;
};

}  // namespace zor::sip
