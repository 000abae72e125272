#include "zor/medialib/LyncBandwidthManagementAdapter.h"

#include "zor/log/Category.h"
#include "zor/medialib/BandwidthEstimator.h"
#include "zor/medialib/LyncRtcpExtension.h"
#include "zor/medialib/RTPInputBase.h"
#include "zor/medialib/RtcpPacket.h"
#include "zor/medialib/RtpOutput.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zor::medialib {

using Adapter = RtcpController::LyncBandwidthManagementAdapter;

namespace {

std::string CategoryName(const std::string& name) {
    using zor::log::Category;
    return Category::concat(
        Category::concat(Category::concat("medialib.rtcpcontroller", ".bandwidthmanagement"),
                         ".lync"),
        name);
}

template <class Kind>
std::shared_ptr<Kind> FirstOf(LyncRtcpExtensionList& list) {
    for (const auto& e : list.extensions) {
        if (e && e->Type() == Kind::kType) {
            return std::static_pointer_cast<Kind>(e);
        }
    }
    return nullptr;
}

}  // namespace

Adapter::LyncBandwidthManagementAdapter(RtcpController& controller, const std::string& name)
    : BandwidthManagementAdapter(controller),
      m_lyncCategory(zor::log::Category::GetInstance(CategoryName(name))) {}

Adapter::~LyncBandwidthManagementAdapter() {
    m_safety.SetNotAlive();
}

const char* Adapter::GetOperationModeStr(OperationMode mode) {
    switch (mode) {
        case NORMAL:
            return "NORMAL";
        case PACKET_PAIR_FAST:
            return "PACKET_PAIR_FAST";
        case PACKET_TRAIN_FAST:
            return "PACKET_TRAIN_FAST";
    }
    return "UNKNOWN";
}

void Adapter::SetOperationMode(OperationMode mode) {
    if (mode == m_mode) {
        return;
    }
    m_mode = mode;
    m_lyncCategory.Trace("Bandwidth probing mode set: %s", GetOperationModeStr(mode));
    m_controller.expire_timer_asap();
}

bool Adapter::is_video() const {
    const RTPInputBase* input = m_controller.rtp_input();
    return input != nullptr && (input->get_stream_type() == MEDIA_STREAM_VIDEO ||
                                input->get_stream_type() == MEDIA_STREAM_SECONDARY_VIDEO);
}

void Adapter::start(boost::asio::io_context& loop) {
    m_sequence.Bind(&loop);
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_receiverSideLimit = 0;
    m_policyServerBandwidth = 0;
    m_turnServerBandwidth = 0;
    m_peerInboundBandwidth = 0;
    m_peerEstimatedBandwidth = 0;
    m_adaptationAllowed = true;
    SetOperationMode(PACKET_PAIR_FAST);
}

void Adapter::on_minimum_send_interval(duration& interval) {
    if (m_mode == PACKET_PAIR_FAST) {
        interval = kPairFastInterval;
    } else if (m_mode == PACKET_TRAIN_FAST) {
        interval = kTrainFastInterval;
    }
}

void Adapter::on_rtcp_timer_expired() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_controller.create_and_send_report();
}

void Adapter::report_packet_loss(std::uint32_t ssrc, std::uint64_t mask) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::uint32_t f = m_controller.get_feedback_type();
    const auto& output = m_controller.rtp_output();
    if (!is_video() || (f & (kFeedbackXPli | kFeedbackXArt)) == 0 || !output) {
        m_controller.create_and_send_report();
        return;
    }
    const std::uint32_t sender = output->get_active_ssrc();
    const std::uint16_t id = m_xpliRequestId++;
    MSPLIPacket xpli(sender, ssrc, id, mask);
    m_lyncCategory.Debug("outgoing X-PLI[%u]: SSRC=%u SSRCRec=%u Request=0x%llX", unsigned{id},
                         sender, ssrc, static_cast<unsigned long long>(mask));
    m_controller.send_rtcp_packet(xpli);
    ++m_controller.counters().fir_out;
}

