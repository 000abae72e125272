#include "zor/sip/SipMessagePart.h"

#include <algorithm>
#include <utility>

#include "zor/sip/InputScanner.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipValueHeaders.h"

namespace {

// The payload a received body of this media type becomes; null for a type the
// part does not take.
SipPayload* MakePayload(const SipMediaType& type, std::string& text) {
    switch (type.GetType()) {
        case SipMediaType::TYPE_APPLICATION:
            switch (type.GetSubType()) {
                case SipMediaType::SUBTYPE_SDP:
                case SipMediaType::SUBTYPE_GW_SDP:
                    return zor::sip::MakeSdpPayload(std::move(text), type.GetSubType());
                case SipMediaType::SUBTYPE_MEDIA_CONTROL_XML:
                    return new SipMediaControlPayload(std::move(text));
                case SipMediaType::SUBTYPE_PRESENTATION_TOKEN_CONTROL_XML:
                    return new SipPresentationTokenControlPayload(std::move(text));
                case SipMediaType::SUBTYPE_ZELVANE_CHAT:
                    return new SipZelvaneChatPayload(std::move(text));
                case SipMediaType::SUBTYPE_PIDF_XML:
                    return new SipPidfPayload(std::move(text));
                case SipMediaType::SUBTYPE_CSTA_XML:
                    return new SipCstaPayload(std::move(text));
                case SipMediaType::SUBTYPE_MSRTC_MEDIA_RELAY_AUTH_XML:
                    return new SipMediaRelayAuthPayload(std::move(text));
                case SipMediaType::SUBTYPE_VND_MICROSOFT_ROAMING_PROVISIONING_V2_XML:
                    return new SipRoamingProvisioningPayload(std::move(text));
                case SipMediaType::SUBTYPE_VND_MICROSOFT_ROAMING_SELF_XML:
                    return new SipRoamingSelfPayload(std::move(text));
                case SipMediaType::SUBTYPE_MS_LOCATION_PROFILE_DEFINITION_XML:
                    return new SipLocationProfilePayload(std::move(text));
                case SipMediaType::SUBTYPE_MS_CONF_INVITE_XML:
                    return new SipConfInvitePayload(std::move(text));
                case SipMediaType::SUBTYPE_CCCP_XML:
                    return new SipCccpPayload(std::move(text));
                case SipMediaType::SUBTYPE_CONFERENCE_INFO_XML:
                    return new SipConferenceInfoPayload(std::move(text));
                case SipMediaType::SUBTYPE_SIMPLE_MESSAGE_SUMMARY:
                    return new SipMessageSummaryPayload(std::move(text));
                default:
                    return nullptr;
            }
        case SipMediaType::TYPE_TEXT:
            return type.GetSubType() == SipMediaType::SUBTYPE_PLAIN
                       ? new SipTextPlainPayload(std::move(text))
                       : nullptr;
        case SipMediaType::TYPE_MESSAGE:
            return type.GetSubType() == SipMediaType::SUBTYPE_SIPFRAG
                       ? new SipSipfragPayload(std::move(text))
                       : nullptr;
        default:
            return nullptr;
    }
}

}  // namespace

SipMessagePart::SipMessagePart() = default;

SipMessagePart::SipMessagePart(const SipMessagePart& other) {
    m_Headers.reserve(other.m_Headers.size());
    for (const auto& header : other.m_Headers) {
        m_Headers.emplace_back(header->Clone());
    }
    if (other.m_pPayload) {
        m_pPayload.reset(other.m_pPayload->Clone());
    }
}

SipMessagePart::~SipMessagePart() = default;

SipMessagePart* SipMessagePart::Clone() const {
    return new SipMessagePart(*this);
}

void SipMessagePart::RemoveAllHeaders(SipHeader::Type type) {
    std::erase_if(m_Headers, [type](const std::shared_ptr<SipHeader>& header) {
        return header->GetType() == type;
    });
}

