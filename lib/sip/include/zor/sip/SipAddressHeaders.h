#pragma once

// Headers whose values are SIP addresses: From, To, Contact, Route,
// Record-Route, P-Asserted-Identity, P-Preferred-Identity, Refer-To and Via.
// List items are held by shared pointer: a clone or an item clone shares the
// item objects with the header it came from.

#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SipAddress.h"
#include "zor/sip/SipHeader.h"
#include "zor/sip/SipVia.h"

// From and To: one address with its tag.
class SipHdr_TaggedAddress : public SipHeader {
public:
    bool IsMultiple() const override { return false; }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    SipTaggedAddress m_Address;
};

class SipHdrTo : public SipHdr_TaggedAddress {
public:
    Type GetType() const override { return HDR_TO; }
    const char* GetName() const override { return "To"; }
    const char* GetCompactName() const override { return "t"; }
    SipHeader* Clone() const override { return new SipHdrTo(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrTo>(*this);
    }
};

class SipHdrFrom : public SipHdr_TaggedAddress {
public:
    Type GetType() const override { return HDR_FROM; }
    const char* GetName() const override { return "From"; }
    const char* GetCompactName() const override { return "f"; }
    SipHeader* Clone() const override { return new SipHdrFrom(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrFrom>(*this);
    }
};

// Contact: "*" or a list of contacts.
class SipHdrContact : public SipMultipleHeader {
public:
    Type GetType() const override { return HDR_CONTACT; }
    const char* GetName() const override { return "Contact"; }
    const char* GetCompactName() const override { return "m"; }
    SipHeader* Clone() const override { return new SipHdrContact(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrContact>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    bool IsSplittable() const override { return true; }
    // The star counts as one item, so it is never split.
    unsigned GetItemCount() const override;
    SipMultipleHeader* CloneItem(unsigned i) const override;
    void ScanItem(zor::sip::LineScanner& scanner) override;
    void PrintItem(SipPrinter& printer, unsigned i) const override;

    bool m_bStar = false;
    std::vector<std::shared_ptr<SipContact>> m_Contacts;
};

// Route, Record-Route, P-Asserted-Identity, P-Preferred-Identity.
class SipHdr_AddressList : public SipMultipleHeader {
public:
    void ResetContents() override { m_Addresses.clear(); }
    bool IsSplittable() const override { return true; }
    unsigned GetItemCount() const override { return static_cast<unsigned>(m_Addresses.size()); }
    SipMultipleHeader* CloneItem(unsigned i) const override;
    void ScanItem(zor::sip::LineScanner& scanner) override;
    void PrintItem(SipPrinter& printer, unsigned i) const override;

    std::vector<std::shared_ptr<SipAddress>> m_Addresses;

protected:
    // The first URI of the given scheme (exact bytes) among the addresses of
    // every header of the type, in vector then list order; empty when none.
    static std::string FindIdentity(Type type, const HeaderVector& headers,
                                    const std::string& scheme);
};

class SipHdrRoute : public SipHdr_AddressList {
public:
    Type GetType() const override { return HDR_ROUTE; }
    const char* GetName() const override { return "Route"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrRoute(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrRoute>(*this);
    }
};

class SipHdrRecordRoute : public SipHdr_AddressList {
public:
    Type GetType() const override { return HDR_RECORD_ROUTE; }
    const char* GetName() const override { return "Record-Route"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrRecordRoute(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrRecordRoute>(*this);
    }
};

class SipHdrPAssertedIdentity : public SipHdr_AddressList {
public:
    Type GetType() const override { return HDR_P_ASSERTED_IDENTITY; }
    const char* GetName() const override { return "P-Asserted-Identity"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrPAssertedIdentity(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrPAssertedIdentity>(*this);
    }

    static std::string FindIdentityString(const HeaderVector& headers, const std::string& scheme) {
        return FindIdentity(HDR_P_ASSERTED_IDENTITY, headers, scheme);
    }
};

class SipHdrPPreferredIdentity : public SipHdr_AddressList {
public:
    Type GetType() const override { return HDR_P_PREFERRED_IDENTITY; }
    const char* GetName() const override { return "P-Preferred-Identity"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrPPreferredIdentity(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrPPreferredIdentity>(*this);
    }

    static std::string FindIdentityString(const HeaderVector& headers, const std::string& scheme) {
        return FindIdentity(HDR_P_PREFERRED_IDENTITY, headers, scheme);
    }
};

class SipHdrReferTo : public SipHeader {
public:
    Type GetType() const override { return HDR_REFER_TO; }
    const char* GetName() const override { return "Refer-To"; }
    const char* GetCompactName() const override { return "r"; }
    bool IsMultiple() const override { return false; }
    SipHeader* Clone() const override { return new SipHdrReferTo(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrReferTo>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    SipAddress m_Address;
};

class SipHdrVia : public SipMultipleHeader {
public:
    Type GetType() const override { return HDR_VIA; }
    const char* GetName() const override { return "Via"; }
    const char* GetCompactName() const override { return "v"; }
    SipHeader* Clone() const override { return new SipHdrVia(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrVia>(*this);
    }
    void ResetContents() override { m_Vias.clear(); }

    bool IsSplittable() const override { return true; }
    unsigned GetItemCount() const override { return static_cast<unsigned>(m_Vias.size()); }
    SipMultipleHeader* CloneItem(unsigned i) const override;
    void ScanItem(zor::sip::LineScanner& scanner) override;
    void PrintItem(SipPrinter& printer, unsigned i) const override;

    std::vector<std::shared_ptr<SipVia>> m_Vias;
};
