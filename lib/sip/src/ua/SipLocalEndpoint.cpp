#include "zor/sip/SipLocalEndpoint.h"

#include <stdexcept>

#include "ua/UaMessageUtil.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipUtils.h"
#include "zor/sip/UaCore.h"

namespace zor::sip {

SipLocalEndpoint::SipLocalEndpoint(const SipAddress& identity, const SipContact& localContact)
    : tag(UaCore::Get().GenerateTag()),
      cseq(UaCore::Get().GenerateCSeq()),
      identities{identity},
      contact(localContact) {}

SipLocalEndpoint::SipLocalEndpoint(const SipContact& localContact, const std::string& localTag)
    : tag(localTag), cseq(UaCore::Get().GenerateCSeq()), contact(localContact) {}

void SipLocalEndpoint::MakeNewTag() {
    tag = UaCore::Get().GenerateTag();
}

void SipLocalEndpoint::SetContact(const SipContact& newContact) {
    contact = newContact;
}

void SipLocalEndpoint::RemoveAllIdentities() {
    identities.clear();
}

void SipLocalEndpoint::AddIdentity(const SipAddress& address) {
    identities.push_back(address);
}

void SipLocalEndpoint::Init(const std::shared_ptr<SipRequest>& request) {
    identities.clear();
    if (const SipHdrTo* to = ua::GetTo(*request)) {
        identities.emplace_back(static_cast<const SipAddress&>(to->m_Address));
    }
}

bool SipLocalEndpoint::matchURL(const std::shared_ptr<SipRequest>& request,
                                bool alsoIdentities) const {
    const SipURLBase* uri = request->GetRequestURI();
    if (uri == nullptr) {
        return false;
    }
    if (contact.GetURL() != nullptr && *uri == *contact.GetURL()) {
        return true;
    }
    if (alsoIdentities) {
        for (const SipAddress& identity : identities) {
            if (identity.GetURL() != nullptr && *uri == *identity.GetURL()) {
                return true;
            }
        }
    }
    return false;
}

namespace {

bool IsOneOf(const SipAddress& address, const std::vector<SipAddress>& list) {
    for (const SipAddress& entry : list) {
        if (address == entry) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool SipLocalEndpoint::matchTo(const std::shared_ptr<SipRequest>& request, bool allowEmptyTag,
                               bool tagOnly) const {
    const SipHdrTo* to = ua::GetTo(*request);
    if (to == nullptr) {
        return false;
    }
    const SipAddress& toAddress = to->m_Address;
    if (!identities.empty() && SipUtils::EqualIgnoreCase(to->m_Address.GetTag(), tag) &&
        (tagOnly || IsOneOf(toAddress, identities))) {
        return true;
    }
    if (allowEmptyTag && to->m_Address.GetTag().empty()) {
        return tagOnly || toAddress == static_cast<const SipAddress&>(contact);
    }
    return false;
}

bool SipLocalEndpoint::matchFrom(const std::shared_ptr<SipResponse>& response, bool tagOnly) const {
    const SipHdrFrom* from = ua::GetFrom(*response);
    if (from == nullptr || identities.empty()) {
        return false;
    }
    return SipUtils::EqualIgnoreCase(from->m_Address.GetTag(), tag) &&
           (tagOnly || IsOneOf(from->m_Address, identities));
}

void SipLocalEndpoint::AppendHeaders(SipRequest& request, const SipMethod& method,
                                     SipCSeq requestCSeq) {
    if (!requestCSeq.m_bPresent) {
        requestCSeq = cseq;
        ++cseq.m_nNumber;
    }
    auto from = std::make_shared<SipHdrFrom>();
    from->m_Address = SipTaggedAddress(identities.at(0));
    from->m_Address.SetTag(tag);
    request.m_Headers.push_back(from);

    auto cseqHeader = std::make_shared<SipHdrCSeq>();
    cseqHeader->m_CSeq = requestCSeq;
    cseqHeader->m_Method = method;
    request.m_Headers.push_back(cseqHeader);

    if (gruu || contact.GetURL() != nullptr) {
        auto contactHeader = std::make_shared<SipHdrContact>();
        contactHeader->m_Contacts.push_back(std::make_shared<SipContact>(GetAdvertisedContact()));
        request.m_Headers.push_back(contactHeader);
    }
}

void SipLocalEndpoint::UpdateContact(const std::shared_ptr<SipRequest>& request) const {
    if (!request || (!gruu && contact.GetURL() == nullptr)) {
        return;
    }
    request->RemoveAllHeaders(SipHeader::HDR_CONTACT);
    auto contactHeader = std::make_shared<SipHdrContact>();
    contactHeader->m_Contacts.push_back(std::make_shared<SipContact>(GetAdvertisedContact()));
    request->m_Headers.push_back(contactHeader);
}

}  // namespace zor::sip
