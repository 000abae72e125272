#pragma once

// name-addr / addr-spec values (RFC 3261 20.10, 25.1): the plain address of
// routing headers, the tagged address of From and To, and the Contact entry.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SipDate.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipValues.h"

// Expires value: delta seconds or a quoted SIP-date.
class SipExpires {
public:
    enum Kind : int { NONE = 0, DELTA_SECONDS = 1, DATE = 2 };

    SipExpires() = default;
    explicit SipExpires(std::uint32_t seconds) : m_nKind(DELTA_SECONDS), m_nSeconds(seconds) {}

    // An integer, or a SIP-date between double quotes (kind 5 without them).
    void Scan(zor::sip::LineScanner& scanner);
    void Print(SipPrinter& printer) const;

    bool IsSet() const { return m_nKind != NONE; }

    Kind m_nKind = NONE;
    std::uint32_t m_nSeconds = 0;
    SipDate m_Date;
};

class SipAddress {
public:
    SipAddress() = default;
    explicit SipAddress(const SipURLBase& url, std::string displayName = {});
    // Copies clone the URI.
    SipAddress(const SipAddress& other);
    SipAddress& operator=(const SipAddress& other);
    SipAddress(SipAddress&&) noexcept = default;
    SipAddress& operator=(SipAddress&&) noexcept = default;
    virtual ~SipAddress() = default;

    // addr-spec (a URI without its parameters) or name-addr (display name,
    // "<" URI ">"), then ";" parameters through ScanParameter. Kind 5 for a
    // missing "<" or ">", kind 31 for a missing URI.
    void Scan(zor::sip::LineScanner& scanner);
    // Display name quoted, then the URI always inside "<" ">"; the URI must
    // be set.
    void Print(SipPrinter& printer) const;
    // "[unset]" without a URI.
    std::string ToString() const;

    // By URI only: display names and parameters do not count.
    bool operator==(const SipAddress& other) const;
    bool operator!=(const SipAddress& other) const { return !(*this == other); }

    // One parameter after its ";".
    virtual void ScanParameter(zor::sip::LineScanner& scanner);
    virtual void PrintParameters(SipPrinter& printer) const;

    // Reads the text as one parameter through ScanParameter.
    void AddGenericParam(const std::string& text);
    // Prints the parameter, empties it, and reads the text back as above.
    void AddGenericParam(SipGenericParam& param);

    const std::string& GetDisplayName() const { return m_sDisplayName; }
    void SetDisplayName(std::string name) { m_sDisplayName = std::move(name); }
    // Null for an empty address.
    const SipURLBase* GetURL() const { return m_pURL.get(); }
    SipURLBase* GetURL() { return m_pURL.get(); }
    // The URI when it is a sip: or sips: URI, else null.
    const SipURL* GetSipURL() const;
    SipURL* GetSipURL();
    void SetURL(const SipURLBase& url) { m_pURL.reset(url.Clone()); }
    // Takes ownership.
    void SetURL(SipURLBase* url) { m_pURL.reset(url); }
    const std::vector<SipGenericParam>& GetParams() const { return m_Params; }

    std::string m_sDisplayName;
    std::unique_ptr<SipURLBase> m_pURL;
    std::vector<SipGenericParam> m_Params;
};

// From and To: an address with its tag.
class SipTaggedAddress : public SipAddress {
public:
    using SipAddress::SipAddress;
    SipTaggedAddress() = default;
    explicit SipTaggedAddress(const SipAddress& address) : SipAddress(address) {}

    // "tag" "=" token; every other name a generic parameter.
    void ScanParameter(zor::sip::LineScanner& scanner) override;
    void PrintParameters(SipPrinter& printer) const override;

    const std::string& GetTag() const { return m_Tag.m_sText; }
    void SetTag(std::string tag) { m_Tag.m_sText = std::move(tag); }

    SipToken m_Tag;
};

// One Contact entry; the "*" form belongs to the Contact header.
class SipContact : public SipAddress {
public:
    using SipAddress::SipAddress;
    SipContact() = default;
    SipContact(const SipContact&) = default;
    SipContact& operator=(const SipContact&) = default;
    explicit SipContact(const SipAddress& address) { *this = address; }
    // Display name, URI and parameters; q, expires and the version start over
    // and the version is read from the first parameter name that carries it.
    SipContact& operator=(const SipAddress& address);

    // "q", "expires", else a generic parameter (also checked for the
    // conference API version).
    void ScanParameter(zor::sip::LineScanner& scanner) override;
    void PrintParameters(SipPrinter& printer) const override;

    // "+com.zelvane.confapi.v" and a number at the position: true with the
    // version set; without the number kind 13.
    bool searchAndUpdateConferenceApiVersion(zor::sip::LineScanner& scanner);

    // Below 0 when absent.
    SipQValue m_Q;
    SipExpires m_Expires;
    std::uint32_t m_nConferenceApiVersion = 0;
};
