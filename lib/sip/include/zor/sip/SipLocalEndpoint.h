#pragma once

// This side of a dialog: its tag, its CSeq counter, the addresses it answers
// to and the contact it advertises. It writes From, CSeq and Contact into the
// requests of the dialog and decides whether a message is addressed to it.

#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SipAddress.h"
#include "zor/sip/SipValues.h"

class SipRequest;
class SipResponse;

namespace zor::sip {

class SipLocalEndpoint {
public:
    // A new tag from the core, the core's first CSeq number, one identity.
    SipLocalEndpoint(const SipAddress& identity, const SipContact& contact);
    // The given tag (may be empty), no identity.
    SipLocalEndpoint(const SipContact& contact, const std::string& tag);
    // Copies every field; the copy shares the GRUU.
    SipLocalEndpoint(const SipLocalEndpoint&) = default;
    SipLocalEndpoint& operator=(const SipLocalEndpoint&) = default;
    ~SipLocalEndpoint() = default;

    void MakeNewTag();
    void SetContact(const SipContact& newContact);
    void RemoveAllIdentities();
    void AddIdentity(const SipAddress& address);
    // The identities become exactly the request's To address.
    void Init(const std::shared_ptr<SipRequest>& request);

    // The request URI equals the contact's URI (or, with alsoIdentities, an
    // identity's URI).
    bool matchURL(const std::shared_ptr<SipRequest>& request, bool alsoIdentities) const;
    bool matchTo(const std::shared_ptr<SipRequest>& request, bool allowEmptyTag,
                 bool tagOnly) const;
    bool matchFrom(const std::shared_ptr<SipResponse>& response, bool tagOnly) const;

    // From (first identity, local tag), CSeq (an unset `requestCSeq` takes
    // the counter, which then advances) and Contact (GRUU, else contact when
    // it has a URI). Throws std::out_of_range without identity.
    void AppendHeaders(SipRequest& request, const SipMethod& method, SipCSeq requestCSeq);
    // Replaces every Contact of a built request by the GRUU or the contact.
    void UpdateContact(const std::shared_ptr<SipRequest>& request) const;

    // The contact written into messages: the GRUU when present.
    const SipContact& GetAdvertisedContact() const { return gruu ? *gruu : contact; }

    std::string tag;
    SipCSeq cseq;
    std::vector<SipAddress> identities;
    SipContact contact;
    std::shared_ptr<const SipContact> gruu;
};

}  // namespace zor::sip
