#pragma once

// The application-sharing presentation stream: a remote-desktop (RDP) session
// carried over TCP in an m=applicationsharing description with the
// x-applicationsharing attributes. RTCP shares the RTP connection; the
// direction follows the sharing role (sharer sends, viewer receives).

#include <cstdint>
#include <memory>

#include "zor/endpoint/PresentationVideoStream.h"

namespace endpoint {

class RdpPresentationVideoStream : public PresentationVideoStream {
public:
    // Unbounded encoder and decoder, transport "TCP/RTP/AVP", media name
    // "applicationsharing", rtcp-mux in use, no RTCP feedback.
    RdpPresentationVideoStream(const std::shared_ptr<CodecSettings>& codecSettings,
                               std::shared_ptr<StreamTransportChannels> channels,
                               std::uint32_t mediaIdentifier);

    // Application sharing (m=applicationsharing).
    int GetMediaType() const override;
    // One x-data payload each way when the codec "RDP" is offered.
    void make_payload_list() override;
    // As video, then no feedback whatever the mode.
    void sip_compatibility_mode(KDSIPCompatibilityMode mode) override;
    bool IsRtcpOnRtpChannel() const override { return true; }

    // Per address of every interface in use: an active TCP candidate on a
    // random port and a passive one on the RTP port, per component (only
    // the RTP one under rtcp-mux).
    void QueryIceHostCandidates(zor::fwt::IceCandidateQueryHandler& handler) override;

    // In an offer without a=rtcp yet: a=rtcp with the m= port itself.
    void on_create_rtcp_attr(zor::sip::SdpMediaChannel* description, Session& session,
                             bool isOffer) override;
    // Active/passive setup with a new/existing connection makes us the active
    // end of an existing connection; anything else is refused.
    int on_process_setup_connection_attr(const zor::sip::SdpSession& remote,
                                         const zor::sip::SdpMediaChannel& description,
                                         Session& session, bool remoteIsOffer) override;
    // a=mid and the sharing role instead of a direction attribute.
    void on_create_direction_attr(zor::sip::SdpMediaChannel* description, Session& session,
                                  bool isOffer) override;
    int on_process_direction_attr(const zor::sip::SdpSession& remote,
                                  const zor::sip::SdpMediaChannel& description, Session& session,
                                  bool remoteIsOffer) override;
    // "a=x-applicationsharing-media-type:rdp"; a description without it is
    // refused.
    void on_create_content_attr(zor::sip::SdpMediaChannel* description, Session& session,
                                bool isOffer) override;
    int on_process_content_attr(const zor::sip::SdpSession& remote,
                                const zor::sip::SdpMediaChannel& description, Session& session,
                                bool remoteIsOffer) override;

    std::uint32_t GetMediaIdentifier() const { return m_mediaIdentifier; }

private:
    std::uint32_t m_mediaIdentifier;
};

}  // namespace endpoint
