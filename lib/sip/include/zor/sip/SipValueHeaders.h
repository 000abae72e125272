/*
 * Models SIP message headers as small classes that pair fixed identity, meaning type code, full
 * name and optional compact name, with a value in public fields. Text enters a header through
 * ScanContents and leaves through PrintContents, while ResetContents puts the value back to its
 * empty state. Code holding only a SipHeader pointer can tell headers apart by GetType and copy
 * them with Clone or CloneShared, which build the concrete class. A new header therefore has to
 * supply its own identity and both copy methods, even when it derives from another concrete
 * header. Three of the headers exist mainly to be printed, so their values come from a constructor
 * or direct assignment.
 */
#pragma once

// Standard headers that hold one value: Call-ID, CSeq, Content-Length,
// Content-Type, Content-Disposition, Content-ID, Max-Forwards, Expires,
// Min-Expires, Event, Subscription-State, Timestamp, Warning, Subject,
// Priority, Geolocation and Refer-Sub. None may occur twice in one message
// part. Content-ID, Priority and Geolocation are written only: a received
// line of their name is an extension header.

#include <cstdint>
#include <string>
#include <vector>

#include "zor/sip/EventPackage.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipContentDisposition.h"
#include "zor/sip/SipHeader.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipValues.h"
#include "zor/sip/SipWarnCode.h"

// The common part of the single-value headers.
class SipHdr_Single : public SipHeader {
public:
    // No class below overrides this, so the single-occurrence rule holds for all of them,
    // including Min-Expires, which gets it through Expires.
    bool IsMultiple() const override { return false; }
};

// With compact name "i", the lines "i: abc" and "Call-ID: abc" denote the same header.
class SipHdrCallID : public SipHdr_Single {
public:
    Type GetType() const override { return HDR_CALL_ID; }
    const char* GetName() const override { return "Call-ID"; }
    const char* GetCompactName() const override { return "i"; }
    // Returns a raw heap object that the caller must delete or hand to an owner. The copy
    // constructor of the concrete class runs, so the whole value is carried over and not just the
    // SipHeader part.
    SipHeader* Clone() const override { return new SipHdrCallID(*this); }
    // Same copy as Clone, but already held by a shared pointer. Use this for shared ownership and
    // never wrap one raw Clone result in two separate shared pointers, since each would delete it.
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrCallID>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    SipCallID m_CallID;
};

