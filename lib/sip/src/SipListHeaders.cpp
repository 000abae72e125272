#include "zor/sip/SipListHeaders.h"

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipPrinter.h"

namespace {

// RFC 3261 §25.1 makes the lists of Allow, Accept and Supported optional
// ("Supported:" alone says no extension is supported): nothing after the
// colon reads as no items.
void ScanOptionalList(SipMultipleHeader& header, zor::sip::LineScanner& scanner) {
    if (!scanner.AtEnd()) {
        header.SipMultipleHeader::ScanContents(scanner);
    }
}

}  // namespace

// --- Allow ---

const std::vector<SipMethod> SipHdrAllow::SupportedMethods = {
    SipMethod::INVITE, SipMethod::CANCEL,  SipMethod::BYE,     SipMethod::ACK,
    SipMethod::INFO,   SipMethod::MESSAGE, SipMethod::PUBLISH, SipMethod::SUBSCRIBE,
    SipMethod::NOTIFY, SipMethod::REFER,   SipMethod::SERVICE, SipMethod::OPTIONS,
};

SipMultipleHeader* SipHdrAllow::CloneItem(unsigned i) const {
    auto* item = new SipHdrAllow;
    if (i < m_Methods.size()) {
        item->m_Methods.push_back(m_Methods[i]);
    }
    return item;
}

void SipHdrAllow::ScanContents(zor::sip::LineScanner& scanner) {
    ScanOptionalList(*this, scanner);
}

void SipHdrAllow::ScanItem(zor::sip::LineScanner& scanner) {
    SipMethod method;
    method.Scan(scanner, true);
    m_Methods.push_back(std::move(method));
}

void SipHdrAllow::PrintItem(SipPrinter& printer, unsigned i) const {
    if (i < m_Methods.size()) {
        m_Methods[i].Print(printer);
    }
}

SipHdrAllow* SipHdrAllow::GetSupportedMethodsHdr() {
    auto* allow = new SipHdrAllow;
    allow->m_Methods = SupportedMethods;
    return allow;
}

void SipHdrAllow::RemoveMethod(SipMethod::Method method) {
    for (auto it = m_Methods.begin(); it != m_Methods.end(); ++it) {
        if (it->GetMethod() == method) {
            m_Methods.erase(it);
            return;
        }
    }
}

// --- Accept ---

SipMultipleHeader* SipHdrAccept::CloneItem(unsigned i) const {
    auto* item = new SipHdrAccept;
    if (i < m_MediaTypes.size()) {
        item->m_MediaTypes.push_back(m_MediaTypes[i]);
    }
    return item;
}

void SipHdrAccept::ScanContents(zor::sip::LineScanner& scanner) {
    ScanOptionalList(*this, scanner);
}

void SipHdrAccept::ScanItem(zor::sip::LineScanner& scanner) {
    auto type = std::make_shared<SipMediaType>();
    type->Scan(scanner);
    m_MediaTypes.push_back(std::move(type));
}

void SipHdrAccept::PrintItem(SipPrinter& printer, unsigned i) const {
    if (i < m_MediaTypes.size()) {
        m_MediaTypes[i]->Print(printer);
    }
}

// --- option tags ---

SipMultipleHeader* SipHdr_ExtensionList::CloneItem(unsigned i) const {
    auto* item = static_cast<SipHdr_ExtensionList*>(Clone());
    item->m_Extensions.clear();
    if (i < m_Extensions.size()) {
        item->m_Extensions.push_back(m_Extensions[i]);
    }
    return item;
}

void SipHdrSupported::ScanContents(zor::sip::LineScanner& scanner) {
    ScanOptionalList(*this, scanner);
}

void SipHdr_ExtensionList::ScanItem(zor::sip::LineScanner& scanner) {
    auto extension = std::make_shared<SipExtension>();
    extension->Scan(scanner);
    m_Extensions.push_back(std::move(extension));
}

void SipHdr_ExtensionList::PrintItem(SipPrinter& printer, unsigned i) const {
    if (i < m_Extensions.size()) {
        m_Extensions[i]->Print(printer);
    }
}

bool SipHdr_ExtensionList::IsExtensionPresent(const std::string& text) const {
    for (const auto& e : m_Extensions) {
        if (e && e->m_sTag == text) {
            return true;
        }
    }
    return false;
}

void SipHdr_ExtensionList::AddExtension(SipExtension* extension) {
    m_Extensions.emplace_back(extension);
}

// --- products ---

void SipHdr_Products::ScanContents(zor::sip::LineScanner& scanner) {
    // Comments between products are read and dropped; the first element that
    // is neither ends the list.
    for (;;) {
        if (scanner.matchComment()) {
            continue;
        }
        std::shared_ptr<SipProduct> product(SipProduct::Match(scanner));
        if (!product) {
            break;
        }
        m_Products.push_back(std::move(product));
    }
}

void SipHdr_Products::PrintContents(SipPrinter& printer) const {
    bool first = true;
    for (const auto& p : m_Products) {
        if (!first) {
            printer << " ";
        }
        first = false;
        p->Print(printer);
    }
}

namespace {
SipHdrUserAgent::ProductSource g_ProductSource = nullptr;
}

void SipHdrUserAgent::SetProductSource(ProductSource source) {
    g_ProductSource = source;
}

SipHdrUserAgent* SipHdrUserAgent::Me() {
    auto* header = new SipHdrUserAgent;
    if (g_ProductSource != nullptr) {
        header->m_Products = g_ProductSource();
    }
    return header;
}
