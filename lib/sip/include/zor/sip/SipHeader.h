#pragma once

// The header model: every header line of a SIP message part is an object of a
// class derived from SipHeader. A received line is read by SipHeader::Match,
// which looks the name up in the registry (SipHeaderSamples) and fills a clone
// of the registered prototype; names nobody registered become a
// SipExtensionHeader that keeps the name and the value text as read.
//
// The numeric value of SipHeader::Type fixes the order in which the headers of
// a normalised message are printed (stable sort by type), so the values below
// are part of the wire behaviour, not just identifiers.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class SipPrinter;
namespace zor::sip {
class LineScanner;
}

class SipHeader {
public:
    enum Type {
        HDR_TO = 0,
        HDR_FROM = 1,
        HDR_CONTACT = 2,
        HDR_CALL_ID = 3,
        HDR_CSEQ = 4,
        HDR_MS_CONVERSATION_ID = 5,
        HDR_MS_FOCUS_URI = 6,
        HDR_ACCEPT = 7,
        HDR_RECORD_ROUTE = 15,
        HDR_REQUIRE = 16,
        HDR_SUPPORTED = 17,
        HDR_TIMESTAMP = 18,
        HDR_USER_AGENT = 19,
        HDR_EVENT = 20,
        HDR_VIA = 21,
        HDR_AUTHORIZATION = 23,
        HDR_CONTENT_ID = 24,
        HDR_GEOLOCATION = 25,
        HDR_MAX_FORWARDS = 27,
        HDR_PRIORITY = 28,
        HDR_PROXY_AUTHORIZATION = 29,
        HDR_PROXY_REQUIRE = 30,
        HDR_MS_KEEP_ALIVE = 31,
        HDR_REFER_SUB = 32,
        HDR_REFER_TO = 33,
        HDR_ROUTE = 35,
        HDR_SUBSCRIPTION_STATE = 36,
        HDR_SUBJECT = 37,
        HDR_AUTHENTICATION_INFO = 38,
        HDR_PROXY_AUTHENTICATION_INFO = 39,
        HDR_ZELVANE_ERROR_CODE = 40,
        HDR_MIN_EXPIRES = 41,
        HDR_MS_CLIENT_DIAGNOSTICS = 42,
        HDR_MS_DIAGNOSTICS = 43,
        HDR_MS_DIAGNOSTICS_PUBLIC = 44,
        HDR_PROXY_AUTHENTICATE = 45,
        HDR_SERVER = 47,
        HDR_UNSUPPORTED = 48,
        HDR_WARNING = 49,
        HDR_WWW_AUTHENTICATE = 50,
        HDR_ALLOW = 51,
        HDR_CONTENT_DISPOSITION = 52,
        HDR_CONTENT_LENGTH = 55,
        HDR_CONTENT_TYPE = 56,
        HDR_EXPIRES = 57,
        HDR_P_ASSERTED_IDENTITY = 58,
        HDR_P_PREFERRED_IDENTITY = 59,
        // Its own value, so it is never mistaken for a second extension header
        // and prints just before them.
        HDR_ZELVANE_REMOTE_STATE = 60,
        HDR_EXTENSION = 61,
        HDR_STT_LANGUAGE = 62,
        HDR_ZELVANE_DISCONNECTION_REASON = 63,
        HDR_ZELVANE_USER_ACTION_REQUIRED = 64,
    };

    using HeaderVector = std::vector<std::shared_ptr<SipHeader>>;

    SipHeader() = default;
    SipHeader(const SipHeader&) = default;
    SipHeader& operator=(const SipHeader&) = default;
    virtual ~SipHeader();

    virtual Type GetType() const = 0;
    // The long name; a constant string (the read name for extension headers).
    virtual const char* GetName() const = 0;
    // The compact name, or null where the kind has none.
    virtual const char* GetCompactName() const = 0;
    // True where the header may occur more than once in one message part.
    virtual bool IsMultiple() const = 0;
    // A new header of the same class with an equal value; the caller owns it.
    virtual SipHeader* Clone() const = 0;
    // The same, shared; kinds make it with the control block in one
    // allocation.
    virtual std::shared_ptr<SipHeader> CloneShared() const {
        return std::shared_ptr<SipHeader>(Clone());
    }
    virtual void ResetContents() = 0;
    virtual void ScanContents(zor::sip::LineScanner& scanner) = 0;
    virtual void PrintContents(SipPrinter& printer) const = 0;

    // Reads one header line (name, colon, value). Throws SipParsingException
    // (kind 6 without a leading token, kind 5 without the colon, or the kind of
    // the value reader). Text left on the line is the caller's to refuse.
    static std::shared_ptr<SipHeader> Match(zor::sip::LineScanner& scanner);

