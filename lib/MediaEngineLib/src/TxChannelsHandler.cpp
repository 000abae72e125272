#include "MediaEngineLib/TxChannelsHandler.h"

#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/FECCChannel.h"
#include "FilterGraphs/PresentationChannel.h"
#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/TextChannel.h"
#include "FilterGraphs/VideoChannel.h"
#include "HardwareHandlerInternal.h"
#include "zor/base/priority_queue.h"
#include "zor/log/Category.h"
#include "zor/log/Context.h"

using Gate = HardwareHandler::TxChannelsHandler;
using SessionPtr = HardwareHandler::SessionPtr;
using zor::medialib::MediaStreamType;

// 0.8 s: 0.8 * 2^32 in the fraction.
const zor::base::NtpTime Gate::kDelay(0, 3435973837u);

namespace {

std::string ChannelName(FilterGraphs::MediaChannel& channel) {
    const auto* graph = channel.GetRTPGraph();
    return graph != nullptr ? graph->GetName() : std::string();
}

void Unsubscribe(FilterGraphs::MediaChannel* channel) {
    if (channel != nullptr) {
        if (auto* graph = channel->GetRTPGraph()) {
            graph->SubscribeToSrtpAcknowledgement(nullptr);
        }
    }
}

}  // namespace

Gate::TxChannelsHandler(boost::asio::io_context& loop, HardwareHandler& owner_,
                        zor::log::Category& log_)
    : zor::base::Timer(loop), owner(owner_), log(log_) {}

Gate::~TxChannelsHandler() {
    Shutdown();
    Reset();
}

template <class C>
int Gate::DoStartSending(const std::shared_ptr<C>& channel, const SessionPtr& session, bool wait,
                         std::shared_ptr<C> Slots::*slot) {
    const std::string name = ChannelName(*channel);
    char text[320];
    std::snprintf(text, sizeof text, "Start Tx %s/%s", name.c_str(), owner.GetName().c_str());
    zor::log::Context context{std::string(text)};
    log.Debug("Start transmitting %s", name.c_str());
    int r = 0;
    if constexpr (std::is_same_v<C, FilterGraphs::VideoChannel>) {
        r = session->presentation_over_video
                ? owner.on_start_presentation_over_video(channel, session)
                : owner.on_start_channel(false, channel, session);
    } else {
        r = owner.on_start_channel(false, channel, session);
    }
    if (r != 0) {
        log.Error("Start transmitting %s failed", name.c_str());
        return r;
    }
    if (!wait) {
        return SendNow(channel, session);
    }
    // One delay for every waiting channel: a later one does not prolong it.
    if (!is_started()) {
        Start(kDelay);
    }
    channel->GetRTPGraph()->SubscribeToSrtpAcknowledgement(this);
    std::lock_guard lock(m_lock);
    m_slots.*slot = channel;
    return 0;
}

template <class C>
int Gate::DoSendNow(const std::shared_ptr<C>& channel, const SessionPtr& session) {
    if (!channel || !session) {
        return 3;
    }
    const std::string name = ChannelName(*channel);
    channel->GetRTPGraph()->SubscribeToSrtpAcknowledgement(nullptr);
    int r = static_cast<int>(channel->StartTransmitting());
    if (r != 0) {
        log.Error("StartTransmitting() %s failed", name.c_str());
        return r;
    }
    if constexpr (std::is_same_v<C, FilterGraphs::VideoChannel>) {
        r = session->presentation_over_video
                ? owner.on_presentation_over_video_started(channel, session)
                : owner.on_channel_started(false, channel, session);
    } else {
        r = owner.on_channel_started(false, channel, session);
    }
    if (r != 0) {
        log.Error("Start transmitting %s failed", name.c_str());
        return r;
    }
    return 0;
}

#define HH_GATE_FORMS(C, SLOT)                                                           \
    int Gate::StartSending(const std::shared_ptr<C>& channel, const SessionPtr& session, \
                           bool wait) {                                                  \
        return DoStartSending(channel, session, wait, &Slots::SLOT);                     \
    }                                                                                    \
    int Gate::SendNow(const std::shared_ptr<C>& channel, const SessionPtr& session) {    \
        return DoSendNow(channel, session);                                              \
    }