void Adapter::OnReportCreated(ReceiversPacket& report) {
    auto list = std::dynamic_pointer_cast<LyncRtcpExtensionList>(report.extension);
    if (!list) {
        list = std::make_shared<LyncRtcpExtensionList>(
            zor::log::Category::GetInstance("medialib.rtcp"));
        report.extension = list;
    }
    auto estimate = FirstOf<LyncRtcpExtensionEstimatedBandwidth>(*list);
    if (!estimate) {
        estimate = std::make_shared<LyncRtcpExtensionEstimatedBandwidth>();
        list->extensions.push_back(estimate);
    }
    const RTPInputBase* input = m_controller.rtp_input();
    estimate->ssrc = input != nullptr ? input->ssrc_range.first : 0;
    // No measurement of our own yet: announce or ask for packet trains.
    if (estimate->ssrc != 0) {
        if (m_peerSupportsTrains) {
            estimate->bandwidth = kRequestsTrains;
            m_lyncCategory.Trace("Requesting more packet trains (SSRC %u)", estimate->ssrc);
        } else {
            estimate->bandwidth = kSupportsTrains;
        }
    }
    if (const std::uint32_t cap = m_controller.get_maximum_receive_bitrate(); cap != 0) {
        auto policy = std::make_shared<LyncRtcpExtensionPolicyServerBandwidth>();
        policy->bandwidth = cap;
        list->extensions.push_back(policy);
    }
}

void Adapter::OnRtcpPacket(const ControlPacket* packet) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (packet == nullptr ||
        (packet->packet_type != ControlPacket::SR && packet->packet_type != ControlPacket::RR)) {
        return;
    }
    const auto& report = static_cast<const ReceiversPacket&>(*packet);
    const auto* list = dynamic_cast<const LyncRtcpExtensionList*>(report.extension.get());
    if (list == nullptr) {
        return;
    }
    for (const auto& e : list->extensions) {
        if (!e) {
            continue;
        }
        switch (e->Type()) {
            case LyncRtcpExtensionEstimatedBandwidth::kType:
                OnIncomingEstimatedBandwidth(
                    static_cast<const LyncRtcpExtensionEstimatedBandwidth*>(e.get()));
                break;
            case LyncRtcpExtensionPacketLossNotification::kType:
                m_controller.on_incoming_packet_loss_notification(0);
                break;
            case LyncRtcpExtensionPolicyServerBandwidth::kType:
                OnIncomingPolicyServerBandwidth(
                    static_cast<const LyncRtcpExtensionBandwidth*>(e.get()));
                break;
            case LyncRtcpExtensionTURNServerBandwidth::kType:
                OnIncomingTURNServerBandwidth(
                    static_cast<const LyncRtcpExtensionBandwidth*>(e.get()));
                break;
            case LyncRtcpExtensionReceiverSideBandwidthLimit::kType:
                OnIncomingReceiverSideBandwidthLimit(
                    static_cast<const LyncRtcpExtensionBandwidth*>(e.get()));
                break;
            case LyncRtcpExtensionPeerInfoExchange::kType:
                OnIncomingPeerInfoExchange(
                    static_cast<const LyncRtcpExtensionPeerInfoExchange*>(e.get()));
                break;
            default:
                break;
        }
    }
}