    // Writes the name, ": " and the value; no line end.
    void Print(SipPrinter& printer, bool compact) const;
    // The printed header (4096 bytes reserved), for logs and tests.
    std::string ToString(bool compact = false) const;
    // The printed value alone.
    std::string ContentsToString() const;

    static const SipHeader* Find(Type type, const HeaderVector& headers);
    static SipHeader* Find(Type type, HeaderVector& headers);
    static HeaderVector FindAll(Type type, const HeaderVector& headers);
    static unsigned CountAll(Type type, const HeaderVector& headers);

    // Trace masking. The values of credentials headers (Authorization,
    // Proxy-Authorization) and every gssapi-data parameter are secrets that
    // must not reach a log. IsMaskedInTrace tells by header name (long or
    // compact, any letter case); MaskForTrace returns one unfolded header line
    // ("Name: value") with those values, and the password of every URI's
    // userinfo ("sip:user:password@host", "https://user:password@host"),
    // replaced by MASK.
    static constexpr const char* MASK = "*****";
    static constexpr const char* MASKED_PARAM = "gssapi-data";
    static bool IsMaskedInTrace(std::string_view name);
    static std::string MaskForTrace(std::string_view line);
    // A whole message, a body, or a part of either, fit for a log: header
    // lines through MaskForTrace, the key parameters of "a=crypto" (after
    // the suite) and the value of "a=ice-pwd" replaced by MASK, and on every
    // other line the userinfo passwords of URIs; a body whose headers name
    // the type "application/csta+xml" becomes "[N bytes]". Line ends are
    // kept as they are.
    static std::string MaskMessageForTrace(std::string_view text);
};

// Base of the headers whose value is a comma-separated list of items.
class SipMultipleHeader : public SipHeader {
public:
    bool IsMultiple() const override { return true; }
    // Items separated by commas; "x , y" is accepted when LWS skipping is on.
    void ScanContents(zor::sip::LineScanner& scanner) override;
    // Items separated by ", ".
    void PrintContents(SipPrinter& printer) const override;

    // True where normalisation splits a list into one header per item.
    virtual bool IsSplittable() const = 0;
    virtual unsigned GetItemCount() const = 0;
    // A new header of the same class that holds only item i; the caller owns it.
    virtual SipMultipleHeader* CloneItem(unsigned i) const = 0;
    virtual void ScanItem(zor::sip::LineScanner& scanner) = 0;
    virtual void PrintItem(SipPrinter& printer, unsigned i) const = 0;
};

// Any header line whose name is not registered: the name exactly as read and
// the value text, printed back unchanged and never split.
class SipExtensionHeader : public SipHeader {
public:
    SipExtensionHeader() = default;
    SipExtensionHeader(const std::string& name, const std::string& value)
        : m_sName(name), m_sValue(value) {}

    Type GetType() const override { return HDR_EXTENSION; }
    const char* GetName() const override { return m_sName.c_str(); }
    const char* GetCompactName() const override { return m_sName.c_str(); }
    bool IsMultiple() const override { return true; }
    SipHeader* Clone() const override { return new SipExtensionHeader(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipExtensionHeader>(*this);
    }
    void ResetContents() override { m_sValue.clear(); }
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    std::string m_sName;
    std::string m_sValue;
};

// The registry of header prototypes by long and by compact name (letter case
// ignored). Filled once at library load; callers only ever get clones.
class SipHeaderSamples {
public:
    struct NameLess {
        bool operator()(const char* a, const char* b) const;
    };
    using SampleMap = std::map<const char*, std::shared_ptr<SipHeader>, NameLess>;

    // The prototype for a long or compact name, or null.
    static const SipHeader* FindSample(const char* name);
    static const SipHeader* FindSample(std::string_view name);
    // Takes ownership of the prototype; the first prototype of a name wins.
    static void AddSample(SipHeader* prototype);

    const SipHeader* DoFindSample(std::string_view name) const;
    void DoAddSample(SipHeader* prototype);

    static SipHeaderSamples* m_pHeaderSamples;

private:
    static SipHeaderSamples& Instance();

    // Names in lower case, long and compact in one open-addressed table: the
    // lookup behind every received header line, one probe sequence per name.
    // Same entries as the maps (first prototype of a name wins; a long name
    // before a compact one).
    struct NameSlot {
        std::string name;
        std::uint32_t hash = 0;
        const SipHeader* byLong = nullptr;
        const SipHeader* byCompact = nullptr;
    };
    // The slot of a lowered name: its own, or the free one where it goes.
    std::size_t SlotOf(std::string_view lower, std::uint32_t hash) const;
    void Index(const std::string& name, const SipHeader* sample, bool compact);

    SampleMap m_LongNames;
    SampleMap m_CompactNames;
    std::vector<NameSlot> m_Slots;
    std::size_t m_nNames = 0;
    std::size_t m_nLongestName = 0;
};
