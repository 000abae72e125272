#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "FilterGraphs/PresentationChannel.h"
#include "zor/medialib/VideoDecoderStateListener.h"
#include "zor/medialib/VideoEncoderStateListener.h"

namespace zor::base {
class Timer;
}  // namespace zor::base

namespace FilterGraphs {

class TcpRtpGraph;

// The remote-desktop presentation channel over a TCP RTP graph. Each
// direction starts its media only after its codec negotiation succeeded.
// Nothing in this system negotiates, so a negotiation ends once, with
// failure, at its time-out ("RDPDecoderNegotiationTimeout" /
// "RDPEncoderNegotiationTimeout", seconds, default 15) on the RTP graph's
// dispatcher, unless a completion comes first. Each direction keeps its own
// state; the graph's network channels are disconnected only once both are
// INACTIVE.
class RDPPresentationChannel : public PresentationChannel,
                               public zor::medialib::VideoDecoderStateListener,
                               public zor::medialib::VideoEncoderStateListener {
public:
    enum RDPChannelState : int {
        INACTIVE = 0,
        IN_PREPARE = 1,
        IN_NEGOTIATION_PROGRESS = 2,
        IN_NEGOTIATION_FAILED = 3,
        RECEIVING = 4,
        OUT_PREPARE = 5,
        OUT_NEGOTIATION_PROGRESS = 6,
        OUT_NEGOTIATION_FAILED = 7,
        TRANSMITTING = 8,
    };
    static const char* ToString(RDPChannelState state);

    static constexpr int kDefaultNegotiationTimeout = 15;

    explicit RDPPresentationChannel(TcpRtpGraph* graph);
    ~RDPPresentationChannel() override;

    zor::medialib::Error StartReceiving() override;
    zor::medialib::Error StartTransmitting() override;
    void StopReceiving() override;
    void StopTransmitting() override;
    void OnRemoteAddressesKnown() override;
    void get_statistics(zor::medialib::CombinedStatistics& statistics) override;
    void OnConfigureDecoding() override;
    void OnUnconfigureDecoding() override;
    void OnDecoderNegotiationDone(bool success) override;
    void OnEncoderNegotiationDone(bool success) override;

    // Told every result after the channel; set by the remote-desktop controller.
    void SetEncoderStateListener(zor::medialib::VideoEncoderStateListener* l);
    void SetDecoderStateListener(zor::medialib::VideoDecoderStateListener* l);

    RDPChannelState receive_state() const;
    RDPChannelState transmit_state() const;

private:
    struct Direction;

    void State(Direction& d, RDPChannelState s);
    std::uint32_t NegotiationTimeout(const char* key) const;
    // Arms the direction's time-out; false when the graph has no dispatcher.
    bool ArmTimeout(Direction& d, std::uint32_t seconds,
                    void (RDPPresentationChannel::*done)(bool));
    void DisconnectWhenIdle();

    TcpRtpGraph* m_tcpGraph;
    std::unique_ptr<Direction> m_in;
    std::unique_ptr<Direction> m_out;
    zor::medialib::VideoEncoderStateListener* m_encoderListener = nullptr;
    zor::medialib::VideoDecoderStateListener* m_decoderListener = nullptr;
    // Control calls and the time-outs (the graph's dispatcher) meet here.
    mutable std::recursive_mutex m_mutex;
};

}  // namespace FilterGraphs
