#pragma once

// The SDP body of an offer or answer as the SIP layer sees it. The SDP model
// (zor::sip::SdpSession in the sdp component) stands above SIP and derives
// from this class; the dialog layer only carries sessions between the
// messages and the endpoint, so all it needs is the type.

#include <memory>

#include "zor/sip/SipPayload.h"

namespace zor::sip {

class SdpSessionPayload : public SipChangingPayload {
public:
    ~SdpSessionPayload() override = default;

    // The session a body carries; empty when the body is absent or not SDP.
    static std::shared_ptr<SdpSessionPayload> FromPayload(
        const std::shared_ptr<SipPayload>& payload) {
        return std::dynamic_pointer_cast<SdpSessionPayload>(payload);
    }

protected:
    SdpSessionPayload() = default;
    explicit SdpSessionPayload(const SipMediaType& mediaType) : SipChangingPayload(mediaType) {}
    SdpSessionPayload(const SdpSessionPayload&) = default;
};

}  // namespace zor::sip