void SipMessagePart::NormalizeHeaders() {
    for (std::size_t i = 0; i < m_Headers.size(); ++i) {
        SipHeader* header = m_Headers[i].get();
        if (!header->IsMultiple()) {
            continue;
        }
        auto* list = dynamic_cast<SipMultipleHeader*>(header);
        if (list == nullptr || !list->IsSplittable()) {
            continue;
        }
        const unsigned count = list->GetItemCount();
        if (count < 2) {
            continue;
        }
        std::vector<std::shared_ptr<SipHeader>> items;
        items.reserve(count);
        for (unsigned k = 0; k < count; ++k) {
            items.emplace_back(list->CloneItem(k));
        }
        // The list header goes; its items take its place in order. The walk
        // goes on after them: single-item headers are never split again.
        m_Headers.erase(m_Headers.begin() + static_cast<std::ptrdiff_t>(i));
        m_Headers.insert(m_Headers.begin() + static_cast<std::ptrdiff_t>(i), items.begin(),
                         items.end());
        i += count - 1;
    }
    std::stable_sort(m_Headers.begin(), m_Headers.end(),
                     [](const std::shared_ptr<SipHeader>& a, const std::shared_ptr<SipHeader>& b) {
                         return a->GetType() < b->GetType();
                     });
}

void SipMessagePart::ScanHeader(zor::sip::LineScanner& scanner) {
    std::shared_ptr<SipHeader> header = SipHeader::Match(scanner);
    if (!header) {
        return;
    }
    if (scanner.GetRemainingLength() != 0) {
        throw SipParsingException(SipParsingException::MalformedHeaderLine, scanner);
    }
    if (!header->IsMultiple() && SipHeader::Find(header->GetType(), m_Headers) != nullptr) {
        throw SipParsingException(SipParsingException::MultipleHeadersNotAllowed, scanner);
    }
    if (m_Headers.empty()) {
        // Room for a typical header section at once.
        m_Headers.reserve(16);
    }
    m_Headers.push_back(std::move(header));
}

void SipMessagePart::PrintHeaders(SipPrinter& printer, bool compact) const {
    for (const auto& header : m_Headers) {
        header->Print(printer, compact);
        printer << SipPrinter::EndOfLine();
    }
    printer << SipPrinter::EndOfLine();
}

void SipMessagePart::Print(SipPrinter& printer, bool compact) {
    PrintHeaders(printer, compact);
    if (m_pPayload) {
        printer << m_pPayload->GetData();
    }
}

std::string SipMessagePart::ToString() {
    SipStringPrinter printer;
    printer.Reserve(4096);
    Print(printer, false);
    return printer.TakeText();
}

void SipMessagePart::SetPartPayloadData(std::string text, zor::sip::InputScanner* scanner) {
    const auto* contentType = static_cast<const SipHdrContentType*>(
        SipHeader::Find(SipHeader::HDR_CONTENT_TYPE, m_Headers));
    SipPayload* payload =
        contentType != nullptr ? MakePayload(contentType->m_MediaType, text) : nullptr;
    if (payload == nullptr) {
        if (scanner != nullptr) {
            throw SipParsingException(SipParsingException::UnsupportedContentType, *scanner);
        }
        const zor::sip::LineScanner none("");
        throw SipParsingException(SipParsingException::UnsupportedContentType, none);
    }
    m_pPayload.reset(payload);
}

void SipMessagePart::PreparePartPayload(bool withLength) {
    RemoveAllHeaders(SipHeader::HDR_CONTENT_LENGTH);
    RemoveAllHeaders(SipHeader::HDR_CONTENT_TYPE);
    const SipPayload& payload =
        m_pPayload ? *m_pPayload : static_cast<const SipPayload&>(SipEmptyPayload::g_EmptyPayload);
    const std::string& text = payload.GetData();
    if (withLength) {
        auto length = std::make_shared<SipHdrContentLength>();
        length->m_nLength = static_cast<std::uint32_t>(text.size());
        m_Headers.push_back(std::move(length));
    }
    if (!text.empty()) {
        auto type = std::make_shared<SipHdrContentType>();
        type->m_MediaType = payload.GetMediaType();
        m_Headers.push_back(std::move(type));
    }
}
