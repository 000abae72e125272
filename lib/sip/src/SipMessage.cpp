#include "zor/sip/SipMessage.h"

#include <cstdio>

#include "zor/base/Random.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"
#include "zor/sip/SipVia.h"

namespace zor::sip {
const std::string SIP_INSTANCE = "+sip.instance";
const std::string GRUU_DRAFT_10_EXTENSION = "gruu-10";
const std::string GRUU_DRAFT_10_CONTACT_PARAM = "gruu";
}  // namespace zor::sip

namespace {

// 16 lower-case hex digits from the strong random source.
std::string RandomHex16() {
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", zor::base::Random::strong_32(),
                  zor::base::Random::strong_32());
    return std::string(text, 16);
}

}  // namespace

SipMessage::SipMessage() : m_pMainPart(this, empty_deleter()) {}

SipMessage::~SipMessage() = default;

bool SipMessage::IsValid() const {
    return SipHeader::Find(SipHeader::HDR_CALL_ID, m_Headers) != nullptr &&
           SipHeader::Find(SipHeader::HDR_TO, m_Headers) != nullptr &&
           SipHeader::Find(SipHeader::HDR_FROM, m_Headers) != nullptr &&
           SipHeader::Find(SipHeader::HDR_CSEQ, m_Headers) != nullptr &&
           SipHeader::Find(SipHeader::HDR_VIA, m_Headers) != nullptr;
}

void SipMessage::SetMainPart(const std::shared_ptr<SipMessagePart>& part) {
    if (!part) {
        return;
    }
    m_pMainPart = part;
    for (const auto& existing : m_Parts) {
        if (existing == part) {
            return;
        }
    }
    m_Parts.push_back(part);
}

void SipMessage::AddPart() {
    m_Parts.push_back(std::make_shared<SipMessagePart>());
}

std::string SipMessage::GetMultipartBoundary() const {
    const auto* type = static_cast<const SipHdrContentType*>(
        SipHeader::Find(SipHeader::HDR_CONTENT_TYPE, m_Headers));
    if (type == nullptr) {
        return {};
    }
    for (const SipGenericParam& param : type->m_MediaType.m_Params) {
        if (param.m_sName == "boundary") {
            switch (param.m_nKind) {
                case SipGenericParam::TOKEN:
                    return param.m_sToken;
                case SipGenericParam::QUOTED:
                    return param.m_sQuoted;
                case SipGenericParam::NO_VALUE:
                    return {};
            }
        }
    }
    return {};
}

void SipMessage::PrintPayload(SipPrinter& printer, bool compact) {
    std::vector<std::shared_ptr<SipMessagePart>> parts;
    PreparePayload(parts, compact);
    if (parts.empty()) {
        SipMessagePart::Print(printer, compact);
        return;
    }
    PrintHeaders(printer, compact);
    PrintMultipartPayload(parts, printer, compact);
}

void SipMessage::PreparePayload(std::vector<std::shared_ptr<SipMessagePart>>& out, bool compact) {
    RemoveAllHeaders(SipHeader::HDR_CONTENT_LENGTH);
    RemoveAllHeaders(SipHeader::HDR_CONTENT_TYPE);
    if (m_Parts.empty()) {
        PreparePartPayload(true);
        return;
    }
    ConstructMsgPartBoundary();

    auto contentType = std::make_shared<SipHdrContentType>();
    contentType->m_MediaType =
        SipMediaType(SipMediaType::TYPE_MULTIPART, SipMediaType::SUBTYPE_MIXED);
    SipGenericParam boundary;
    boundary.m_sName = "boundary";
    boundary.m_nKind = SipGenericParam::QUOTED;
    boundary.m_sQuoted = m_sBoundary;
    contentType->m_MediaType.AddGenericParam(boundary);
    m_Headers.push_back(contentType);

    // The main part contributes its body only.
    std::shared_ptr<SipMessagePart> main(m_pMainPart->Clone());
    main->m_Headers.clear();
    out.push_back(std::move(main));
    out.insert(out.end(), m_Parts.begin(), m_Parts.end());
    for (const auto& part : out) {
        part->PreparePartPayload(false);
    }

    SipStringPrinter body;
    body.Reserve(4096);
    PrintMultipartPayload(out, body, compact);
    auto length = std::make_shared<SipHdrContentLength>();
    length->m_nLength = static_cast<std::uint32_t>(body.GetText().size());
    m_Headers.push_back(std::move(length));
}

void SipMessage::ConstructMsgPartBoundary() {
    m_sBoundary = "----MsgPartBoundary__" + RandomHex16();
    m_sClosingDelimiter = "--" + m_sBoundary + "--";
}

