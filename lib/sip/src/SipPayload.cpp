/*
 * Renders payload text on demand and builds SDP payloads through a replaceable factory. GetData on
 * a changing payload runs update, which calls the subclass's Print and caches the result until
 * m_bChanged is set again. MakeSdpPayload falls back to a plain text payload while no factory is
 * installed.
 */
#include "zor/sip/SipPayload.h"

#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipPrinter.h"

SipPayload::~SipPayload() = default;

const std::string& SipPayload::GetData() const {
    return m_sData;
}

const std::string& SipChangingPayload::GetData() const {
    update();
    return m_sData;
}

void SipChangingPayload::update() const {
    if (!m_bChanged) {
        return;
    }
    SipStringPrinter printer;
    printer.Reserve(4096);
    Print(printer);
    m_sData = printer.TakeText();
    // Cleared last, so a Print that throws leaves the flag set and the next GetData renders again.
    m_bChanged = false;
}

SipEmptyPayload::SipEmptyPayload() = default;

const SipEmptyPayload SipEmptyPayload::g_EmptyPayload;

namespace zor::sip {
namespace {
SdpPayloadFactory g_sdpFactory = nullptr;
}

void SetSdpPayloadFactory(SdpPayloadFactory factory) {
    g_sdpFactory = factory;
}

SdpPayloadFactory GetSdpPayloadFactory() {
    return g_sdpFactory;
}

SipChangingPayload* MakeSdpPayload(std::string text, SipMediaType::SubType subType) {
    if (g_sdpFactory != nullptr) {
        return g_sdpFactory(std::move(text));
    }
    return new SdpTextPayload(std::move(text), subType);
}

SdpTextPayload::SdpTextPayload(std::string text, SipMediaType::SubType subType)
    : SdpSessionPayload(SipMediaType(SipMediaType::TYPE_APPLICATION, subType)),
      m_sText(std::move(text)) {
    m_bChanged = true;
}

void SdpTextPayload::Print(SipPrinter& printer) const {
    printer << m_sText;
}

}  // namespace zor::sip
