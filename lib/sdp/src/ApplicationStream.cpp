#include "zor/endpoint/ApplicationStream.h"

#include "zor/base/Ascii.h"

namespace endpoint {

ApplicationStream::ApplicationStream(zor::medialib::MediaStreamType kind,
                                     const std::shared_ptr<CodecSettings>& codecSettings,
                                     std::shared_ptr<StreamTransportChannels> channels,
                                     KDMediaMode allowed, const std::string& transport)
    : Stream(kind, 0, codecSettings, std::move(channels), allowed, transport) {}

int ApplicationStream::on_process_channel(const zor::sip::SdpSession& remote,
                                          const zor::sip::SdpMediaChannel& description,
                                          Session& session, bool remoteIsOffer) {
    if (description.m_nMediaType != zor::sip::SdpMediaChannel::MEDIA_APPLICATION) {
        return RESULT_UNABLE_TO_MATCH_MEDIA_TYPES;
    }
    return Stream::on_process_channel(remote, description, session, remoteIsOffer);
}

int ApplicationStream::on_process_rtcp_attr(const zor::sip::SdpSession& /*remote*/,
                                            const zor::sip::SdpMediaChannel& /*description*/,
                                            Session& /*session*/, bool /*remoteIsOffer*/) {
    return RESULT_OK;
}

bool ApplicationStream::TransportContains(const zor::sip::SdpMediaChannel& description,
                                          const std::string& word) {
    return zor::base::ascii::ContainsIgnoreCase(description.m_sTransport, word);
}

}  // namespace endpoint
