#include "FilterGraphs/UdpVideoChannel.h"

#include <algorithm>
#include <optional>

#include "FilterGraphs/UdpRtpGraph.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "FilterGraphs/VideoIOGraph.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/ARTBandwidthEstimator.h"
#include "zor/medialib/AspectRatio.h"
#include "zor/medialib/BandwidthEstimator.h"
#include "zor/medialib/DBABandwidthEstimator.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/VideoBitrateChangeListener.h"
#include "zor/medialib/bandwidth_estimator_holder.h"
#include "zor/medialib/mem_block.h"
#include "zor/sip/SdpMediaChannel.h"

namespace FilterGraphs {

using zor::medialib::BandwidthEstimator;
using zor::medialib::Error;

namespace {
constexpr std::uint32_t kVsrFrameRate = 25;
constexpr std::uint32_t kInitialFrameRate = 15;
}  // namespace

std::uint32_t vsr_maximum_bitrate(std::uint32_t minimum, std::uint32_t k, std::uint32_t per_level) {
    const std::uint64_t sum = std::uint64_t{minimum} + std::uint64_t{k} * std::uint64_t{per_level};
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFFu));
}

UdpVideoChannel::UdpVideoChannel(UdpRtpGraph* graph, bool flag)
    : VideoChannel(graph, flag), m_udpGraph(graph) {
    if (const auto holder = graph->get_bandwidth_estimator_holder()) {
        holder->set_bandwidth_estimator(nullptr);
    } else {
        Log().Error("%s: no bandwidth_estimator_holder", "UdpVideoChannel");
    }
    graph->set_video_quality_notification_handler(this);
    GetCodecGraph().ConnectWith(*graph);
    graph->set_bandwidth_feedback_handler(this);
    graph->set_video_constraints_listener(this);
}

UdpVideoChannel::~UdpVideoChannel() {
    // RTCP calls this channel back on the graph's dispatcher: stop the media,
    // then take the graph off its network channels (which stops RTCP there
    // and waits for it) before the handlers go.
    StopTransmitting();
    StopReceiving();
    m_udpGraph->DisconnectChannels();
    m_udpGraph->set_video_quality_notification_handler(nullptr);
    m_udpGraph->set_bandwidth_feedback_handler(nullptr);
    m_udpGraph->set_video_constraints_listener(nullptr);
    m_estimator.reset();
}

RTPGraph* UdpVideoChannel::GetRTPGraph() {
    return m_udpGraph;
}

const RTPGraph* UdpVideoChannel::GetRTPGraph() const {
    return m_udpGraph;
}

void UdpVideoChannel::OnConfigureDecoding() {
    GetCodecGraph().ConfigureDecoding(*m_udpGraph);
}

void UdpVideoChannel::OnUnconfigureDecoding() {
    GetCodecGraph().UnconfigureDecoding(*m_udpGraph);
}

// What RTCP feedback reads and sets (the estimator, the bitrate, the frame
// rate) is changed on the graph's dispatcher, where the feedback arrives.

void UdpVideoChannel::SetNegotiatedBitRate(std::uint32_t bps) {
    m_udpGraph->RunOnDispatcher([this, bps] {
        VideoChannel::SetNegotiatedBitRate(bps);
        if (m_estimator) {
            m_estimator->set_config_max_bitrate(bps);
        }
    });
}

void UdpVideoChannel::set_current_bitrate(std::uint32_t bps, bool force) {
    if (StoringNegotiated()) {
        return;
    }
    VideoCodecGraph& codec = GetCodecGraph();
    const VideoResolution maximum = codec.get_maximum_transmit_resolution();
    const std::uint32_t fps = codec.get_framerate();
    const std::uint32_t cap = codec.get_max_bitrate_for_resolution(maximum, fps);
    if (cap < bps) {
        Log().Info("%s: try to set bitrate = %u, max bitrate for resolution %ux%ux%u - %u",
                   "set_current_bitrate", bps, maximum.width, maximum.height, fps, cap);
    }
    if (cap == 0) {
        return;
    }
    VideoChannel::set_current_bitrate(std::min(bps, cap), force);
}

Error UdpVideoChannel::StartTransmitting() {
    Log().Trace("StartTransmitting");
    if (m_udpGraph->IsTransmitting()) {
        return Error::Success;
    }
    m_udpGraph->RunOnDispatcher([this] { enable_bandwidth_estimation(true, true); });
    if (m_udpGraph->IsTransmitting()) {
        return Error::Success;
    }
    return StartTransmittingMedia();
}

bool UdpVideoChannel::set_encoding_bitrate(std::uint32_t bps) {
    if (!VideoChannel::set_encoding_bitrate(bps)) {
        return false;
    }
    if (m_estimator) {
        m_estimator->set_video_encoding_bitrate(bps);
    }
    return true;
}