HH_GATE_FORMS(FilterGraphs::AudioChannel, waiting_audio)
HH_GATE_FORMS(FilterGraphs::VideoChannel, waiting_video)
HH_GATE_FORMS(FilterGraphs::PresentationChannel, waiting_presentation)
HH_GATE_FORMS(FilterGraphs::FECCChannel, waiting_application)
HH_GATE_FORMS(FilterGraphs::TextChannel, waiting_text)
#undef HH_GATE_FORMS

Gate::Slots Gate::TakeSlots() {
    std::lock_guard lock(m_lock);
    return std::exchange(m_slots, Slots{});
}

void Gate::ReleaseWaiting() {
    const SessionPtr session = owner.GetMediaSession();
    const Slots slots = TakeSlots();
    stop();
    // Results are only logged by SendNow: nobody waits for them here.
    SendNow(slots.waiting_audio, session);
    SendNow(slots.waiting_video, session);
    SendNow(slots.waiting_presentation, session);
    SendNow(slots.waiting_application, session);
    SendNow(slots.waiting_text, session);
    Reset();
}

void Gate::Reset() {
    stop();
    const Slots slots = TakeSlots();
    Unsubscribe(slots.waiting_audio.get());
    Unsubscribe(slots.waiting_video.get());
    Unsubscribe(slots.waiting_presentation.get());
    Unsubscribe(slots.waiting_application.get());
    Unsubscribe(slots.waiting_text.get());
}

void Gate::Withdraw(MediaStreamType kind) {
    std::shared_ptr<FilterGraphs::MediaChannel> withdrawn;
    bool empty = false;
    {
        std::lock_guard lock(m_lock);
        switch (kind) {
            case zor::medialib::MEDIA_STREAM_AUDIO:
                withdrawn = std::exchange(m_slots.waiting_audio, nullptr);
                break;
            case zor::medialib::MEDIA_STREAM_VIDEO:
                withdrawn = std::exchange(m_slots.waiting_video, nullptr);
                break;
            case zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO:
                withdrawn = std::exchange(m_slots.waiting_presentation, nullptr);
                break;
            case zor::medialib::MEDIA_STREAM_FECC:
                withdrawn = std::exchange(m_slots.waiting_application, nullptr);
                break;
            case zor::medialib::MEDIA_STREAM_TEXT:
                withdrawn = std::exchange(m_slots.waiting_text, nullptr);
                break;
            default:
                break;
        }
        empty = !m_slots.waiting_audio && !m_slots.waiting_video && !m_slots.waiting_presentation &&
                !m_slots.waiting_application && !m_slots.waiting_text;
    }
    Unsubscribe(withdrawn.get());
    if (withdrawn && empty) {
        stop();
    }
}

bool Gate::IsWaiting(MediaStreamType kind) const {
    std::lock_guard lock(m_lock);
    switch (kind) {
        case zor::medialib::MEDIA_STREAM_AUDIO:
            return m_slots.waiting_audio != nullptr;
        case zor::medialib::MEDIA_STREAM_VIDEO:
            return m_slots.waiting_video != nullptr;
        case zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO:
            return m_slots.waiting_presentation != nullptr;
        case zor::medialib::MEDIA_STREAM_FECC:
            return m_slots.waiting_application != nullptr;
        case zor::medialib::MEDIA_STREAM_TEXT:
            return m_slots.waiting_text != nullptr;
        default:
            return false;
    }
}

void Gate::Close() {
    std::lock_guard lock(m_lock);
    m_closed = true;
}

void Gate::OnIncomingSrtpPacket() {
    log.Info("Incoming (first) SRTP packet.");
    std::lock_guard lock(m_lock);
    if (m_closed) {
        return;
    }
    Unsubscribe(m_slots.waiting_audio.get());
    Unsubscribe(m_slots.waiting_video.get());
    Unsubscribe(m_slots.waiting_presentation.get());
    Unsubscribe(m_slots.waiting_application.get());
    Unsubscribe(m_slots.waiting_text.get());
    owner.GetLowPriorityQueue().push(m_safety.GetToken().Guard([this] { ReleaseWaiting(); }));
}

void Gate::OnExpired() {
    log.Info(
        "Delay timer expired and not received the remote acknowledgment, start media sending.");
    ReleaseWaiting();
}
