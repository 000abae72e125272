#pragma once

#include <cstdint>
#include <memory>

#include "FilterGraphs/VideoChannel.h"
#include "zor/medialib/bandwidth_estimator_listener.h"

namespace zor::medialib {
class BandwidthEstimator;
}  // namespace zor::medialib

namespace FilterGraphs {

// A video channel for shared content. It never creates the call's main
// estimator: it takes the presentation share of the one the call's holder
// hands out, makes an ART estimator of its own only when the call has none,
// and keeps the receive-side freezer off.
class PresentationChannel : public VideoChannel,
                            public zor::medialib::bandwidth_estimator_listener {
public:
    static constexpr std::uint32_t kOwnEstimatorBitrate = 320000;

    explicit PresentationChannel(RTPGraph* graph);
    ~PresentationChannel() override;

    zor::medialib::Error StartReceiving() override;
    zor::medialib::Error StartTransmitting() override;
    void StopTransmitting() override;
    bool set_encoding_bitrate(std::uint32_t bps) override;
    void on_bandwidth_updated() override;

    // The holder's current estimator, or empty.
    std::shared_ptr<zor::medialib::BandwidthEstimator> get_bandwidth_estimator() const;
    void update_bitrate(bool force);

    // On the control thread (the one that starts and stops transmitting).
    const std::shared_ptr<zor::medialib::BandwidthEstimator>& own_estimator() const {
        return m_ownEstimator;
    }

protected:
    // The holder's estimator when it can take a presentation share.
    std::shared_ptr<zor::medialib::BandwidthEstimator> presentation_estimator() const;
    // Decoding configuration reloads the freezer from the settings; a
    // presentation keeps it off.
    void KeepFreezerOff();
    // Leaves the estimator's subscribers before the channel goes.
    void LeaveEstimator();
    // Sets or clears the own estimator on the graph's dispatcher, where RTCP
    // feedback reads it, while the control thread waits.
    void SetOwnEstimator(std::shared_ptr<zor::medialib::BandwidthEstimator> estimator);

    // Read by RTCP feedback on the graph's dispatcher and by the control
    // thread; written through SetOwnEstimator while RTCP may run.
    std::shared_ptr<zor::medialib::BandwidthEstimator> m_ownEstimator;
};

}  // namespace FilterGraphs