void UdpVideoChannel::SetEncoderCodec(const zor::medialib::Codec& codec) {
    m_encoderPayloadType = codec.payload_type;
    m_encoderPayloadClass = codec.payload_class;
    m_fecShare = codec.payload_class == zor::medialib::PayloadClass::H264UC ? 66 : 100;
    VideoChannel::SetEncoderCodec(codec);
}

void UdpVideoChannel::SetMaximumFrameRate(std::uint32_t fps) {
    m_udpGraph->RunOnDispatcher([this, fps] {
        VideoChannel::SetMaximumFrameRate(fps);
        m_maximumFrameRate = fps;
    });
}

void UdpVideoChannel::SetMute(bool mute) {
    VideoCodecGraph& codec = GetCodecGraph();
    if (codec.GetVideoMute() == mute) {
        Log().Debug("%s: no need to %s video again", "SetMute", mute ? "mute" : "unmute");
        return;
    }
    codec.SetVideoMute(mute);
    if (m_udpGraph->IsTransmitting() && !is_art_enabled()) {
        m_udpGraph->RunOnDispatcher([this, mute] { enable_bandwidth_estimation(!mute, false); });
    }
}

bool UdpVideoChannel::is_art_enabled() const {
    return zor::sip::SdpMediaChannel::is_art_enabled(m_udpGraph->rtcp_feedback_type());
}

bool UdpVideoChannel::is_remb_enabled() const {
    return zor::sip::SdpMediaChannel::is_remb_enabled(m_udpGraph->rtcp_feedback_type());
}

bool UdpVideoChannel::enable_bandwidth_estimation(bool enable, bool apply_start) {
    const auto holder = m_udpGraph->get_bandwidth_estimator_holder();
    if (!enable) {
        if (holder) {
            holder->set_bandwidth_estimator(nullptr);
        }
        if (apply_start) {
            set_current_bitrate(transmit_ceiling(), true);
        }
        return !holder || !holder->get_bandwidth_estimator();
    }

    zor::base::SettingsIO* settings = Settings();
    std::optional<zor::base::SettingsIO> subkey;
    if (settings != nullptr) {
        subkey.emplace(settings->CreateSubkeySettingsIO("BandwidthEstimation"));
    }
    VideoCodecGraph& codec = GetCodecGraph();
    zor::medialib::AspectRatio wide = zor::medialib::AspectRatio::R16_9;
    const VideoResolution initial = codec.get_initial_resolution(wide);
    const std::uint32_t resolution_ceiling =
        codec.get_max_bitrate_for_resolution(initial, kInitialFrameRate);
    std::uint32_t minimum_setting = 320000;
    std::uint32_t start_setting = resolution_ceiling;
    if (subkey) {
        minimum_setting = static_cast<std::uint32_t>(
            subkey->ReadLong(settingkeys::MINIMUM_VIDEO_BITRATE, 320000, 100000000, 320000));
        start_setting = static_cast<std::uint32_t>(subkey->ReadLong(
            settingkeys::START_VIDEO_BITRATE, 320000, 100000000, resolution_ceiling));
    }
    const std::uint32_t maximum = transmit_ceiling();
    const std::uint32_t start = std::min(start_setting, maximum);
    const std::uint32_t minimum = std::min({minimum_setting, start_setting, maximum});

    if (holder) {
        const std::string name = m_udpGraph->GetName();
        if (is_art_enabled()) {
            auto art = std::make_unique<zor::medialib::ARTBandwidthEstimator>(
                minimum, start, maximum, fec_type(), m_fecShare, name);
            auto* raw = art.get();
            SetEstimator(holder->set_bandwidth_estimator(std::move(art)));
            if (m_estimator) {
                const bool loss_adapter =
                    settings == nullptr ||
                    settings->ReadBoolean(settingkeys::ENABLE_LOSS_ADAPTER, true);
                if (!loss_adapter) {
                    Log().Info(
                        "%s: Bandwidth packet loss adapter has been disabled in the "
                        "settings.",
                        "enable_bandwidth_estimation");
                }
                raw->enable_loss_adapter(loss_adapter);
            }
        } else {
            SetEstimator(holder->set_bandwidth_estimator(
                std::make_unique<zor::medialib::DBABandwidthEstimator>(
                    minimum, start, maximum, fec_type(), m_fecShare, name)));
        }
    }
    if (m_estimator) {
        if (subkey) {
            m_estimator->load_knowledge(*subkey);
        }
        if (apply_start) {
            set_current_bitrate(start, true);
        }
    }
    return m_estimator != nullptr;
}

void UdpVideoChannel::SetEstimator(std::shared_ptr<zor::medialib::BandwidthEstimator> estimator) {
    m_udpGraph->RunOnDispatcher([this, &estimator] { m_estimator = std::move(estimator); });
}

