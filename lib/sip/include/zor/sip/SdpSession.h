#pragma once

// The parsed SDP session of an offer or answer. The SDP model stands above
// SIP; the dialog layer only carries sessions between the messages and the
// endpoint, so all it needs is the type.

#include <memory>

#include "zor/sip/SipPayload.h"

namespace zor::sip {

class SdpSession : public SipChangingPayload {
public:
    ~SdpSession() override = default;

    // The session a body carries; empty when the body is absent or not SDP.
    static std::shared_ptr<SdpSession> FromPayload(const std::shared_ptr<SipPayload>& payload) {
        return std::dynamic_pointer_cast<SdpSession>(payload);
    }

protected:
    SdpSession() = default;
    explicit SdpSession(const SipMediaType& mediaType) : SipChangingPayload(mediaType) {}
    SdpSession(const SdpSession&) = default;
};

}  // namespace zor::sip
