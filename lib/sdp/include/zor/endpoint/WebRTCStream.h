#pragma once

// What the WebRTC stream kinds share: DTLS-SRTP over UDP/TLS/RTP/SAVPF, our
// certificate fingerprint instead of SDES keys, the DTLS setup role kept by
// the stream, and the peer's fingerprint taken from its description.

#include <cstdint>
#include <utility>

#include "zor/endpoint/Stream.h"
#include "zor/sip/SdpTransportAttributes.h"

namespace zor::log {
class Category;
}

namespace endpoint {

// Payload priority-order bit of the WebRTC kinds.
inline constexpr std::uint32_t PRIORITY_ORDER_WEBRTC = 0x2;

// Appends a=fingerprint with our hash function and fingerprint when the
// stream holds a local DTLS fingerprint; never a=crypto.
void create_webrtc_enc_attr(Stream& stream, zor::sip::SdpMediaChannel* description,
                            Session& session, bool isOffer);
// Checks the transport, the encryption policy and the fingerprints and keeps
// the peer's fingerprint; a changed fingerprint drops the remote SRTP
// profile. Returns a Stream::ResultCode; `flag` is not used.
int process_webrtc_enc_attr(Stream& stream, zor::log::Category& category,
                            const zor::sip::SdpSession& remote,
                            const zor::sip::SdpMediaChannel& description, bool flag);
// Our DTLS role from the peer's a=setup (the description's, else the
// session's); 4 without one.
int process_webrtc_setup_attr(Stream& stream, const zor::sip::SdpSession& remote,
                              const zor::sip::SdpMediaChannel& description, bool remoteIsOffer);

// The WebRTC behaviour on top of an audio, video or presentation stream.
template <class Parent>
class WebRTCStream : public Parent {
public:
    template <class... Args>
    explicit WebRTCStream(Args&&... args) : Parent(std::forward<Args>(args)...) {}

    bool GetLocalHoldDirectionPolicy() const override { return true; }

    // Offers actpass when `flag` is set, active otherwise.
    void onApplyLocalHold(bool sessionInRemoteHold, bool flag) override {
        Parent::onApplyLocalHold(sessionInRemoteHold, flag);
        this->SetSetupRole(flag ? zor::sip::SdpSetup::ACTPASS : zor::sip::SdpSetup::ACTIVE);
    }
    void onApplyLocalResume() override {
        Parent::onApplyLocalResume();
        this->SetSetupRole(zor::sip::SdpSetup::ACTPASS);
    }
    void on_create_offer() override {
        Parent::on_create_offer();
        this->SetSetupRole(zor::sip::SdpSetup::ACTPASS);
    }
    std::uint32_t GetPayloadPriorityOrder() const override {
        return Parent::GetPayloadPriorityOrder() | PRIORITY_ORDER_WEBRTC;
    }
    int on_process_setup_connection_attr(const zor::sip::SdpSession& remote,
                                         const zor::sip::SdpMediaChannel& description,
                                         Session& /*session*/, bool remoteIsOffer) override {
        return process_webrtc_setup_attr(*this, remote, description, remoteIsOffer);
    }
    void on_create_encryption_attr(zor::sip::SdpMediaChannel* description, Session& session,
                                   bool isOffer) override {
        create_webrtc_enc_attr(*this, description, session, isOffer);
    }
    int on_process_encryption_attr(const zor::sip::SdpSession& remote,
                                   const zor::sip::SdpMediaChannel& description,
                                   Session& /*session*/, bool /*remoteIsOffer*/) override {
        return process_webrtc_enc_attr(*this, this->GetCategory(), remote, description, false);
    }
};

}  // namespace endpoint
