#include "FilterGraphs/RDPPresentationChannel.h"

#include <functional>

#include "FilterGraphs/TcpRtpGraph.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"

namespace FilterGraphs {

using zor::medialib::Error;

namespace {
const char* const kDecoderTimeoutKey = "RDPDecoderNegotiationTimeout";
const char* const kEncoderTimeoutKey = "RDPEncoderNegotiationTimeout";
using CallbackTimer = zor::base::function_timer<std::function<void()>>;
}  // namespace

struct RDPPresentationChannel::Direction {
    RDPChannelState state = INACTIVE;
    // A negotiation was initiated and has not completed yet.
    bool pending = false;
    // Kept alive while its timer exists.
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
    std::unique_ptr<zor::base::Timer> timer;

    void Cancel() {
        pending = false;
        if (timer) {
            timer->stop();
        }
    }
};

const char* RDPPresentationChannel::ToString(RDPChannelState state) {
    switch (state) {
        case INACTIVE:
            return "INACTIVE";
        case IN_PREPARE:
            return "IN_PREPARE";
        case IN_NEGOTIATION_PROGRESS:
            return "IN_NEGOTIATION_PROGRESS";
        case IN_NEGOTIATION_FAILED:
            return "IN_NEGOTIATION_FAILED";
        case RECEIVING:
            return "RECEIVING";
        case OUT_PREPARE:
            return "OUT_PREPARE";
        case OUT_NEGOTIATION_PROGRESS:
            return "OUT_NEGOTIATION_PROGRESS";
        case OUT_NEGOTIATION_FAILED:
            return "OUT_NEGOTIATION_FAILED";
        case TRANSMITTING:
            return "TRANSMITTING";
    }
    return "unknown";
}

RDPPresentationChannel::RDPPresentationChannel(TcpRtpGraph* graph)
    : PresentationChannel(graph),
      m_tcpGraph(graph),
      m_in(std::make_unique<Direction>()),
      m_out(std::make_unique<Direction>()) {
    GetCodecGraph().ConnectWith(*graph);
}

RDPPresentationChannel::~RDPPresentationChannel() {
    // Waits for a time-out in progress; it takes the mutex, so not held here.
    m_in->timer.reset();
    m_out->timer.reset();
}

void RDPPresentationChannel::SetEncoderStateListener(zor::medialib::VideoEncoderStateListener* l) {
    std::lock_guard lock(m_mutex);
    m_encoderListener = l;
}

void RDPPresentationChannel::SetDecoderStateListener(zor::medialib::VideoDecoderStateListener* l) {
    std::lock_guard lock(m_mutex);
    m_decoderListener = l;
}

RDPPresentationChannel::RDPChannelState RDPPresentationChannel::receive_state() const {
    std::lock_guard lock(m_mutex);
    return m_in->state;
}

RDPPresentationChannel::RDPChannelState RDPPresentationChannel::transmit_state() const {
    std::lock_guard lock(m_mutex);
    return m_out->state;
}

void RDPPresentationChannel::State(Direction& d, RDPChannelState s) {
    Log().Debug("transition %s=>%s", ToString(d.state), ToString(s));
    d.state = s;
}

std::uint32_t RDPPresentationChannel::NegotiationTimeout(const char* key) const {
    if (zor::base::SettingsIO* settings = Settings()) {
        return static_cast<std::uint32_t>(
            settings->ReadLong(key, 0, 2147483647, kDefaultNegotiationTimeout));
    }
    return kDefaultNegotiationTimeout;
}

bool RDPPresentationChannel::ArmTimeout(Direction& d, std::uint32_t seconds,
                                        void (RDPPresentationChannel::*done)(bool)) {
    const auto& dispatcher = GetRTPGraph()->GetDispatcher();
    if (!dispatcher) {
        return false;
    }
    if (!d.timer || d.dispatcher != dispatcher) {
        d.timer.reset();
        d.dispatcher = dispatcher;
        d.timer = std::make_unique<CallbackTimer>(*dispatcher, [this, &d, done] {
            std::lock_guard lock(m_mutex);
            if (!d.pending) {
                return;
            }
            Log().Warn("RDP %s negotiation timed out", &d == m_in.get() ? "Decoder" : "Encoder");
            (this->*done)(false);
        });
    }
    d.timer->expires_from_now(std::chrono::seconds(seconds));
    return true;
}

Error RDPPresentationChannel::StartReceiving() {
    std::lock_guard lock(m_mutex);
    const RDPChannelState s = m_in->state;
    if (s == IN_PREPARE || s == IN_NEGOTIATION_PROGRESS || s == RECEIVING) {
        return Error::Success;
    }
    Log().Notice("Start receiving deferred due to RDP Decoder negotiation");
    State(*m_in, IN_PREPARE);
    return Error::Success;
}

void RDPPresentationChannel::OnRemoteAddressesKnown() {
    std::lock_guard lock(m_mutex);
    if (m_in->state != IN_PREPARE) {
        return;
    }
    const std::uint32_t timeout = NegotiationTimeout(kDecoderTimeoutKey);
    Log().Debug("Media transport is ready, start RDP Decoder negotiation");
    State(*m_in, IN_NEGOTIATION_PROGRESS);
    GetCodecGraph().EnableDecoderNegotiation(*m_tcpGraph, zor::medialib::NEGO_DECODERS_DEFAULT);
    m_in->pending = true;
    GetCodecGraph().InitiateNegotiation(
        static_cast<zor::medialib::VideoDecoderStateListener*>(this),
        zor::medialib::NEGO_DECODERS_DEFAULT, timeout);
    if (m_in->pending &&
        !ArmTimeout(*m_in, timeout, &RDPPresentationChannel::OnDecoderNegotiationDone)) {
        Log().Warn("RDP Decoder negotiation cannot wait without a dispatcher");
        OnDecoderNegotiationDone(false);
    }
}

void RDPPresentationChannel::OnDecoderNegotiationDone(bool success) {
    std::lock_guard lock(m_mutex);
    m_in->Cancel();
    Log().Debug("RDP Decoder negotiation was done with status=%s", success ? "success" : "failed");
    GetCodecGraph().DisableDecoderNegotiation(*m_tcpGraph, zor::medialib::NEGO_DECODERS_DEFAULT);
    if (success) {
        if (m_in->state == IN_NEGOTIATION_PROGRESS) {
            Log().Trace("%s", "StartReceiving");
            KeepFreezerOff();
            VideoChannel::StartReceiving();
            State(*m_in, RECEIVING);
        } else {
            Log().Warn("Invalid state (%s). Do not start receiving", ToString(m_in->state));
        }
    } else {
        State(*m_in, IN_NEGOTIATION_FAILED);
    }
    if (m_decoderListener != nullptr) {
        m_decoderListener->OnDecoderNegotiationDone(success);
    }
}

Error RDPPresentationChannel::StartTransmitting() {
    std::lock_guard lock(m_mutex);
    const RDPChannelState s = m_out->state;
    if (s == OUT_PREPARE || s == OUT_NEGOTIATION_PROGRESS || s == TRANSMITTING) {
        return Error::Success;
    }
    // Nothing starts before the negotiation; what would fail then fails now.
    if (!GetVideoIOGraph()) {
        return Error::NoDeviceGraph;
    }
    const std::uint32_t timeout = NegotiationTimeout(kEncoderTimeoutKey);
    Log().Notice("Start transmitting deferred due to RDP Encoder negotiation");
    State(*m_out, OUT_PREPARE);
    State(*m_out, OUT_NEGOTIATION_PROGRESS);
    GetCodecGraph().EnableEncoderNegotiation(*m_tcpGraph, zor::medialib::NEGO_ENCODERS_DEFAULT);
    m_out->pending = true;
    GetCodecGraph().InitiateNegotiation(
        static_cast<zor::medialib::VideoEncoderStateListener*>(this),
        zor::medialib::NEGO_ENCODERS_DEFAULT, timeout);
    if (m_out->pending &&
        !ArmTimeout(*m_out, timeout, &RDPPresentationChannel::OnEncoderNegotiationDone)) {
        Log().Warn("RDP Encoder negotiation cannot wait without a dispatcher");
        OnEncoderNegotiationDone(false);
    }
    return Error::Success;
}

void RDPPresentationChannel::OnEncoderNegotiationDone(bool success) {
    std::lock_guard lock(m_mutex);
    m_out->Cancel();
    Log().Debug("RDP Encoder negotiation was done with status=%s", success ? "success" : "failed");
    if (success) {
        if (m_out->state == OUT_NEGOTIATION_PROGRESS) {
            const Error e = PresentationChannel::StartTransmitting();
            if (e == Error::Success) {
                State(*m_out, TRANSMITTING);
            } else {
                Log().Error("Unable to start transmitting");
                State(*m_out, OUT_NEGOTIATION_FAILED);
            }
        } else {
            Log().Warn("Invalid state (%s). Do not start transmitting", ToString(m_out->state));
        }
    } else {
        State(*m_out, OUT_NEGOTIATION_FAILED);
    }
    if (m_encoderListener != nullptr) {
        m_encoderListener->OnEncoderNegotiationDone(success);
    }
}

void RDPPresentationChannel::StopReceiving() {
    std::lock_guard lock(m_mutex);
    m_in->Cancel();
    GetCodecGraph().DisableDecoderNegotiation(*m_tcpGraph, zor::medialib::NEGO_DECODERS_DEFAULT);
    VideoChannel::StopReceiving();
    State(*m_in, INACTIVE);
    DisconnectWhenIdle();
}

void RDPPresentationChannel::StopTransmitting() {
    std::lock_guard lock(m_mutex);
    m_out->Cancel();
    GetCodecGraph().DisableEncoderNegotiation(*m_tcpGraph, zor::medialib::NEGO_ENCODERS_DEFAULT);
    PresentationChannel::StopTransmitting();
    State(*m_out, INACTIVE);
    DisconnectWhenIdle();
}

void RDPPresentationChannel::DisconnectWhenIdle() {
    if (m_in->state == INACTIVE && m_out->state == INACTIVE) {
        GetRTPGraph()->DisconnectChannels();
    }
}

void RDPPresentationChannel::OnConfigureDecoding() {
    GetCodecGraph().ConfigureDecoding(*m_tcpGraph);
    KeepFreezerOff();
}

void RDPPresentationChannel::OnUnconfigureDecoding() {
    GetCodecGraph().UnconfigureDecoding(*m_tcpGraph);
}

void RDPPresentationChannel::get_statistics(zor::medialib::CombinedStatistics& statistics) {
    std::lock_guard lock(m_mutex);
    if (m_in->state == RECEIVING || m_out->state == TRANSMITTING) {
        VideoChannel::get_statistics(statistics);
    }
}

}  // namespace FilterGraphs
