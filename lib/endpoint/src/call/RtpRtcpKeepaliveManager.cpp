#include "endpoint/RtpRtcpKeepaliveManager.h"

#include <chrono>

#include "FilterGraphs/MediaChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/RTPGraph.h"
#include "endpoint/IEndpointCall.h"
#include "zor/base/Timer.h"
#include "zor/endpoint/DisabledStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/net/IOChannelDispatcher.h"

namespace endpoint {

namespace {

const char* MediaTypeName(zor::medialib::MediaStreamType type) {
    return type >= zor::medialib::MEDIA_STREAM_AUDIO && type <= zor::medialib::MEDIA_STREAM_TEXT
               ? zor::medialib::ToString(type)
               : "";
}

bool IsDisabled(const Stream& stream) {
    return dynamic_cast<const DisabledStream*>(&stream) != nullptr || stream.IsDisabled();
}

zor::net::inet_address UnspecifiedOf(const zor::net::inet_address& address) {
    return address.is_v6() ? zor::net::inet_address::v6_any(0) : zor::net::inet_address::v4_any(0);
}

}  // namespace

RtpRtcpKeepaliveManager::TStorageItem::TStorageItem(const std::shared_ptr<Stream>& s)
    : stream(s), remoteRtp(s->GetRemoteRtpAddress()), remoteRtcp(s->GetRemoteRtcpAddress()) {}

RtpRtcpKeepaliveManager::RtpRtcpKeepaliveManager(IEndpointCall& call, KeepAliveMode mode)
    : m_call(call),
      m_log(zor::log::Category::GetInstance("endpoint.RtpRtcpKeepaliveManager")),
      m_mode(mode) {}

RtpRtcpKeepaliveManager::~RtpRtcpKeepaliveManager() {
    m_safety.SetNotAlive();
    m_timer.reset();
}

void RtpRtcpKeepaliveManager::Activate(const std::shared_ptr<Session>& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_timer.reset();
    m_kept.clear();

    std::vector<TStorageItem> kept;
    const auto holder = m_call.GetMediaChannelHolder();
    if (session) {
        for (const auto& stream : session->GetStreams()) {
            if (!stream) {
                continue;
            }
            const bool disabled = IsDisabled(*stream);
            m_log.TraceLazy("stream %s (%u) is %sabled, media mode %u",
                            MediaTypeName(stream->GetKind()),
                            static_cast<unsigned>(stream->GetIndex()), disabled ? "dis" : "en",
                            static_cast<unsigned>(stream->GetActualMode()));
            if (disabled || !holder ||
                !holder->HasMediaChannel(stream->GetKind(), stream->GetIndex())) {
                continue;
            }
            if ((stream->GetActualMode() & (KDMM_RECVONLY | KDMM_SENDONLY | KDMM_SENDRECV)) == 0) {
                continue;
            }
            kept.emplace_back(stream);
        }
    }
    m_kept = std::move(kept);

    auto* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        m_log.Error("Activate: not on a dispatcher, no keep-alive timer");
        return;
    }
    auto expired = m_safety.Guard([this] { OnKeepAliveTimerExpired(); });
    auto timer =
        std::make_unique<zor::base::function_timer<decltype(expired), zor::base::periodic_timer>>(
            *dispatcher, std::chrono::nanoseconds(PERIOD_NS), std::move(expired));
    timer->expires_from_now(std::chrono::nanoseconds(0));
    m_timer = std::move(timer);
}

void RtpRtcpKeepaliveManager::Deactivate() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_timer.reset();
    m_kept.clear();
}

void RtpRtcpKeepaliveManager::OnKeepAliveTimerExpired() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto holder = m_call.GetMediaChannelHolder();
    for (const TStorageItem& item : m_kept) {
        const auto stream = item.stream.lock();
        if (!stream) {
            continue;
        }
        const bool muxed = stream->IsRtcpMuxInUse();
        if (!item.remoteRtp.is_specified() || (!muxed && !item.remoteRtcp.is_specified())) {
            continue;
        }
        const auto channel =
            holder ? holder->GetMediaChannel(stream->GetKind(), stream->GetIndex()) : nullptr;
        FilterGraphs::RTPGraph* graph = channel ? channel->GetRTPGraph() : nullptr;
        if (graph == nullptr) {
            continue;
        }
        switch (m_mode) {
            case KEEPALIVE_MEDIA:
                (void)graph->SubmitKeepAlive(
                    item.remoteRtp, muxed ? UnspecifiedOf(item.remoteRtp) : item.remoteRtcp);
                break;
            case KEEPALIVE_H46019:
                (void)graph->SubmitH46019KeepAlive(item.remoteRtp, item.remoteRtcp);
                break;
            default:
                break;
        }
    }
}

}  // namespace endpoint
