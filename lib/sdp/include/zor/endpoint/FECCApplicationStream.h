#pragma once

// Far-end camera control: H.224 over RTP in an m=application description.

#include <memory>
#include <string>

#include "zor/endpoint/ApplicationStream.h"

namespace endpoint {

class FECCApplicationStream : public ApplicationStream {
public:
    // RTCP travels on the RTP channel from the start.
    FECCApplicationStream(const std::shared_ptr<CodecSettings>& codecSettings,
                          std::shared_ptr<StreamTransportChannels> channels, KDMediaMode allowed,
                          const std::string& transport);

    // H.224 on payload type 98 when the codec settings have it and the
    // stream offers it; the stream's bitrate becomes STATIC 0.
    void make_payload_list() override;

    // The media type and an RTP transport.
    bool match_channel(const zor::sip::SdpMediaChannel& description, const Session& session,
                       bool isOffer) const override;
    // RTP/AVP, RTP/AVPF, RTP/SAVP or RTP/SAVPF only.
    int on_process_channel(const zor::sip::SdpSession& remote,
                           const zor::sip::SdpMediaChannel& description, Session& session,
                           bool remoteIsOffer) override;

    // No a=rtcp-mux is written and whatever the peer says is accepted.
    void on_create_rtcp_multiplexing_attr(zor::sip::SdpMediaChannel* description, Session& session,
                                          bool isOffer) override;
    int on_process_rtcp_multiplexing_attr(const zor::sip::SdpSession& remote,
                                          const zor::sip::SdpMediaChannel& description,
                                          Session& session, bool remoteIsOffer) override;

    static constexpr unsigned int H224_PAYLOAD_TYPE = 98;
};

}  // namespace endpoint
