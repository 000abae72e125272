#pragma once

#include "zor/medialib/BandwidthEstimator.h"
#include "zor/medialib/bandwidth_loss_adapter.h"

#include <cstdint>
#include <string>

namespace zor::medialib {

// Send-bitrate estimator for calls with x-art (Microsoft video source
// requests): follows the bandwidth the receiver estimates, bounded by what
// its video source requests ask for, and shares the result between the
// video and the presentation encoder. An optional loss adapter steps the
// dual bitrate down on reported loss and back up once it clears.
// Round-trip times, NACKs and TMMBR maxima do not move it.
class ARTBandwidthEstimator : public BandwidthEstimator {
public:
    ARTBandwidthEstimator(std::uint32_t config_min, std::uint32_t start, std::uint32_t config_max,
                          FecType fec_type, std::uint32_t protected_frame_percent,
                          const std::string& context);
    ~ARTBandwidthEstimator() override;

    // From the call's control thread as well.
    void enable_loss_adapter(bool enable);

    bool on_fraction_lost(double fraction) override;
    void set_receiver_estimation(std::uint32_t bps) override;
    void set_ms_vsr_bitrate(std::uint32_t min_bps, std::uint32_t max_bps,
                            std::uint32_t resolution_bps) override;
    bool is_local_maximum() override;
    std::uint32_t get_payload_estimation() const override;
    bool is_art_estimator() const override { return true; }
    std::uint32_t get_bitrate_estimation() const override;
    // The dual estimate at `percent` of the receiver's estimate, kbit/s.
    std::uint32_t get_bitrate_estimation(std::uint32_t percent) const;
    void calc_bitrates() override;

    // Hands the loss adapter the maximum dual bitrate, bounded by `bound`.
    void recalc_max_dual_bitrate(std::uint32_t bound);

    // State, for tests and logs.
    double receiver_estimation_kbps() const { return m_receiverEstimate; }
    double x_art_min_kbps() const { return m_xArtMin; }
    double x_art_max_kbps() const { return m_xArtMax; }
    bool loss_adapter_enabled() const { return m_lossAdapterEnabled; }
    const bandwidth_loss_adapter& loss_adapter() const { return m_lossAdapter; }

protected:
    void recalc_for_presentation() override;

private:
    // The entries' bodies; m_stateMutex held.
    void calc_bitrates_locked();
    std::uint32_t bitrate_estimation_locked() const;
    // D(p): the dual bitrate inside p % of the receiver's estimate, bit/s.
    std::uint32_t dual_estimate(std::uint32_t percent) const;
    std::uint32_t max_dual_bitrate(std::uint32_t bound) const;
    double previous_estimation() const;

    double m_receiverEstimate;  // kbit/s
    double m_xArtMin = 320000.0;
    double m_xArtMax;
    std::uint32_t m_resolutionBitrate = kStreamFloor;
    bool m_localMaximum = false;
    bool m_lossAdapterEnabled = false;
    bandwidth_loss_adapter m_lossAdapter;
};

}  // namespace zor::medialib
