#pragma once

// The SDP model stands above the SIP text model, so SIP cannot build an SDP
// session itself. The SDP component fills this hook when it loads; until then
// application/sdp and application/gw-sdp bodies are kept as text.

#include <string>

#include "zor/sip/SdpSessionPayload.h"
#include "zor/sip/SipPayload.h"

namespace zor::sip {

// Parses one SDP text (moved in) and returns a new payload that the caller
// owns; throws SipParsingException on text it cannot read.
using SdpPayloadFactory = SipChangingPayload* (*)(std::string text);

// Installs the factory; null puts the text stand-in back. Call it while the
// process is still single-threaded (library load).
void SetSdpPayloadFactory(SdpPayloadFactory factory);
SdpPayloadFactory GetSdpPayloadFactory();

// Builds the payload of an SDP body: through the installed factory, or as an
// SdpTextPayload of the given subtype (sdp or gw-sdp) when none is installed.
SipChangingPayload* MakeSdpPayload(std::string text, SipMediaType::SubType subType);

// The stand-in for an SDP session: the body text unchanged, printed back as is.
// It is a session to the dialog layer, which never reads inside one.
class SdpTextPayload : public SdpSessionPayload {
public:
    SdpTextPayload(std::string text, SipMediaType::SubType subType);

    SipPayload* Clone() const override { return new SdpTextPayload(*this); }
    void Print(SipPrinter& printer) const override;

private:
    SdpTextPayload(const SdpTextPayload&) = default;

    std::string m_sText;
};

}  // namespace zor::sip