void UdpVideoChannel::update_bitrate(bool force) {
    if (!m_estimator) {
        return;
    }
    const std::uint32_t b = m_estimator->get_video_bitrate();
    set_current_bitrate(b, force);
    if (m_bitrateListener != nullptr && m_estimator->is_local_maximum()) {
        m_bitrateListener->OnEstimatedVideoBitrate(b);
    }
}

void UdpVideoChannel::OnFractionLost(double fraction) {
    if (!m_estimator) {
        return;
    }
    m_estimator->set_frame_rate(m_maximumFrameRate);
    if (m_estimator->on_fraction_lost(fraction)) {
        update_bitrate(false);
    }
}

void UdpVideoChannel::OnNackRequest(unsigned count) {
    if (m_estimator) {
        m_estimator->on_nack_request(count);
    }
}

void UdpVideoChannel::OnTmmbrRequest(const zor::medialib::BitrateInfo& info) {
    if (!m_udpGraph->IsBandwidthAdaptationEnabled()) {
        return;
    }
    if (!m_udpGraph->IsTransmitting()) {
        Log().Debug("Currently not transmitting. TMMBR message ignored.");
        return;
    }
    if (m_estimator) {
        m_estimator->set_receiver_max_bitrate(info.bitrate);
    }
}

void UdpVideoChannel::OnNewMaximumTransmitBandwidth(unsigned bitrate) {
    m_maxTransmitBandwidth = bitrate;
    if (m_estimator) {
        m_estimator->set_receiver_max_bitrate(bitrate);
        update_bitrate(false);
    }
}

void UdpVideoChannel::OnEstimatedBandwidth(const zor::medialib::BitrateInfo& info) {
    std::uint32_t v = info.bitrate;
    if (zor::base::SettingsIO* settings = Settings()) {
        // A test override, read from this channel's own settings.
        const zor::base::SettingsIO test = settings->CreateSubkeySettingsIO("BandwidthTest");
        const long forced = test.ReadLong("OutgoingBandwidthValue", 0, 100000000, 0);
        if (forced != 0) {
            v = static_cast<std::uint32_t>(forced);
        }
    }
    m_receiverEstimation = v;
    Log().Trace("%s(%u)", "OnEstimatedBandwidth", v);
    if (m_estimator) {
        m_estimator->set_receiver_estimation(v);
        update_bitrate(false);
        return;
    }
    m_receiverEstimation = std::min(v, transmit_ceiling());
    set_current_bitrate(m_receiverEstimation, false);
}

void UdpVideoChannel::on_roundtrip_time(std::chrono::nanoseconds rtt,
                                        std::chrono::nanoseconds average_rtt) {
    m_udpGraph->on_roundtrip_time(rtt, average_rtt);
    if (m_estimator) {
        m_estimator->on_roundtrip_time(rtt, average_rtt);
    }
}

void UdpVideoChannel::set_fec_level(unsigned level) {
    if (!m_udpGraph->IsTransmitting()) {
        return;
    }
    const std::uint32_t applied = GetCodecGraph().set_fec_level(level);
    if (applied == m_fecLevel) {
        return;
    }
    m_fecLevel = applied;
    if (const auto& io = GetVideoIOGraph()) {
        io->set_fec_level(applied);
    }
    if (m_estimator) {
        m_estimator->set_fec_level(applied);
        update_bitrate(true);
        return;
    }
    std::uint32_t bitrate = transmit_ceiling();
    if (applied != 0) {
        bitrate = BandwidthEstimator::encoding_bitrate(fec_type(), m_fecShare, bitrate,
                                                       m_maximumFrameRate, applied);
    }
    set_current_bitrate(bitrate, false);
}

void UdpVideoChannel::on_video_source_request(const zor::medialib::MSVideoSourceRequest& request) {
    if (m_estimator) {
        if (request.entries.empty()) {
            return;
        }
        if (m_receiverEstimation != 0) {
            m_estimator->set_receiver_estimation(m_receiverEstimation);
        }
        const auto entry =
            std::find_if(request.entries.begin(), request.entries.end(),
                         [this](const auto& e) { return e.payload_type == m_encoderPayloadType; });
        if (entry != request.entries.end()) {
            const auto& histogram = entry->bitrate_histogram;
            const auto bucket = std::find_if(histogram.begin(), histogram.end(),
                                             [](std::uint16_t n) { return n != 0; });
            if (bucket != histogram.end()) {
                const auto k = static_cast<std::uint32_t>(bucket - histogram.begin()) + 1;
                const std::uint32_t ceiling = GetCodecGraph().get_max_bitrate_for_resolution(
                    VideoResolution{entry->max_width, entry->max_height}, kVsrFrameRate);
                m_estimator->set_ms_vsr_bitrate(
                    entry->min_bitrate,
                    vsr_maximum_bitrate(entry->min_bitrate, k, entry->bitrate_per_level), ceiling);
            }
        }
    }
    if (m_constraintsListener != nullptr) {
        m_constraintsListener->on_video_source_request(request);
    }
}

}  // namespace FilterGraphs
