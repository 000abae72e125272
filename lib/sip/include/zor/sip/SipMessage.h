#pragma once

// A message part that can carry a multipart body: its own headers and body,
// the added body parts, the main part, and the boundary of the last print.

#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SipMessagePart.h"
#include "zor/sip/SipValues.h"

class SipContact;
class SipVia;

// Holds the message itself as its own main part without owning it.
struct empty_deleter {
    template <class T>
    void operator()(T*) const noexcept {}
};

namespace zor::sip {
extern const std::string SIP_INSTANCE;                 // "+sip.instance"
extern const std::string GRUU_DRAFT_10_EXTENSION;      // "gruu-10"
extern const std::string GRUU_DRAFT_10_CONTACT_PARAM;  // "gruu"
}  // namespace zor::sip

class SipMessage : public SipMessagePart {
public:
    SipMessage(const SipMessage&) = delete;
    SipMessage& operator=(const SipMessage&) = delete;
    ~SipMessage() override;

    // Start line, headers and body for the wire; replaces the body headers
    // and, for a multipart body, the boundary.
    void Print(SipPrinter& printer, bool compact) override = 0;
    // Call-ID, To, From, CSeq and Via are present.
    virtual bool IsValid() const;
    // Reduces the Request-URI (requests), splits list headers and orders them.
    virtual void Normalize() = 0;

    // A null part changes nothing; a part not yet in the part list is appended.
    void SetMainPart(const std::shared_ptr<SipMessagePart>& part);
    const std::shared_ptr<SipMessagePart>& GetMainPart() const { return m_pMainPart; }
    // Appends an empty part; the caller fills m_Parts.back().
    void AddPart();
    std::vector<std::shared_ptr<SipMessagePart>>& GetParts() { return m_Parts; }
    const std::vector<std::shared_ptr<SipMessagePart>>& GetParts() const { return m_Parts; }

    // The "boundary" parameter of the first Content-Type (name compared
    // exactly); empty when there is none.
    std::string GetMultipartBoundary() const;
    const std::string& GetBoundary() const { return m_sBoundary; }

    void PrintPayload(SipPrinter& printer, bool compact);
    void PreparePayload(std::vector<std::shared_ptr<SipMessagePart>>& out, bool compact);
    void ConstructMsgPartBoundary();
    void PrintMultipartPayload(const std::vector<std::shared_ptr<SipMessagePart>>& parts,
                               SipPrinter& printer, bool compact);
    std::string ToString();

    // First entry of the first Via header; null without Via.
    SipVia* GetTopmostVia();
    const SipVia* GetTopmostVia() const;
    // First entry of the first Contact header; null without one or for "*".
    SipContact* GetBestContact() const;
    // The first Allow header loses that method.
    void RemoveAllowedMethod(SipMethod::Method method);
    // " Foo Bar, 1.0 2.5" for User-Agent Foo/1.0 Bar/2.5; empty without
    // User-Agent.
    std::string GetUserAgent() const;

    // Call-ID, To, From, CSeq and topmost Via (with branch) agree. Both
    // messages must be valid.
    bool IsIsomorphic(const SipMessage& other) const;

protected:
    SipMessage();

    std::vector<std::shared_ptr<SipMessagePart>> m_Parts;
    std::shared_ptr<SipMessagePart> m_pMainPart;
    std::string m_sBoundary;
    std::string m_sClosingDelimiter;
};
