#include "FilterGraphs/PresentationChannel.h"

#include <algorithm>
#include <cstdint>

#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/ARTBandwidthEstimator.h"
#include "zor/medialib/BandwidthEstimator.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/bandwidth_estimator_holder.h"

namespace FilterGraphs {

using zor::medialib::BandwidthEstimator;
using zor::medialib::Error;

PresentationChannel::PresentationChannel(RTPGraph* graph) : VideoChannel(graph, false) {}

PresentationChannel::~PresentationChannel() {
    LeaveEstimator();
    // The derived channel has stopped RTCP: nothing reads it any more.
    m_ownEstimator.reset();
}

void PresentationChannel::SetOwnEstimator(std::shared_ptr<BandwidthEstimator> estimator) {
    // The last reference may go here: the estimator ends on the RTCP side's
    // sequence, which it was handed over to.
    GetRTPGraph()->RunOnDispatcher([this, &estimator] { m_ownEstimator = std::move(estimator); });
}

void PresentationChannel::LeaveEstimator() {
    if (const auto estimator = presentation_estimator()) {
        estimator->stop_presentation();
        estimator->unsubscribe(this);
    }
}

std::shared_ptr<BandwidthEstimator> PresentationChannel::get_bandwidth_estimator() const {
    const auto holder = GetRTPGraph()->get_bandwidth_estimator_holder();
    return holder ? holder->get_bandwidth_estimator() : nullptr;
}

std::shared_ptr<BandwidthEstimator> PresentationChannel::presentation_estimator() const {
    auto estimator = get_bandwidth_estimator();
    // Only the ART estimator keeps a presentation share.
    if (estimator && estimator->is_art_estimator()) {
        return estimator;
    }
    return nullptr;
}

void PresentationChannel::KeepFreezerOff() {
    GetCodecGraph().enable_video_freezer(false);
}

Error PresentationChannel::StartReceiving() {
    Log().Trace("%s", "StartReceiving");
    KeepFreezerOff();
    return VideoChannel::StartReceiving();
}

Error PresentationChannel::StartTransmitting() {
    Log().Trace("%s", "StartTransmitting");
    const auto holder = GetRTPGraph()->get_bandwidth_estimator_holder();
    if (!holder) {
        Log().Error("%s: no bandwidth_estimator_holder", "StartTransmitting");
    }
    auto estimator = holder ? holder->get_bandwidth_estimator() : nullptr;
    zor::base::SettingsIO* settings = Settings();
    const bool loss_adapter =
        settings == nullptr || settings->ReadBoolean(settingkeys::ENABLE_LOSS_ADAPTER, true);
    if (!loss_adapter) {
        Log().Info("%s: Bandwidth packet loss adapter has been disabled in the settings.",
                   "StartTransmitting");
    } else if (holder && !estimator) {
        Log().Info("%s: No bandwidth estimator. Creating ART estimator for presentation only.",
                   "StartTransmitting");
        auto art = std::make_unique<zor::medialib::ARTBandwidthEstimator>(
            kOwnEstimatorBitrate, kOwnEstimatorBitrate, kOwnEstimatorBitrate,
            zor::medialib::FecType{}, 100, "PresentationChannel");
        // Set up before the RTCP thread can reach it, then handed over to
        // that thread's sequence.
        art->enable_loss_adapter(true);
        // 1.5 x the ceiling, wide and saturated so a large ceiling cannot wrap.
        const std::uint64_t estimate = (std::uint64_t{3} * transmit_ceiling()) >> 1;
        art->set_receiver_estimation(
            static_cast<std::uint32_t>(std::min<std::uint64_t>(estimate, 0xFFFFFFFFu)));
        art->detach_sequence();
        estimator = holder->set_bandwidth_estimator(std::move(art));
        SetOwnEstimator(estimator);
    }
    if (estimator && estimator->is_art_estimator()) {
        estimator->subscribe(this);
        estimator->start_presentation(transmit_ceiling());
        update_bitrate(true);
    } else {
        Log().Warn("%s: no bandwidth estimator", "StartTransmitting");
    }
    return VideoChannel::StartTransmitting();
}

void PresentationChannel::update_bitrate(bool force) {
    Log().Trace("%s", "update_bitrate");
    const auto estimator = presentation_estimator();
    if (!estimator) {
        return;
    }
    std::uint32_t b = estimator->get_presentation_bitrate();
    if (b == 0) {
        b = GetNegotiatedBitRate();
    }
    if (b != 0) {
        set_current_bitrate(b, force);
    }
}

bool PresentationChannel::set_encoding_bitrate(std::uint32_t bps) {
    const bool applied = VideoChannel::set_encoding_bitrate(bps);
    if (applied) {
        if (const auto estimator = presentation_estimator()) {
            estimator->set_presentation_encoding_bitrate(bps);
        }
    }
    return applied;
}

void PresentationChannel::on_bandwidth_updated() {
    Log().Trace("%s", "on_bandwidth_updated");
    if (presentation_estimator()) {
        update_bitrate(false);
    }
}

void PresentationChannel::StopTransmitting() {
    Log().Trace("%s", "StopTransmitting");
    if (const auto estimator = presentation_estimator()) {
        estimator->stop_presentation();
        update_bitrate(true);
        estimator->unsubscribe(this);
    }
    SetOwnEstimator(nullptr);
    VideoChannel::StopTransmitting();
}

}  // namespace FilterGraphs
