/*
 * Collects from a SIP message the values that go into the text of an NTLM signature.
 * ReadSummaryFields looks up the headers one after another and leaves the default in place for a
 * header that is absent, so a sparse message still gives a complete set of fields. The identity
 * URIs need a search through address lists, which IdentityUri does by scheme.
 */
#include "auth/MessageSummary.h"

#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipUtils.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip::auth {
namespace {

std::string UriOf(const SipAddress& address) {
    const SipURLBase* url = address.GetURL();
    return url != nullptr ? url->ToString() : std::string();
}

// The first URI of the identity header with the scheme asked for.
std::string IdentityUri(const SipMessage& message, SipHeader::Type type, bool tel) {
    for (const auto& header : message.m_Headers) {
        if (header->GetType() != type) {
            continue;
        }
        // The cast rests on the type check above, so callers may pass only header types that are
        // stored as address lists.
        const auto* list = static_cast<const SipHdr_AddressList*>(header.get());
        for (const auto& address : list->m_Addresses) {
            const SipURLBase* url = address ? address->GetURL() : nullptr;
            if (url == nullptr) {
                continue;
            }
            const std::string scheme = url->GetScheme();
            const bool isTel = SipUtils::EqualIgnoreCase(scheme, "tel");
            const bool isSip = SipUtils::EqualIgnoreCase(scheme, "sip") ||
                               SipUtils::EqualIgnoreCase(scheme, "sips");
            // Other schemes are passed over and the search goes on, also into further headers of
            // the type. For a sip URI followed by a tel URI, tel = true returns the second.
            if ((tel && isTel) || (!tel && isSip)) {
                return url->ToString();
            }
        }
    }
    return {};
}

}  // namespace

SummaryFields ReadSummaryFields(const SipMessage& message) {
    SummaryFields f;
    const auto& headers = message.m_Headers;
    if (const auto* h =
            static_cast<const SipHdrCallID*>(SipHeader::Find(SipHeader::HDR_CALL_ID, headers))) {
        f.callId = h->m_CallID.GetText();
    }
    if (const auto* h = CSeqOf(headers)) {
        f.cseqNumber = h->m_CSeq.m_nNumber;
        f.cseqMethod = h->m_Method.GetToken();
    }
    if (const auto* h = static_cast<const SipHdr_TaggedAddress*>(
            SipHeader::Find(SipHeader::HDR_FROM, headers))) {
        f.fromUri = UriOf(h->m_Address);
        f.fromTag = h->m_Address.GetTag();
    }
    if (const auto* h =
            static_cast<const SipHdr_TaggedAddress*>(SipHeader::Find(SipHeader::HDR_TO, headers))) {
        f.toUri = UriOf(h->m_Address);
        f.toTag = h->m_Address.GetTag();
    }
    f.sipIdentity = IdentityUri(message, SipHeader::HDR_P_ASSERTED_IDENTITY, false);
    // The fallback is decided separately for sip and tel: an asserted sip URI and a preferred tel
    // URI can end up in one summary.
    if (f.sipIdentity.empty()) {
        f.sipIdentity = IdentityUri(message, SipHeader::HDR_P_PREFERRED_IDENTITY, false);
    }
    f.telIdentity = IdentityUri(message, SipHeader::HDR_P_ASSERTED_IDENTITY, true);
    if (f.telIdentity.empty()) {
        f.telIdentity = IdentityUri(message, SipHeader::HDR_P_PREFERRED_IDENTITY, true);
    }
    if (const auto* h =
            static_cast<const SipHdrExpires*>(SipHeader::Find(SipHeader::HDR_EXPIRES, headers))) {
        // The flag keeps "Expires: 0" apart from a missing header, since expires is 0 in both
        // cases.
        f.hasExpires = true;
        f.expires = h->m_Expires.m_nSeconds;
    }
    // The message's dynamic type tells a response from a request; a request keeps statusCode 0 and
    // isResponse false.
    if (const auto* response = dynamic_cast<const SipResponse*>(&message)) {
        f.isResponse = true;
        f.statusCode = static_cast<int>(response->GetStatus().GetCode());
    }
    return f;
}

}  // namespace zor::sip::auth
