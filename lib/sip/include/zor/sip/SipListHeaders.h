#pragma once

// Standard headers whose value is a list of simple values: Allow, Accept, the
// option-tag lists (Supported, Require, Unsupported, Proxy-Require) and the
// product lists (User-Agent, Server).

#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SipHeader.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipValues.h"

class SipHdrAllow : public SipMultipleHeader {
public:
    Type GetType() const override { return HDR_ALLOW; }
    const char* GetName() const override { return "Allow"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrAllow(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrAllow>(*this);
    }
    void ResetContents() override { m_Methods.clear(); }

    bool IsSplittable() const override { return false; }
    // An empty value is an empty list.
    void ScanContents(zor::sip::LineScanner& scanner) override;
    unsigned GetItemCount() const override { return static_cast<unsigned>(m_Methods.size()); }
    SipMultipleHeader* CloneItem(unsigned i) const override;
    void ScanItem(zor::sip::LineScanner& scanner) override;
    void PrintItem(SipPrinter& printer, unsigned i) const override;

    // A new Allow header listing SupportedMethods in table order; caller owns it.
    static SipHdrAllow* GetSupportedMethodsHdr();
    // Removes the first item of that method, if any.
    void RemoveMethod(SipMethod::Method method);

    // INVITE, CANCEL, BYE, ACK, INFO, MESSAGE, PUBLISH, SUBSCRIBE, NOTIFY,
    // REFER, SERVICE, OPTIONS.
    static const std::vector<SipMethod> SupportedMethods;

    std::vector<SipMethod> m_Methods;
};

class SipHdrAccept : public SipMultipleHeader {
public:
    Type GetType() const override { return HDR_ACCEPT; }
    const char* GetName() const override { return "Accept"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrAccept(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrAccept>(*this);
    }
    void ResetContents() override { m_MediaTypes.clear(); }

    bool IsSplittable() const override { return true; }
    // An empty value is an empty list.
    void ScanContents(zor::sip::LineScanner& scanner) override;
    unsigned GetItemCount() const override { return static_cast<unsigned>(m_MediaTypes.size()); }
    SipMultipleHeader* CloneItem(unsigned i) const override;
    void ScanItem(zor::sip::LineScanner& scanner) override;
    void PrintItem(SipPrinter& printer, unsigned i) const override;

    std::vector<std::shared_ptr<SipMediaType>> m_MediaTypes;
};

// Option-tag lists.
class SipHdr_ExtensionList : public SipMultipleHeader {
public:
    void ResetContents() override { m_Extensions.clear(); }
    bool IsSplittable() const override { return false; }
    unsigned GetItemCount() const override { return static_cast<unsigned>(m_Extensions.size()); }
    SipMultipleHeader* CloneItem(unsigned i) const override;
    void ScanItem(zor::sip::LineScanner& scanner) override;
    void PrintItem(SipPrinter& printer, unsigned i) const override;

    // True when an item's tag equals the text exactly (letter case counts).
    bool IsExtensionPresent(const std::string& text) const;
    // Appends the extension; the header takes ownership.
    void AddExtension(SipExtension* extension);

    std::vector<std::shared_ptr<SipExtension>> m_Extensions;
};

class SipHdrSupported : public SipHdr_ExtensionList {
public:
    Type GetType() const override { return HDR_SUPPORTED; }
    const char* GetName() const override { return "Supported"; }
    const char* GetCompactName() const override { return "k"; }
    SipHeader* Clone() const override { return new SipHdrSupported(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrSupported>(*this);
    }
    // An empty value is an empty list (Require and Unsupported need a tag).
    void ScanContents(zor::sip::LineScanner& scanner) override;
};

class SipHdrRequire : public SipHdr_ExtensionList {
public:
    Type GetType() const override { return HDR_REQUIRE; }
    const char* GetName() const override { return "Require"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrRequire(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrRequire>(*this);
    }
};

class SipHdrUnsupported : public SipHdr_ExtensionList {
public:
    Type GetType() const override { return HDR_UNSUPPORTED; }
    const char* GetName() const override { return "Unsupported"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrUnsupported(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrUnsupported>(*this);
    }
};

// Written only: a received Proxy-Require line is an extension header.
class SipHdrProxyRequire : public SipHdr_ExtensionList {
public:
    Type GetType() const override { return HDR_PROXY_REQUIRE; }
    const char* GetName() const override { return "Proxy-Require"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrProxyRequire(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrProxyRequire>(*this);
    }
};

// Products separated by spaces; comments are read and dropped. Not a list
// header: never split.
class SipHdr_Products : public SipHeader {
public:
    bool IsMultiple() const override { return false; }
    void ResetContents() override { m_Products.clear(); }
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    std::vector<std::shared_ptr<SipProduct>> m_Products;
};

class SipHdrUserAgent : public SipHdr_Products {
public:
    Type GetType() const override { return HDR_USER_AGENT; }
    const char* GetName() const override { return "User-Agent"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrUserAgent(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrUserAgent>(*this);
    }

    // A new User-Agent header describing the engine (the SIP core's products,
    // then its own name and version); empty while there is no core. The caller
    // owns it.
    static SipHdrUserAgent* Me();

    // The SIP core installs the source of the engine's products when it is
    // created and removes it (null) when it is destroyed.
    using ProductSource = std::vector<std::shared_ptr<SipProduct>> (*)();
    static void SetProductSource(ProductSource source);
};

class SipHdrServer : public SipHdr_Products {
public:
    Type GetType() const override { return HDR_SERVER; }
    const char* GetName() const override { return "Server"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrServer(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrServer>(*this);
    }
};
