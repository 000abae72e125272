#pragma once

// Base of the streams whose SDP media type is "application": they refuse
// other media types and do not read a=rtcp.

#include <memory>
#include <string>

#include "zor/endpoint/Stream.h"

namespace endpoint {

class ApplicationStream : public Stream {
public:
    ApplicationStream(zor::medialib::MediaStreamType kind,
                      const std::shared_ptr<CodecSettings>& codecSettings,
                      std::shared_ptr<StreamTransportChannels> channels, KDMediaMode allowed,
                      const std::string& transport);

    int GetMediaType() const override { return MediaConstants::APPLICATION; }

    int on_process_channel(const zor::sip::SdpSession& remote,
                           const zor::sip::SdpMediaChannel& description, Session& session,
                           bool remoteIsOffer) override;
    // The remote RTCP address stays as it was.
    int on_process_rtcp_attr(const zor::sip::SdpSession& remote,
                             const zor::sip::SdpMediaChannel& description, Session& session,
                             bool remoteIsOffer) override;

protected:
    // Whether the description's transport text holds `word`, letter case
    // ignored.
    static bool TransportContains(const zor::sip::SdpMediaChannel& description,
                                  const std::string& word);
};

}  // namespace endpoint
