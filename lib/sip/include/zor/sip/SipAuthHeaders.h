#pragma once

// Authentication headers (RFC 3261 section 22, RFC 2617, MS-SIPAE): the
// challenges WWW-Authenticate and Proxy-Authenticate, the credentials
// Authorization and Proxy-Authorization, and Authentication-Info and
// Proxy-Authentication-Info. Each keeps its scheme, one field per known
// parameter and the unknown parameters in order; the printers are shaped per
// scheme (Digest, NTLM, TLS-DSK).

#include <cstdint>
#include <string>
#include <vector>

#include "zor/sip/SipHeader.h"
#include "zor/sip/SipValues.h"

// Challenge.
class SipHdrAuthenticate : public SipHeader {
public:
    SipHdrAuthenticate() = default;

    bool IsMultiple() const override { return true; }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    std::string m_sScheme;
    std::string m_sRealm;
    std::string m_sDomain;
    std::string m_sNonce;
    std::string m_sOpaque;
    bool m_bStale = false;
    std::string m_sAlgorithm;
    std::string m_sQop;
    std::string m_sTargetname;
    std::string m_sGssapiData;
    std::int32_t m_nVersion = 0;
    std::vector<SipGenericParam> m_OtherParams;
};

class SipHdrWWWAuthenticate : public SipHdrAuthenticate {
public:
    SipHdrWWWAuthenticate() = default;
    Type GetType() const override { return HDR_WWW_AUTHENTICATE; }
    const char* GetName() const override { return "WWW-Authenticate"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrWWWAuthenticate(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrWWWAuthenticate>(*this);
    }
};

class SipHdrProxyAuthenticate : public SipHdrAuthenticate {
public:
    SipHdrProxyAuthenticate() = default;
    Type GetType() const override { return HDR_PROXY_AUTHENTICATE; }
    const char* GetName() const override { return "Proxy-Authenticate"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrProxyAuthenticate(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrProxyAuthenticate>(*this);
    }
};

// Credentials.
class SipHdrAuthorization : public SipHeader {
public:
    SipHdrAuthorization() = default;

    Type GetType() const override { return HDR_AUTHORIZATION; }
    const char* GetName() const override { return "Authorization"; }
    const char* GetCompactName() const override { return nullptr; }
    bool IsMultiple() const override { return true; }
    SipHeader* Clone() const override { return new SipHdrAuthorization(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrAuthorization>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    std::string m_sScheme;
    std::string m_sUsername;
    std::string m_sRealm;
    std::string m_sNonce;
    std::string m_sUri;
    std::string m_sResponse;
    std::string m_sAlgorithm;
    std::string m_sCnonce;
    std::string m_sOpaque;
    std::string m_sQop;
    std::uint32_t m_nNc = 0;
    std::string m_sTargetname;
    std::string m_sGssapiData;
    std::int32_t m_nVersion = 0;
    std::uint32_t m_nCnum = 0;
    std::string m_sCrand;
    std::vector<SipGenericParam> m_OtherParams;
};

class SipHdrProxyAuthorization : public SipHdrAuthorization {
public:
    SipHdrProxyAuthorization() = default;
    Type GetType() const override { return HDR_PROXY_AUTHORIZATION; }
    const char* GetName() const override { return "Proxy-Authorization"; }
    SipHeader* Clone() const override { return new SipHdrProxyAuthorization(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrProxyAuthorization>(*this);
    }
};

// Authentication information of a response.
class SipHdrAuthenticationInfo : public SipHeader {
public:
    SipHdrAuthenticationInfo() = default;

    Type GetType() const override { return HDR_AUTHENTICATION_INFO; }
    const char* GetName() const override { return "Authentication-Info"; }
    const char* GetCompactName() const override { return nullptr; }
    bool IsMultiple() const override { return false; }
    SipHeader* Clone() const override { return new SipHdrAuthenticationInfo(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrAuthenticationInfo>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    std::string m_sScheme;
    std::string m_sNextnonce;
    std::string m_sQop;
    std::string m_sRspauth;
    std::string m_sCnonce;
    std::uint32_t m_nNc = 0;
    std::uint32_t m_nSnum = 0;
    std::string m_sSrand;
    std::string m_sRealm;
    std::string m_sTargetname;
    std::string m_sOpaque;
    std::vector<SipGenericParam> m_OtherParams;
};

class SipHdrProxyAuthenticationInfo : public SipHdrAuthenticationInfo {
public:
    SipHdrProxyAuthenticationInfo() = default;
    Type GetType() const override { return HDR_PROXY_AUTHENTICATION_INFO; }
    const char* GetName() const override { return "Proxy-Authentication-Info"; }
    SipHeader* Clone() const override { return new SipHdrProxyAuthenticationInfo(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrProxyAuthenticationInfo>(*this);
    }
};
