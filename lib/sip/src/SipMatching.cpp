// Whether a received message belongs to a transaction (RFC 3261 17.1.3,
// 17.2.3, 9.2).

#include "zor/log/LogInterface.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipUtils.h"
#include "zor/sip/SipVia.h"

namespace {

using Headers = SipHeader::HeaderVector;

const SipTaggedAddress& TaggedOf(const Headers& headers, SipHeader::Type type) {
    return static_cast<const SipHdr_TaggedAddress*>(SipHeader::Find(type, headers))->m_Address;
}

bool SameTagged(const SipTaggedAddress& a, const SipTaggedAddress& b) {
    return a == b && SipUtils::EqualIgnoreCase(a.GetTag(), b.GetTag());
}

bool SameParty(const Headers& a, const Headers& b, SipHeader::Type type) {
    return SameTagged(TaggedOf(a, type), TaggedOf(b, type));
}

const std::string& CallIdOf(const Headers& headers) {
    return static_cast<const SipHdrCallID*>(SipHeader::Find(SipHeader::HDR_CALL_ID, headers))
        ->m_CallID.GetText();
}

bool SameCSeqNumber(const SipHdrCSeq& a, const SipHdrCSeq& b) {
    return a.m_CSeq.m_bPresent && b.m_CSeq.m_bPresent && a.m_CSeq.m_nNumber == b.m_CSeq.m_nNumber;
}

bool SameUri(const SipURLBase* a, const SipURLBase* b) {
    return a != nullptr && b != nullptr && *a == *b;
}

}  // namespace

bool SipRequest::Matches(const SipRequest& request) const {
    return m_Method.GetMethod() == request.m_Method.GetMethod() &&
           SameUri(GetRequestURI(), request.GetRequestURI()) && IsIsomorphic(request);
}

bool SipRequest::CancelMatches(const SipRequest& request) const {
    if (m_Method.GetMethod() != SipMethod::CANCEL ||
        !SameUri(GetRequestURI(), request.GetRequestURI()) ||
        !SameParty(m_Headers, request.m_Headers, SipHeader::HDR_FROM) ||
        !SameParty(m_Headers, request.m_Headers, SipHeader::HDR_TO) ||
        CallIdOf(m_Headers) != CallIdOf(request.m_Headers) ||
        !SameCSeqNumber(*CSeqOf(m_Headers), *CSeqOf(request.m_Headers))) {
        return false;
    }
    const SipVia* via = GetTopmostVia();
    const SipVia* other = request.GetTopmostVia();
    return via != nullptr && other != nullptr && via->Match(*other, true);
}

bool SipRequest::AckMatches(const SipRequest& invite, const SipResponse& response,
                            bool insideTransaction) const {
    if (insideTransaction && !SameUri(GetRequestURI(), invite.GetRequestURI())) {
        // An ACK may also be sent to the Contact the response gave.
        const auto* contact = static_cast<const SipHdrContact*>(
            SipHeader::Find(SipHeader::HDR_CONTACT, response.m_Headers));
        if (contact == nullptr) {
            return false;
        }
        bool found = false;
        for (const auto& entry : contact->m_Contacts) {
            if (SameUri(GetRequestURI(), entry->GetURL())) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    if (m_Method.GetMethod() != SipMethod::ACK ||
        invite.m_Method.GetMethod() != SipMethod::INVITE ||
        !SameParty(m_Headers, invite.m_Headers, SipHeader::HDR_FROM) ||
        CallIdOf(m_Headers) != CallIdOf(invite.m_Headers) ||
        !SameCSeqNumber(*CSeqOf(m_Headers), *CSeqOf(invite.m_Headers))) {
        return false;
    }
    if (insideTransaction) {
        const SipVia* via = GetTopmostVia();
        const SipVia* other = invite.GetTopmostVia();
        if (via == nullptr || other == nullptr || !via->Match(*other, false)) {
            return false;
        }
    }
    if (response.GetStatus().GetClass() == 1) {
        return false;
    }
    // The ACK carries the To tag the response gave.
    return SameParty(m_Headers, response.m_Headers, SipHeader::HDR_TO);
}

bool SipResponse::Matches(const SipRequest& request) const {
    const auto* callId =
        static_cast<const SipHdrCallID*>(SipHeader::Find(SipHeader::HDR_CALL_ID, m_Headers));
    const auto* requestCallId = static_cast<const SipHdrCallID*>(
        SipHeader::Find(SipHeader::HDR_CALL_ID, request.m_Headers));
    const auto* cseq = CSeqOf(m_Headers);
    const auto* requestCseq = CSeqOf(request.m_Headers);
    if (callId == nullptr || requestCallId == nullptr || cseq == nullptr ||
        requestCseq == nullptr) {
        LogDebug("sip.message", "%s: invalid params", "Matches");
        return false;
    }
    if (callId->m_CallID.GetText() != requestCallId->m_CallID.GetText()) {
        return false;
    }
    if (!SameCSeqNumber(*cseq, *requestCseq) ||
        cseq->m_Method.GetMethod() != requestCseq->m_Method.GetMethod()) {
        return false;
    }
    const SipVia* via = GetTopmostVia();
    const SipVia* requestVia = request.GetTopmostVia();
    if (via != nullptr && requestVia != nullptr && !via->GetBranch().empty() &&
        !requestVia->GetBranch().empty()) {
        return SipUtils::EqualIgnoreCase(via->GetBranch(), requestVia->GetBranch());
    }
    const auto* from =
        static_cast<const SipHdr_TaggedAddress*>(SipHeader::Find(SipHeader::HDR_FROM, m_Headers));
    const auto* requestFrom = static_cast<const SipHdr_TaggedAddress*>(
        SipHeader::Find(SipHeader::HDR_FROM, request.m_Headers));
    const auto* to =
        static_cast<const SipHdr_TaggedAddress*>(SipHeader::Find(SipHeader::HDR_TO, m_Headers));
    const auto* requestTo = static_cast<const SipHdr_TaggedAddress*>(
        SipHeader::Find(SipHeader::HDR_TO, request.m_Headers));
    if (from == nullptr || requestFrom == nullptr || to == nullptr || requestTo == nullptr) {
        return false;
    }
    if (!SipUtils::EqualIgnoreCase(from->m_Address.GetTag(), requestFrom->m_Address.GetTag())) {
        return false;
    }
    if (!requestTo->m_Address.GetTag().empty()) {
        return SipUtils::EqualIgnoreCase(to->m_Address.GetTag(), requestTo->m_Address.GetTag());
    }
    const SipURLBase* uri = to->m_Address.GetURL();
    const SipURLBase* requestUri = requestTo->m_Address.GetURL();
    if (uri == nullptr || requestUri == nullptr) {
        return uri == requestUri;
    }
    if (uri->IsSipURL() && requestUri->IsSipURL()) {
        std::unique_ptr<SipURL> a(static_cast<SipURL*>(uri->Clone()));
        std::unique_ptr<SipURL> b(static_cast<SipURL*>(requestUri->Clone()));
        a->Normalize(SipURL::CONTEXT_TO);
        b->Normalize(SipURL::CONTEXT_TO);
        return *a == *b;
    }
    return *uri == *requestUri;
}
