#pragma once

// The media session controller of a presentation-only remote-desktop call:
// one presentation channel over a TCP RTP graph, whose transmit and receive
// sides wait for the channel's encoder and decoder negotiations. It never
// rings, records nothing and collects no audio or video statistics.
//
// Content is shared only from a presentation device the user chose: a
// successful encoder negotiation starts capturing that device (or the source
// recorded on the call's desktop presentation manager), and with none chosen
// nothing is captured.

#include <cstdint>
#include <memory>
#include <string>

#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "zor/medialib/VideoDecoderStateListener.h"
#include "zor/medialib/VideoEncoderStateListener.h"

namespace FilterGraphs {
class RDPPresentationChannel;
}

class RDPDesktopSWEPHandler : public DesktopSWEPHandler,
                              public zor::medialib::VideoEncoderStateListener,
                              public zor::medialib::VideoDecoderStateListener {
public:
    // The RTP graph of the call's one channel.
    static constexpr const char* kGraphName = "tcp.presentation";

    // Must run on the engine's default dispatcher thread.
    RDPDesktopSWEPHandler(const std::string& name, const zor::base::SettingsIO& settings);
    ~RDPDesktopSWEPHandler() override;

    // One presentation channel over a TCP RTP graph; the call is not looked at.
    std::shared_ptr<FilterGraphs::MediaChannelHolder> CreateCallMediaHolder(
        endpoint::IEndpointCall* call) override;

    // No ringing.
    void OnIncomingCall() override {}
    void OnIncomingCallAnswered() override {}
    void OnIncomingCallAnsweredByHold() override {}
    void OnIncomingCallRefused() override {}

    // The handler listens to the channel's negotiations from here to its
    // teardown.
    KDTError on_init_channel(
        const std::shared_ptr<FilterGraphs::PresentationChannel>& channel) override;
    // Receiving waits in the channel for its decoder negotiation; the
    // transmit side starts the channel without the desktop preparation.
    int on_start_channel(bool receive,
                         const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                         const SessionPtr& session) override;
    // The transmit side starts no capture here: that waits for the encoder
    // negotiation.
    int on_channel_started(bool receive,
                           const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                           const SessionPtr& session) override;
    // The transmit side forgets the presentation capture device.
    void on_channel_stopped(bool receive,
                            const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                            const SessionPtr& session) override;
    // No audio or video statistics.
    void OnCollectStatistics(const std::shared_ptr<FilterGraphs::AudioChannel>&,
                             zor::medialib::CombinedStatistics&,
                             EndpointObject::MediaInfo&) override {}
    void OnCollectStatistics(const std::shared_ptr<FilterGraphs::VideoChannel>&,
                             zor::medialib::CombinedStatistics&,
                             EndpointObject::MediaInfo&) override {}
    void on_deinit_channel(const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                           std::uint32_t options) override;
    // No recorder.
    std::unique_ptr<recording::MultimediaRecorder> create_recorder() const override;

    // Any thread (the channel's): each result is posted to the engine
    // thread and acted on only while the channel's side is still in the
    // state the result left it in.
    void OnEncoderNegotiationDone(bool success) override;
    void OnDecoderNegotiationDone(bool success) override;

    using DesktopSWEPHandler::on_channel_started;
    using DesktopSWEPHandler::on_channel_stopped;
    using DesktopSWEPHandler::on_deinit_channel;
    using DesktopSWEPHandler::on_init_channel;
    using DesktopSWEPHandler::on_start_channel;
    using DesktopSWEPHandler::OnCollectStatistics;

private:
    std::shared_ptr<FilterGraphs::RDPPresentationChannel> presentation_channel() const;
    void forwardOnEncoderNegotiationDone(bool success);
    void forwardOnDecoderNegotiationDone(bool success);
    // A transmit restart forgot the device: the source the user chose on the
    // call's desktop presentation manager becomes the device again, through
    // the media controls.
    void reapply_chosen_source();
};
