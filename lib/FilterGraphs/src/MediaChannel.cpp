/*
 * Owns an RTP graph, forwards settings, statistics and RTP options to it, and limits the encoding
 * bitrate. The channel is registered as the graph's transmit profile listener from construction
 * until destruction. Bitrate requests are capped at the negotiated rate before they reach
 * set_encoding_bitrate.
 */
#include "FilterGraphs/MediaChannel.h"

#include "FilterGraphs/RTPGraph.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/WatchdogManager.h"

#include <algorithm>

namespace FilterGraphs {

// The channel takes ownership of the raw pointer, which must not be null because its name is read
// right here.
MediaChannel::MediaChannel(RTPGraph* graph)
    : m_graph(graph),
      m_category(std::make_unique<zor::log::Category>(
          zor::log::Category::concat("media.channel", graph->GetName()))) {
    m_graph->SetTransmitProfileListener(this);
}

MediaChannel::~MediaChannel() {
    // The listener goes first, so the graph cannot notify a channel that is being destroyed;
    // connections are then dropped while the graph still exists.
    m_graph->SetTransmitProfileListener(nullptr);
    m_graph->DisconnectChannels();
    m_graph.reset();
    m_watchdogManager.reset();
}

RTPGraph* MediaChannel::GetRTPGraph() {
    return m_graph.get();
}

const RTPGraph* MediaChannel::GetRTPGraph() const {
    return m_graph.get();
}

void MediaChannel::UseSettingsIO(zor::base::SettingsIO* io) {
    m_settings = io;
    // The settings object is read immediately, so it must not be null.
    m_resolutionAdaptation = io->ReadBoolean(settingkeys::RESOLUTION_ADAPTATION_ENABLED, true);
    m_graph->UseSettingsIO(io);
}

void MediaChannel::SetErrorListener(zor::medialib::ErrorListener* listener) {
    m_errorListener = listener;
    m_graph->SetErrorListener(listener);
}

void MediaChannel::SetWatchdogManager(std::shared_ptr<zor::medialib::WatchdogManager> manager) {
    m_watchdogManager = std::move(manager);
}

void MediaChannel::SetNegotiatedBitRate(std::uint32_t bps) {
    Log().Trace("%s(%u kbps)", "SetNegotiatedBitRate", bps / 1000);
    // The new cap must be stored before the call below, which reads it. Forcing makes the rate
    // reach the encoder even if it equals the current one.
    m_negotiatedBitrate = bps;
    set_current_bitrate(bps, true);
}

void MediaChannel::set_current_bitrate(std::uint32_t bps, bool force) {
    // With 512000 negotiated and already current, an unforced request for 800000 is cut to 512000
    // and returns early, while 300000 is passed on.
    const std::uint32_t bitrate = std::min(bps, m_negotiatedBitrate.load());
    if (bitrate == m_currentBitrate.load() && !force) {
        return;
    }
    Log().Trace("%s(%u kbps, %d)", "set_current_bitrate", bitrate / 1000, force ? 1 : 0);
    // The rate is recorded only when accepted, so a refused value is tried again on the next
    // request.
    if (set_encoding_bitrate(bitrate)) {
        m_currentBitrate.exchange(bitrate);
    }
}

void MediaChannel::get_statistics(zor::medialib::CombinedStatistics& statistics) {
    m_graph->get_statistics(statistics);
}

void MediaChannel::rtcp_feedback_type(SdpFeedbackType type) {
    m_graph->rtcp_feedback_type(static_cast<std::uint32_t>(type));
}

MediaChannel::SdpFeedbackType MediaChannel::rtcp_feedback_type() const {
    return static_cast<SdpFeedbackType>(m_graph->rtcp_feedback_type());
}

void MediaChannel::rtp_header_extensions(std::unique_ptr<HeaderExtensionMap>&& extensions) {
    m_graph->set_rtp_header_extensions(std::move(extensions));
}

void MediaChannel::set_sfu_mode(bool enabled) {
    m_graph->rtp_input().set_sfu_mode(enabled);
}

void MediaChannel::OnRemoteAddressesKnown() {}

bool MediaChannel::set_encoding_bitrate(std::uint32_t) {
    return false;
}

std::uint32_t MediaChannel::adjust_payload_size(std::uint32_t size) const {
    // Headers and SRTP padding off, never below 64 bytes (nor wrapping
    // round for a small limit).
    constexpr std::uint32_t kMinimum = 64;
    // With 16 bytes of padding the overhead is 120: a size of 1200 gives 1080, while 184 or less
    // gives 64. The 64-bit sum cannot wrap even for a very large padding.
    const std::uint64_t overhead = 104u + std::uint64_t{m_graph->rtp_encryption_padding()};
    return size > overhead + kMinimum ? static_cast<std::uint32_t>(size - overhead) : kMinimum;
}

}  // namespace FilterGraphs
