#pragma once

// SIP and SIPS URIs (RFC 3261 19.1) and URIs of other schemes kept as text.

#include <string>
#include <vector>

#include "zor/sip/SipValues.h"

// The polymorphic URI that messages and addresses own.
class SipURLBase {
public:
    virtual ~SipURLBase() = default;

    virtual bool IsSipURL() const = 0;
    virtual const char* GetScheme() const = 0;
    // A new heap copy of the same type; the caller owns it.
    virtual SipURLBase* Clone() const = 0;
    virtual void Print(SipPrinter& printer) const = 0;
    // Equality with a URI of the same scheme (see operator==).
    virtual bool IsEqualTo(const SipURLBase& other) const = 0;

    // Schemes equal without regard to case, then IsEqualTo.
    bool operator==(const SipURLBase& other) const;
    bool operator!=(const SipURLBase& other) const { return !(*this == other); }
    std::string ToString() const;

    // A sip:/sips: URI or, failing that, a URI of any other scheme; null when
    // none starts here. The caller owns the result.
    static SipURLBase* Match(zor::sip::LineScanner& scanner, bool withParams);
    // Match, throwing kind 31.
    static SipURLBase* Scan(zor::sip::LineScanner& scanner, bool withParams);

protected:
    SipURLBase() = default;
    SipURLBase(const SipURLBase&) = default;
    SipURLBase& operator=(const SipURLBase&) = default;
};

class SipURL : public SipURLBase {
public:
    enum Context : int {
        CONTEXT_REQUEST_URI = 0,
        CONTEXT_TO = 1,
        CONTEXT_FROM = 2,
        CONTEXT_CONTACT = 3,
        CONTEXT_ROUTE = 4,
        CONTEXT_EXTERNAL = 5,
    };

    // Counted for a URI without a method parameter: INVITE.
    static const SipMethod g_DefaultMethod;

    SipURL() = default;
    SipURL(const SipURL&) = default;
    SipURL& operator=(const SipURL&) = default;
    ~SipURL() override = default;

    bool IsSipURL() const override { return true; }
    const char* GetScheme() const override { return m_bSecure ? "sips" : "sip"; }
    SipURL* Clone() const override { return new SipURL(*this); }
    void Print(SipPrinter& printer) const override;
    bool IsEqualTo(const SipURLBase& other) const override;

    void reset() { *this = SipURL(); }

    // A sip: or sips: URI at the position, or null with nothing consumed.
    // Without `withParams` the URI parameters stay on the scanner for the
    // caller. A header part is read and dropped. Errors after the scheme
    // throw.
    static SipURL* Match(zor::sip::LineScanner& scanner, bool withParams);
    // Optional user, ":" password and the closing "@"; nothing read when no
    // "@" closes a userinfo.
    static void ScanUserinfo(zor::sip::LineScanner& scanner, std::string& user,
                             std::string& password);
    // One parameter after its ";".
    void ScanParameter(zor::sip::LineScanner& scanner);
    // One header name "=" value, dropped; kind 32 when malformed.
    void ScanHeader(zor::sip::LineScanner& scanner);

    // Reads name "=" value (the name alone for an empty value) as one URI
    // parameter; false for an empty name.
    bool SetArg(const std::string& name, const std::string& value);
    void AddOtherParameter(const SipOtherParam& param);
    void RemoveOtherParameter(const std::string& name);
    bool GetOtherParameter(const std::string& name, std::string& value) const;
    bool IsLooseRouter() const;
    // The sips scheme or the transport parameter TLS.
    bool IsTransportSecure() const;

    // Drops what the context does not allow (password, method, maddr, ttl,
    // transport, secure flag).
    void Normalize(Context context);

    // RFC 3261 19.1.4 as this stack applies it; see the source.
    bool operator==(const SipURL& other) const;
    bool operator!=(const SipURL& other) const { return !(*this == other); }
    using SipURLBase::operator==;
    using SipURLBase::operator!=;

    bool isAnonymous() const;
    bool isNakedIP() const;
    void transformToAnonymous();
    bool IsEmpty() const;

    bool FromString(const std::string& text);
    // On failure the URI is unchanged and `error` holds the description.
    bool FromString(const std::string& text, std::string& error);

    const std::string& GetUser() const { return m_sUser; }
    const std::string& GetPassword() const { return m_sPassword; }
    const SipHost& GetHost() const { return m_Host; }
    const SipPort& GetPort() const { return m_Port; }
    const SipTransportType& GetTransport() const { return m_Transport; }
    bool IsSecure() const { return m_bSecure; }

    std::string m_sUser;
    std::string m_sPassword;
    SipHost m_Host;
    SipPort m_Port;
    SipTransportType m_Transport;
    SipUserType m_UserType;
    SipMethod m_Method;
    int m_nTtl = -1;
    SipHost m_Maddr;
    std::vector<SipOtherParam> m_OtherParams;
    bool m_bSecure = false;
};

// A URI of another scheme (tel:, webrtc:, ...): the scheme as written and the
// unescaped rest.
class SipGenericURL : public SipURLBase {
public:
    SipGenericURL() = default;
    SipGenericURL(std::string scheme, std::string text)
        : m_sScheme(std::move(scheme)), m_sText(std::move(text)) {}
    SipGenericURL(const SipGenericURL&) = default;
    SipGenericURL& operator=(const SipGenericURL&) = default;
    ~SipGenericURL() override = default;

    // scheme ":" and a non-empty run of reserved, unreserved and escaped
    // characters; null with nothing consumed otherwise.
    static SipGenericURL* Match(zor::sip::LineScanner& scanner);

    bool IsSipURL() const override { return false; }
    const char* GetScheme() const override { return m_sScheme.c_str(); }
    SipGenericURL* Clone() const override { return new SipGenericURL(*this); }
    void Print(SipPrinter& printer) const override;
    bool IsEqualTo(const SipURLBase& other) const override;

    const std::string& GetText() const { return m_sText; }

    std::string m_sScheme;
    std::string m_sText;
};
