/*
 * Builds a video stream with the WebRTC behaviour of its template base, then adjusts RTCP feedback
 * and receive order policy.
 */
#include "zor/endpoint/WebRTCVideoStream.h"

namespace endpoint {

WebRTCVideoStream::WebRTCVideoStream(zor::medialib::MediaStreamType kind,
                                     const std::shared_ptr<CodecSettings>& codecSettings,
                                     std::shared_ptr<StreamTransportChannels> channels,
                                     KDMediaMode allowed,
                                     const std::shared_ptr<PerformanceInfo>& performanceInfo)
    : WebRTCStream<VideoStream>(kind, 0, codecSettings, std::move(channels), allowed,
                                performanceInfo) {
    // Adds the REMB bit to the flags the base constructor chose, so the feedback types already set
    // stay on.
    SetRtcpFeedback(GetRtcpFeedback() | zor::sip::SdpMediaChannel::SDP_FB_GOOG_REMB);
    SetReceiveOrderPolicy(0);
}

}  // namespace endpoint
