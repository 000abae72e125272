#include "zor/endpoint/FECCApplicationStream.h"

#include <vector>

#include "zor/endpoint/VideoPayload.h"

namespace endpoint {

FECCApplicationStream::FECCApplicationStream(const std::shared_ptr<CodecSettings>& codecSettings,
                                             std::shared_ptr<StreamTransportChannels> channels,
                                             KDMediaMode allowed, const std::string& transport)
    : ApplicationStream(zor::medialib::MEDIA_STREAM_FECC, codecSettings, std::move(channels),
                        allowed, transport) {
    SetRtcpMuxInUse(true);
}

void FECCApplicationStream::make_payload_list() {
    std::vector<Codec> codecs;
    if (GetCodecSettings()) {
        GetCodecSettings()->GetApplicationCodecs(codecs);
    }
    const auto h224 = find_codec(codecs, CodecSettings::APPLICATION_H224);
    if (h224 != codecs.end() && OffersCodec(*h224)) {
        AddSendablePayload(new H224(H224_PAYLOAD_TYPE));
        AddReceivablePayload(new H224(H224_PAYLOAD_TYPE));
    }
    SetBitrate(STATIC, 0);
}

bool FECCApplicationStream::match_channel(const zor::sip::SdpMediaChannel& description,
                                          const Session& session, bool isOffer) const {
    return ApplicationStream::match_channel(description, session, isOffer) &&
           TransportContains(description, "rtp");
}

int FECCApplicationStream::on_process_channel(const zor::sip::SdpSession& remote,
                                              const zor::sip::SdpMediaChannel& description,
                                              Session& session, bool remoteIsOffer) {
    switch (description.m_nTransportType) {
        case zor::sip::SDP_TRANSPORT_RTP_AVP:
        case zor::sip::SDP_TRANSPORT_RTP_AVPF:
        case zor::sip::SDP_TRANSPORT_RTP_SAVP:
        case zor::sip::SDP_TRANSPORT_RTP_SAVPF:
            return ApplicationStream::on_process_channel(remote, description, session,
                                                         remoteIsOffer);
        default:
            return RESULT_UNABLE_TO_MATCH_MEDIA_TYPES;
    }
}

void FECCApplicationStream::on_create_rtcp_multiplexing_attr(zor::sip::SdpMediaChannel*, Session&,
                                                             bool) {}

int FECCApplicationStream::on_process_rtcp_multiplexing_attr(const zor::sip::SdpSession&,
                                                             const zor::sip::SdpMediaChannel&,
                                                             Session&, bool) {
    return RESULT_OK;
}

}  // namespace endpoint
