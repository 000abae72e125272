#pragma once

// The presentation stream of a call: shared content (slides, a shared screen)
// as a second video stream of kind secondary video, marked "a=content:slides",
// with the presentation encoder's H.264 limits, a TIAS bandwidth line and a
// media mode that follows the call's presentation states.

#include <memory>

#include "zor/endpoint/VideoStream.h"

// State of one direction of a call's presentation, as the presentation
// controls report it.
enum KDPresentationState : int {
    KDPS_INACTIVE = 0,
    KDPS_STOPPING = 1,
    KDPS_STARTING = 2,
    KDPS_ACTIVE = 3,
};

namespace endpoint {

class PresentationVideoStream : public VideoStream {
public:
    // Secondary video, index 0, allowed modes {inactive}.
    PresentationVideoStream(const std::shared_ptr<CodecSettings>& codecSettings,
                            std::shared_ptr<StreamTransportChannels> channels,
                            const std::shared_ptr<PerformanceInfo>& performanceInfo);

    // The allowed modes from the two presentation states, the first rule
    // that applies: outgoing starting {send only, inactive}; incoming
    // starting {receive only, inactive}; outgoing active {send only,
    // inactive}; incoming active {receive only, inactive}; else {inactive}.
    // An actual mode outside the new set becomes inactive.
    void on_presentation_states(KDPresentationState incoming, KDPresentationState outgoing);

    // The main-video lists, the sendable H.264 payloads then raised or
    // lowered to the presentation encoder's level and limits.
    void make_payload_list() override;

    // TIAS with the preferred bitrate (bit/s) when it is not 0.
    void on_create_bandwidth_attr(zor::sip::SdpMediaChannel* description, Session& session,
                                  bool isOffer) override;
    // The peer's figure (its own b= line, else a share of the session's AS
    // line) becomes the STATIC and the preferred bitrate.
    int on_process_bandwidth_attr(const zor::sip::SdpSession& remote,
                                  const zor::sip::SdpMediaChannel& description, Session& session,
                                  bool remoteIsOffer) override;
    // "a=content:slides"; a description without "slides" is refused.
    void on_create_content_attr(zor::sip::SdpMediaChannel* description, Session& session,
                                bool isOffer) override;
    int on_process_content_attr(const zor::sip::SdpSession& remote,
                                const zor::sip::SdpMediaChannel& description, Session& session,
                                bool remoteIsOffer) override;
};

}  // namespace endpoint
