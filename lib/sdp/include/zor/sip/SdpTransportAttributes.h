#pragma once

// The general attribute kinds (properties, name/value pairs), the ICE
// credentials and the transport attributes: rtcp, rtcp-mux, rtcp-rsize,
// crypto (RFC 4568), fingerprint (RFC 4572), setup and connection (RFC 4145).

#include <memory>
#include <string>
#include <utility>

#include "zor/encryption/HashFuncTag.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/SdpAttribute.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/TLSProfile.h"

namespace zor::sip {

namespace attr {
inline constexpr char ICE_UFRAG[] = "ice-ufrag";
inline constexpr char ICE_PASS[] = "ice-pwd";
}  // namespace attr

// A line no other kind takes: its whole value.
class SdpProperty : public SdpAttributeImpl<SdpAttribute::PROPERTY> {
public:
    explicit SdpProperty(std::string text) : m_sText(std::move(text)) {}
    const std::string& GetText() const { return m_sText; }
    void Print(SipPrinter& printer) const override;

private:
    std::string m_sText;
};

// Any other name:value line.
class SdpStringValue : public SdpAttributeImpl<SdpAttribute::STRING_VALUE> {
public:
    SdpStringValue(std::string name, std::string value)
        : m_sName(std::move(name)), m_sValue(std::move(value)) {}
    const std::string& GetName() const { return m_sName; }
    const std::string& GetValue() const { return m_sValue; }
    void Print(SipPrinter& printer) const override;

private:
    std::string m_sName;
    std::string m_sValue;
};

// One string held under a fixed attribute name.
template <class Derived, const char* Name, SdpAttribute::Type T>
class SdpStringValueAttribute : public SdpAttributeImpl<T> {
public:
    explicit SdpStringValueAttribute(std::string value) : m_sValue(std::move(value)) {}
    static constexpr const char* kName = Name;
    const std::string& GetValue() const { return m_sValue; }
    void SetValue(std::string value) { m_sValue = std::move(value); }
    void Print(SipPrinter& printer) const override {
        printer << "a=" << Name << ":" << m_sValue << SipPrinter::EndOfLine();
    }

protected:
    std::string m_sValue;
};

class SdpIceUserFragment
    : public SdpStringValueAttribute<SdpIceUserFragment, attr::ICE_UFRAG, SdpAttribute::ICE_UFRAG> {
public:
    using SdpStringValueAttribute::SdpStringValueAttribute;
    static SdpIceUserFragment* Scan(SdpScanner& scanner);
};

class SdpIcePassword
    : public SdpStringValueAttribute<SdpIcePassword, attr::ICE_PASS, SdpAttribute::ICE_PWD> {
public:
    using SdpStringValueAttribute::SdpStringValueAttribute;
    ~SdpIcePassword() override;
    static SdpIcePassword* Scan(SdpScanner& scanner);
};

// a=rtcp (RFC 3605): the RTCP port and, when given, its address.
class SdpRtcpPort : public SdpAttributeImpl<SdpAttribute::RTCP_PORT> {
public:
    explicit SdpRtcpPort(const zor::net::inet_address& address) : m_Address(address) {}
    // Rejects (consumed, null) a port of 0 or above 65535 and an address
    // text that is no address.
    static SdpRtcpPort* Scan(SdpScanner& scanner);
    const zor::net::inet_address& GetAddress() const { return m_Address; }
    std::uint16_t GetPort() const { return m_Address.port(); }
    void Print(SipPrinter& printer) const override;

private:
    zor::net::inet_address m_Address;
};

class SdpRtcpMultiplexing : public SdpAttributeImpl<SdpAttribute::RTCP_MUX> {
public:
    static SdpRtcpMultiplexing* Scan(SdpScanner& scanner);
    void Print(SipPrinter& printer) const override;
};

// Written only; a received rtcp-rsize line is a property.
class SdpRtcpRSize : public SdpAttributeImpl<SdpAttribute::RTCP_RSIZE> {
public:
    void Print(SipPrinter& printer) const override;
};

// a=crypto (RFC 4568 section 9.1) with one inline key.
class SdpCryptoAttribute : public SdpAttributeImpl<SdpAttribute::CRYPTO> {
public:
    // Copies every member; the key is shared.
    explicit SdpCryptoAttribute(const SRTPProfile& profile) : m_Profile(profile) {}
    explicit SdpCryptoAttribute(SRTPProfile&& profile) : m_Profile(std::move(profile)) {}
    // Rejects a lifetime outside 2^1 to 2^64 and a KDR above 24.
    static SdpCryptoAttribute* Scan(SdpScanner& scanner);
    const SRTPProfile& GetProfile() const { return m_Profile; }
    SRTPProfile& GetProfile() { return m_Profile; }
    void Print(SipPrinter& printer) const override;

private:
    SRTPProfile m_Profile;
};

// a=fingerprint (RFC 4572): hash function and upper-case hex text.
class SdpFingerprint : public SdpAttributeImpl<SdpAttribute::FINGERPRINT> {
public:
    SdpFingerprint(zor::encryption::HashFuncTag hash, const std::string& fingerprint);
    // Takes the SHA family only: MD2, MD5 and unknown names are rejected.
    static SdpFingerprint* Scan(SdpScanner& scanner);
    const TLSProfile& GetProfile() const { return m_Profile; }
    zor::encryption::HashFuncTag GetHashFunction() const { return m_Profile.hashFunction; }
    const std::string& GetFingerprint() const { return m_Profile.fingerprint; }
    void Print(SipPrinter& printer) const override;

    // Lower-case name of a hash value 1 to 7; "" otherwise.
    static const char* HashName(int hash);

private:
    TLSProfile m_Profile;
};

// a=setup (RFC 4145 section 4).
class SdpSetup : public SdpAttributeImpl<SdpAttribute::SETUP> {
public:
    enum Role : int { ACTIVE = 0, PASSIVE = 1, ACTPASS = 2, HOLDCONN = 3 };
    static const char* const SetupRoles[4];

    explicit SdpSetup(int role) : m_nRole(role) {}
    static SdpSetup* Scan(SdpScanner& scanner);
    int GetRole() const { return m_nRole; }
    void SetRole(int role) { m_nRole = role; }
    // Nothing for a role outside the table.
    void Print(SipPrinter& printer) const override;

private:
    int m_nRole;
};

// a=connection (RFC 4145 section 5).
class SdpConnection : public SdpAttributeImpl<SdpAttribute::CONNECTION> {
public:
    enum Kind : int { NEW = 0, EXISTING = 1 };
    static const char* const ConnectionTypes[2];

    explicit SdpConnection(int kind) : m_nKind(kind) {}
    static SdpConnection* Scan(SdpScanner& scanner);
    int GetConnection() const { return m_nKind; }
    void Print(SipPrinter& printer) const override;

private:
    int m_nKind;
};

}  // namespace zor::sip
