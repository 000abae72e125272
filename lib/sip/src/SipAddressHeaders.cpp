#include "zor/sip/SipAddressHeaders.h"

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipURL.h"

// --- From, To ---

void SipHdr_TaggedAddress::ResetContents() {
    m_Address = SipTaggedAddress();
}

void SipHdr_TaggedAddress::ScanContents(zor::sip::LineScanner& scanner) {
    m_Address.Scan(scanner);
}

// An address without a URI (a header never filled) prints nothing.
void SipHdr_TaggedAddress::PrintContents(SipPrinter& printer) const {
    if (m_Address.GetURL() != nullptr) {
        m_Address.Print(printer);
    }
}

// --- Contact ---

void SipHdrContact::ResetContents() {
    m_bStar = false;
    m_Contacts.clear();
}

void SipHdrContact::ScanContents(zor::sip::LineScanner& scanner) {
    if (scanner.match("\\*")) {
        m_bStar = true;
        return;
    }
    m_bStar = false;
    SipMultipleHeader::ScanContents(scanner);
}

void SipHdrContact::PrintContents(SipPrinter& printer) const {
    if (m_bStar) {
        printer << "*";
        return;
    }
    SipMultipleHeader::PrintContents(printer);
}

unsigned SipHdrContact::GetItemCount() const {
    return m_bStar ? 1u : static_cast<unsigned>(m_Contacts.size());
}

SipMultipleHeader* SipHdrContact::CloneItem(unsigned i) const {
    auto* item = new SipHdrContact;
    if (m_bStar) {
        item->m_bStar = true;
    } else if (i < m_Contacts.size()) {
        item->m_Contacts.push_back(m_Contacts[i]);
    }
    return item;
}

void SipHdrContact::ScanItem(zor::sip::LineScanner& scanner) {
    auto contact = std::make_shared<SipContact>();
    contact->Scan(scanner);
    m_Contacts.push_back(std::move(contact));
    scanner.matchComment();
}

void SipHdrContact::PrintItem(SipPrinter& printer, unsigned i) const {
    if (m_bStar) {
        printer << "*";
    } else if (i < m_Contacts.size()) {
        if (m_Contacts[i]->GetURL() != nullptr) {
            m_Contacts[i]->Print(printer);
        }
    }
}

// --- address lists ---

SipMultipleHeader* SipHdr_AddressList::CloneItem(unsigned i) const {
    auto* item = static_cast<SipHdr_AddressList*>(Clone());
    item->m_Addresses.clear();
    if (i < m_Addresses.size()) {
        item->m_Addresses.push_back(m_Addresses[i]);
    }
    return item;
}

void SipHdr_AddressList::ScanItem(zor::sip::LineScanner& scanner) {
    auto address = std::make_shared<SipAddress>();
    address->Scan(scanner);
    m_Addresses.push_back(std::move(address));
}

void SipHdr_AddressList::PrintItem(SipPrinter& printer, unsigned i) const {
    if (i < m_Addresses.size() && m_Addresses[i]->GetURL() != nullptr) {
        m_Addresses[i]->Print(printer);
    }
}

std::string SipHdr_AddressList::FindIdentity(Type type, const HeaderVector& headers,
                                             const std::string& scheme) {
    for (const auto& h : headers) {
        if (!h || h->GetType() != type) {
            continue;
        }
        for (const auto& address : static_cast<const SipHdr_AddressList&>(*h).m_Addresses) {
            const SipURLBase* url = address ? address->GetURL() : nullptr;
            if (url != nullptr && scheme == url->GetScheme()) {
                return url->ToString();
            }
        }
    }
    return std::string();
}

// --- Refer-To ---

void SipHdrReferTo::ResetContents() {
    m_Address = SipAddress();
}

void SipHdrReferTo::ScanContents(zor::sip::LineScanner& scanner) {
    m_Address.Scan(scanner);
}

void SipHdrReferTo::PrintContents(SipPrinter& printer) const {
    if (m_Address.GetURL() != nullptr) {
        m_Address.Print(printer);
    }
}

// --- Via ---

SipMultipleHeader* SipHdrVia::CloneItem(unsigned i) const {
    auto* item = new SipHdrVia;
    if (i < m_Vias.size()) {
        item->m_Vias.push_back(m_Vias[i]);
    }
    return item;
}

void SipHdrVia::ScanItem(zor::sip::LineScanner& scanner) {
    auto via = std::make_shared<SipVia>();
    via->Scan(scanner);
    m_Vias.push_back(std::move(via));
    scanner.matchComment();
}

void SipHdrVia::PrintItem(SipPrinter& printer, unsigned i) const {
    if (i < m_Vias.size()) {
        m_Vias[i]->Print(printer);
    }
}
