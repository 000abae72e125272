#pragma once

// The main-video stream of a call (and the base of the presentation and
// multistream kinds): H.264 payloads at the levels the local encoder and
// decoder allow, content "main", and the TMMBR/ART feedback switches.

#include <memory>

#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Stream.h"

namespace endpoint {

class VideoStream : public Stream {
public:
    VideoStream(zor::medialib::MediaStreamType kind, int index,
                const std::shared_ptr<CodecSettings>& codecSettings,
                std::shared_ptr<StreamTransportChannels> channels, KDMediaMode allowed,
                const std::shared_ptr<PerformanceInfo>& performanceInfo);
    ~VideoStream() override;

    // Also clears the held mark.
    void Reset() override;
    int GetMediaType() const override;
    void make_payload_list() override;
    // Lync servers also get the x-message SRC and X-PLI feedback.
    void sip_compatibility_mode(KDSIPCompatibilityMode mode) override;
    // Presentation without NACK or ART prefers H.264 in packetization mode 0.
    std::shared_ptr<Payload> GetHighestPrioritySendableCodecPayload() const override;
    // Rewrites the receivable H.264 levels and limits from the decoder.
    void OnNewSessionReceiveBitrate(int bitrate) override;

    void on_create_content_attr(zor::sip::SdpMediaChannel* description, Session& session,
                                bool isOffer) override;
    int on_process_content_attr(const zor::sip::SdpSession& remote,
                                const zor::sip::SdpMediaChannel& description, Session& session,
                                bool remoteIsOffer) override;
    int on_process_rtcp_feedback_attr(const zor::sip::SdpSession& remote,
                                      const zor::sip::SdpMediaChannel& description,
                                      Session& session, bool remoteIsOffer) override;

    // Bandwidth adaptation by TMMBR.
    void enable_dba(bool allowed);
    void enable_art(bool allowed);
    bool IsDbaAllowed() const { return m_dbaAllowed; }
    bool IsArtAllowed() const { return m_artAllowed; }

    const std::shared_ptr<PerformanceInfo>& GetPerformanceInfo() const { return m_performanceInfo; }

protected:
    // Receive level and decoder limits from the decoder and the media
    // settings overrides.
    struct ReceiveLimits {
        unsigned int level = 0;
        PerformanceLimits limits;
    };
    ReceiveLimits ComputeReceiveLimits() const;

private:
    std::shared_ptr<PerformanceInfo> m_performanceInfo;
    bool m_dbaAllowed = true;
    bool m_artAllowed = false;
};

}  // namespace endpoint