// The number alone does not identify a request: the ACK or CANCEL for an INVITE numbered 7 also
// carries 7, with its own method. Matching a response to its request therefore needs both fields.
class SipHdrCSeq : public SipHdr_Single {
public:
    Type GetType() const override { return HDR_CSEQ; }
    const char* GetName() const override { return "CSeq"; }
    // Null means the header has no compact form, so the result must be tested before it is used as
    // a string.
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrCSeq(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrCSeq>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    SipCSeq m_CSeq;
    SipMethod m_Method;
};

// The CSeq header among `headers`; null without one.
const SipHdrCSeq* CSeqOf(const SipHeader::HeaderVector& headers);
// Overload for a list that may be changed: the number or method can be edited through the result,
// which is a plain pointer the caller does not own. Test it for null before use.
SipHdrCSeq* CSeqOf(SipHeader::HeaderVector& headers);

class SipHdrContentLength : public SipHdr_Single {
public:
    Type GetType() const override { return HDR_CONTENT_LENGTH; }
    const char* GetName() const override { return "Content-Length"; }
    const char* GetCompactName() const override { return "l"; }
    SipHeader* Clone() const override { return new SipHdrContentLength(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrContentLength>(*this);
    }
    // Zero is also a valid length, that of an empty body, so the value does not tell a reset
    // header from one that was set to 0.
    void ResetContents() override { m_nLength = 0; }
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    // Counts the bytes of the body, not its characters. On a stream transport such as TCP or TLS
    // the receiver finds the end of the message by it, so it must match the body actually sent: a
    // value too small leaves body bytes to be read as the next message.
    std::uint32_t m_nLength = 0;
};

// Describes the format of the body, so it has to be changed together with the body. Its compact
// name is "c", while Content-Length uses "l".
class SipHdrContentType : public SipHdr_Single {
public:
    Type GetType() const override { return HDR_CONTENT_TYPE; }
    const char* GetName() const override { return "Content-Type"; }
    const char* GetCompactName() const override { return "c"; }
    SipHeader* Clone() const override { return new SipHdrContentType(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrContentType>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    SipMediaType m_MediaType;
};

// Says how the recipient should treat a body, for example as a session description or as something
// to display, whereas Content-Type gives only its format.
class SipHdrContentDisposition : public SipHdr_Single {
public:
    Type GetType() const override { return HDR_CONTENT_DISPOSITION; }
    const char* GetName() const override { return "Content-Disposition"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrContentDisposition(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrContentDisposition>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    SipContentDisposition m_Disposition;
};

// Written only.
class SipHdrContentID : public SipHdr_Single {
public:
    SipHdrContentID() = default;
    // Explicit, so a plain string is never turned into a header by accident.
    explicit SipHdrContentID(const std::string& id) : m_sId(id) {}

    Type GetType() const override { return HDR_CONTENT_ID; }
    const char* GetName() const override { return "Content-ID"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrContentID(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrContentID>(*this);
    }
    void ResetContents() override { m_sId.clear(); }
    // Nothing is read.
    void ScanContents(zor::sip::LineScanner&) override {}
    void PrintContents(SipPrinter& printer) const override;

    // The identifier by which a "cid:" reference elsewhere in the message finds this body part;
    // SipHdrGeolocation builds such a reference.
    std::string m_sId;
};

class SipHdrMaxForwards : public SipHdr_Single {
public:
    Type GetType() const override { return HDR_MAX_FORWARDS; }
    const char* GetName() const override { return "Max-Forwards"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrMaxForwards(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrMaxForwards>(*this);
    }
    void ResetContents() override { m_nMaxForwards = 0; }
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    // Hops the request may still take, lowered by one at each proxy. The starting 0 is a real
    // limit that forbids further forwarding, so a request meant to cross proxies needs a value set
    // here first.
    std::uint32_t m_nMaxForwards = 0;
};

// Base of Min-Expires as well, so a cast to this class also succeeds for a Min-Expires header.
// Check GetType where the two must be told apart.
class SipHdrExpires : public SipHdr_Single {
public:
    Type GetType() const override { return HDR_EXPIRES; }
    const char* GetName() const override { return "Expires"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrExpires(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrExpires>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    SipExpires m_Expires;
};

// Takes the value, its reading, printing and reset, and the null compact name from SipHdrExpires,
// and changes only the identity.
class SipHdrMinExpires : public SipHdrExpires {
public:
    Type GetType() const override { return HDR_MIN_EXPIRES; }
    const char* GetName() const override { return "Min-Expires"; }
    // Both copy methods must be overridden again here: the inherited ones would build a plain
    // SipHdrExpires, and the copy would then report and print itself as Expires.
    SipHeader* Clone() const override { return new SipHdrMinExpires(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrMinExpires>(*this);
    }
};

// The compact name is "o" because "e" already belongs to Content-Encoding.
class SipHdrEvent : public SipHdr_Single {
public:
    Type GetType() const override { return HDR_EVENT; }
    const char* GetName() const override { return "Event"; }
    const char* GetCompactName() const override { return "o"; }
    SipHeader* Clone() const override { return new SipHdrEvent(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrEvent>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    zor::sip::EventPackage m_Event;
};

class SipHdrSubscriptionState : public SipHdr_Single {
public:
    Type GetType() const override { return HDR_SUBSCRIPTION_STATE; }
    const char* GetName() const override { return "Subscription-State"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrSubscriptionState(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrSubscriptionState>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    std::string m_sState;
    // Seconds left in the subscription. No separate flag records whether the parameter was
    // present, and the same goes for the retry delay below.
    std::int32_t m_nExpires = 0;
    std::int32_t m_nRetryAfter = 0;
    std::string m_sReason;
};

// Lets the sender of a request measure the round trip: the response returns its time, and the
// delay is what the responder spent before answering. Sent at 54 and answered at 57 with a delay
// of 1, the trip took 57 - 54 - 1 = 2 seconds.
class SipHdrTimestamp : public SipHdr_Single {
public:
    Type GetType() const override { return HDR_TIMESTAMP; }
    const char* GetName() const override { return "Timestamp"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrTimestamp(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrTimestamp>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    SipTimestamp m_Time;
    SipTimestamp m_Delay;  // empty text: no delay
};

// On the line the agent stands between the two parts of m_WarnCode: in 399 example.com "Busy", the
// code 399 and the text Busy belong to m_WarnCode and example.com to m_Agent.
class SipHdrWarning : public SipHdr_Single {
public:
    Type GetType() const override { return HDR_WARNING; }
    const char* GetName() const override { return "Warning"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrWarning(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrWarning>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    SipWarnCode m_WarnCode;  // code and the warning text
    SipHost m_Agent;
};

class SipHdrSubject : public SipHdr_Single {
public:
    Type GetType() const override { return HDR_SUBJECT; }
    const char* GetName() const override { return "Subject"; }
    const char* GetCompactName() const override { return "s"; }
    SipHeader* Clone() const override { return new SipHdrSubject(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrSubject>(*this);
    }
    void ResetContents() override { m_sSubject.clear(); }
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    std::string m_sSubject;
};

// Written only.
class SipHdrPriority : public SipHdr_Single {
public:
    // Values rise with urgency, so they can be compared as numbers.
    enum Priority { NON_URGENT = 0, NORMAL = 1, URGENT = 2, EMERGENCY = 3 };

    SipHdrPriority() = default;
    explicit SipHdrPriority(Priority priority) : m_nPriority(priority) {}

    Type GetType() const override { return HDR_PRIORITY; }
    const char* GetName() const override { return "Priority"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrPriority(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrPriority>(*this);
    }
    void ResetContents() override { m_nPriority = NON_URGENT; }
    // Used only when a Priority value is read directly.
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    // A default-constructed or reset header says non-urgent, which differs from sending no
    // Priority header, since its absence counts as normal. Pass NORMAL explicitly where that is
    // meant.
    Priority m_nPriority = NON_URGENT;
};

// Written only.
class SipHdrGeolocation : public SipHdr_Single {
public:
    SipHdrGeolocation() = default;
    // Identifier id, location reference "cid:" id.
    explicit SipHdrGeolocation(const std::string& id);

    Type GetType() const override { return HDR_GEOLOCATION; }
    const char* GetName() const override { return "Geolocation"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrGeolocation(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrGeolocation>(*this);
    }
    void ResetContents() override;
    // Nothing is read.
    void ScanContents(zor::sip::LineScanner&) override {}
    void PrintContents(SipPrinter& printer) const override;

    std::string m_sId;
    // For an id of "loc1" the constructor gives "cid:loc1", which points at the body part whose
    // Content-ID is loc1. The fields are separate, so changing m_sId later does not update this
    // one.
    std::string m_sLocation;
};

// Tells whether a REFER should create its implicit subscription.
class SipHdrReferSub : public SipHdr_Single {
public:
    Type GetType() const override { return HDR_REFER_SUB; }
    const char* GetName() const override { return "Refer-Sub"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrReferSub(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrReferSub>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    bool operator==(const SipHdrReferSub& other) const;

    // The starting false is a request for no subscription, unlike leaving the header out, which
    // means true.
    bool m_bFlag = false;
    std::vector<SipGenericParam> m_Params;
};