void SipMessage::PrintMultipartPayload(const std::vector<std::shared_ptr<SipMessagePart>>& parts,
                                       SipPrinter& printer, bool compact) {
    for (const auto& part : parts) {
        printer << "--" << m_sBoundary << SipPrinter::EndOfLine();
        part->Print(printer, compact);
        printer << SipPrinter::EndOfLine();
    }
    printer << m_sClosingDelimiter << SipPrinter::EndOfLine();
}

std::string SipMessage::ToString() {
    SipStringPrinter printer;
    printer.Reserve(4096);
    Print(printer, false);
    return printer.TakeText();
}

SipVia* SipMessage::GetTopmostVia() {
    auto* via = static_cast<SipHdrVia*>(SipHeader::Find(SipHeader::HDR_VIA, m_Headers));
    return via != nullptr && !via->m_Vias.empty() ? via->m_Vias.front().get() : nullptr;
}

const SipVia* SipMessage::GetTopmostVia() const {
    const auto* via = static_cast<const SipHdrVia*>(SipHeader::Find(SipHeader::HDR_VIA, m_Headers));
    return via != nullptr && !via->m_Vias.empty() ? via->m_Vias.front().get() : nullptr;
}

SipContact* SipMessage::GetBestContact() const {
    const auto* contact =
        static_cast<const SipHdrContact*>(SipHeader::Find(SipHeader::HDR_CONTACT, m_Headers));
    if (contact == nullptr || contact->m_bStar || contact->m_Contacts.empty()) {
        return nullptr;
    }
    return contact->m_Contacts.front().get();
}

void SipMessage::RemoveAllowedMethod(SipMethod::Method method) {
    if (auto* allow = static_cast<SipHdrAllow*>(SipHeader::Find(SipHeader::HDR_ALLOW, m_Headers))) {
        allow->RemoveMethod(method);
    }
}

std::string SipMessage::GetUserAgent() const {
    const auto* agent =
        static_cast<const SipHdrUserAgent*>(SipHeader::Find(SipHeader::HDR_USER_AGENT, m_Headers));
    if (agent == nullptr) {
        return {};
    }
    std::string names;
    std::string versions;
    for (const auto& product : agent->m_Products) {
        if (!product->m_sProduct.empty()) {
            names += ' ';
            names += product->m_sProduct;
        }
        if (!product->m_sVersion.empty()) {
            versions += ' ';
            versions += product->m_sVersion;
        }
    }
    if (!versions.empty()) {
        names += ',';
        names += versions;
    }
    return names;
}

namespace {

bool TaggedEqual(const SipHeader* a, const SipHeader* b) {
    const auto& x = static_cast<const SipHdr_TaggedAddress*>(a)->m_Address;
    const auto& y = static_cast<const SipHdr_TaggedAddress*>(b)->m_Address;
    return x == y && SipUtils::EqualIgnoreCase(x.GetTag(), y.GetTag());
}

}  // namespace

bool SipMessage::IsIsomorphic(const SipMessage& other) const {
    const auto* callId =
        static_cast<const SipHdrCallID*>(SipHeader::Find(SipHeader::HDR_CALL_ID, m_Headers));
    const auto* otherCallId =
        static_cast<const SipHdrCallID*>(SipHeader::Find(SipHeader::HDR_CALL_ID, other.m_Headers));
    if (callId->m_CallID.GetText() != otherCallId->m_CallID.GetText()) {
        return false;
    }
    if (!TaggedEqual(SipHeader::Find(SipHeader::HDR_TO, m_Headers),
                     SipHeader::Find(SipHeader::HDR_TO, other.m_Headers))) {
        return false;
    }
    if (!TaggedEqual(SipHeader::Find(SipHeader::HDR_FROM, m_Headers),
                     SipHeader::Find(SipHeader::HDR_FROM, other.m_Headers))) {
        return false;
    }
    const auto* cseq = CSeqOf(m_Headers);
    const auto* otherCseq = CSeqOf(other.m_Headers);
    if (!cseq->m_CSeq.m_bPresent || !otherCseq->m_CSeq.m_bPresent ||
        cseq->m_CSeq.m_nNumber != otherCseq->m_CSeq.m_nNumber ||
        cseq->m_Method.GetMethod() != otherCseq->m_Method.GetMethod()) {
        return false;
    }
    const SipVia* via = GetTopmostVia();
    const SipVia* otherVia = other.GetTopmostVia();
    return via != nullptr && otherVia != nullptr && via->Match(*otherVia, true);
}