void Adapter::OnIncomingEstimatedBandwidth(const LyncRtcpExtensionEstimatedBandwidth* ext) {
    if (ext == nullptr) {
        return;
    }
    const std::int32_t v = ext->bandwidth;
    if (v > 0) {
        if (v != m_peerEstimatedBandwidth) {
            m_lyncCategory.Info(
                "Received Estimated Bandwidth: %dKbps, confidence level %u, SSRC %u", v / 1000,
                unsigned{ext->confidence_level}, ext->ssrc);
        }
        SetOperationMode(NORMAL);
        m_peerEstimatedBandwidth = v;
        m_controller.OnEstimatedBandwidth(static_cast<unsigned>(v));
        return;
    }
    if (v == kRequestsTrains || v == kSupportsTrains) {
        if (v == kRequestsTrains) {
            m_lyncCategory.Trace("Remote endpoint requests packet trains (SSRC %u)", ext->ssrc);
        } else {
            m_lyncCategory.Trace("Remote endpoint supports packet trains (SSRC %u)", ext->ssrc);
        }
        m_peerSupportsTrains = true;
        if (m_mode == PACKET_PAIR_FAST) {
            SetOperationMode(PACKET_TRAIN_FAST);
        }
    }
    if (m_mode == PACKET_PAIR_FAST || m_mode == PACKET_TRAIN_FAST) {
        m_controller.expire_timer_asap();
    }
}

void Adapter::pass_maximum(std::uint32_t bandwidth, std::uint32_t other) {
    BandwidthFeedbackHandler* handler = m_controller.feedback_handler();
    if (bandwidth != 0 && handler != nullptr) {
        handler->OnNewMaximumTransmitBandwidth(other != 0 ? std::min(bandwidth, other) : bandwidth);
    }
}

void Adapter::OnIncomingPolicyServerBandwidth(const LyncRtcpExtensionBandwidth* ext) {
    if (ext == nullptr) {
        return;
    }
    m_lyncCategory.Trace("Received Policy Server Bandwidth: %uKbps", ext->bandwidth / 1000);
    pass_maximum(ext->bandwidth, m_turnServerBandwidth);
    m_policyServerBandwidth = ext->bandwidth;
}

void Adapter::OnIncomingTURNServerBandwidth(const LyncRtcpExtensionBandwidth* ext) {
    if (ext == nullptr) {
        return;
    }
    m_lyncCategory.Trace("Received TURN Server Bandwidth: %uKbps", ext->bandwidth / 1000);
    pass_maximum(ext->bandwidth, m_policyServerBandwidth);
    m_turnServerBandwidth = ext->bandwidth;
}

void Adapter::OnIncomingReceiverSideBandwidthLimit(const LyncRtcpExtensionBandwidth* ext) {
    if (ext == nullptr) {
        return;
    }
    m_receiverSideLimit = ext->bandwidth;
    m_lyncCategory.Trace("Received Receiver Side Bandwidth Limit: %uKbps", ext->bandwidth / 1000);
}

void Adapter::OnIncomingPeerInfoExchange(const LyncRtcpExtensionPeerInfoExchange* ext) {
    if (ext == nullptr) {
        return;
    }
    m_peerInboundBandwidth = ext->inbound_bandwidth;
    m_lyncCategory.Trace(
        "Received Peer Info Exchange, Inbound bandwidth: %uKbps, Outbound bandwidth: %uKbps",
        ext->inbound_bandwidth / 1000, ext->outbound_bandwidth / 1000);
}

std::uint32_t Adapter::calc_input_bitrate(std::uint32_t bandwidth, std::uint32_t percent) const {
    return calc_input_bitrate(bandwidth, percent, m_receiveLoss.get_loss_rate());
}

std::uint32_t Adapter::calc_input_bitrate(std::uint32_t bandwidth, std::uint32_t percent,
                                          double loss_percent) {
    const std::uint32_t audio = BandwidthEstimator::get_audio_bitrate();
    const std::uint32_t rtcp = BandwidthEstimator::get_rtcp_bitrate();
    const std::uint64_t share = std::uint64_t{bandwidth} * percent / 100;
    if (share <= std::uint64_t{audio} + rtcp + kMinimumVideoBitrate) {
        return kMinimumVideoBitrate;
    }
    const double available = static_cast<double>(share - audio - rtcp);
    double v = std::trunc((1.0 - std::min(loss_percent / 100.0, 0.3)) * available);
    v = std::trunc(v > 400000.0 ? v * 0.94 : v * 0.9);
    return std::max(static_cast<std::uint32_t>(v), kMinimumVideoBitrate);
}

}  // namespace zor::medialib
