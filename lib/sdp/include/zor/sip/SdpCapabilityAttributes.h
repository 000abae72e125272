#pragma once

// The capability negotiation attributes of RFC 5939: csup, creq, tcap, acap,
// pcfg and acfg. The matcher of SdpAttribute does not try them (received
// lines become name/value pairs there); readers call their Scan directly.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SdpAttribute.h"
#include "zor/sip/SdpTransportType.h"

namespace zor::sip {

// An option-tag list under a fixed attribute name.
template <SdpAttribute::Type T>
class SdpOptionTagAttribute : public SdpAttributeImpl<T> {
public:
    const std::vector<std::string>& GetOptionalTags() const { return m_Tags; }
    void AddOptionalTag(const std::string& tag) { m_Tags.push_back(tag); }
    // Nothing when the list is empty.
    void Print(SipPrinter& printer) const override;

protected:
    static bool ScanTags(SdpScanner& scanner, const char* pattern, SdpOptionTagAttribute& into);
    virtual const char* Name() const = 0;

private:
    std::vector<std::string> m_Tags;
};

class SdpCapabilitySupported : public SdpOptionTagAttribute<SdpAttribute::CAPABILITY_SUPPORTED> {
public:
    SdpCapabilitySupported() = default;
    static SdpCapabilitySupported* Scan(SdpScanner& scanner);

protected:
    const char* Name() const override { return "csup"; }
};

class SdpCapabilityRequired : public SdpOptionTagAttribute<SdpAttribute::CAPABILITY_REQUIRED> {
public:
    SdpCapabilityRequired() = default;
    static SdpCapabilityRequired* Scan(SdpScanner& scanner);

protected:
    const char* Name() const override { return "creq"; }
};

class SdpTransportCapability : public SdpAttributeImpl<SdpAttribute::TRANSPORT_CAPABILITY> {
public:
    explicit SdpTransportCapability(int number = 0) : m_nNumber(number) {}
    // A transport outside the table rejects the whole line (consumed, null).
    static SdpTransportCapability* Scan(SdpScanner& scanner);
    int GetNumber() const { return m_nNumber; }
    const std::vector<SdpTransportType>& GetTransports() const { return m_Transports; }
    void AddTransport(SdpTransportType type) { m_Transports.push_back(type); }
    // Nothing when the list is empty.
    void Print(SipPrinter& printer) const override;

private:
    int m_nNumber;
    std::vector<SdpTransportType> m_Transports;
};

class SdpAttributeCapability : public SdpAttributeImpl<SdpAttribute::ATTRIBUTE_CAPABILITY> {
public:
    SdpAttributeCapability(int number, std::unique_ptr<SdpAttribute> attribute)
        : m_nNumber(number), m_Attribute(std::move(attribute)) {}
    // The capability's text is read as a line of its own, so it must carry
    // its own "a=".
    static SdpAttributeCapability* Scan(SdpScanner& scanner);
    int GetNumber() const { return m_nNumber; }
    const SdpAttribute* GetAttribute() const { return m_Attribute.get(); }
    // Nothing without an attribute.
    void Print(SipPrinter& printer) const override;

private:
    int m_nNumber;
    std::unique_ptr<SdpAttribute> m_Attribute;
};

class SdpPotentialConfiguration : public SdpAttributeImpl<SdpAttribute::POTENTIAL_CONFIGURATION> {
public:
    SdpPotentialConfiguration(int number, const std::string& transports,
                              const std::string& attributes)
        : m_nNumber(number), m_sTransports(transports), m_sAttributes(attributes) {}
    static SdpPotentialConfiguration* Scan(SdpScanner& scanner);
    int GetNumber() const { return m_nNumber; }
    // As written after " t=" and " a=".
    const std::string& GetTransports() const { return m_sTransports; }
    const std::string& GetAttributes() const { return m_sAttributes; }
    // Nothing when both lists are empty.
    void Print(SipPrinter& printer) const override;

private:
    int m_nNumber;
    std::string m_sTransports;
    std::string m_sAttributes;
};

class SdpActualConfiguration : public SdpAttributeImpl<SdpAttribute::ACTUAL_CONFIGURATION> {
public:
    SdpActualConfiguration(int number, int transport, const std::string& attributes)
        : m_nNumber(number), m_nTransport(transport), m_sAttributes(attributes) {}
    static SdpActualConfiguration* Scan(SdpScanner& scanner);
    int GetNumber() const { return m_nNumber; }
    // The transport capability number; 0 for none.
    int GetTransport() const { return m_nTransport; }
    const std::string& GetAttributes() const { return m_sAttributes; }
    // Nothing when there is neither transport nor attribute list.
    void Print(SipPrinter& printer) const override;

private:
    int m_nNumber;
    int m_nTransport;
    std::string m_sAttributes;
};

}  // namespace zor::sip
