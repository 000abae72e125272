#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/RtpPacketizer.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

namespace zor::medialib {

// Base of the audio encoder filters: one put-buffer input ("in") and output
// ("out"), the output's payload type set through SetPType. Keeps the loss
// the receiver reports, which an encoder with in-band repair (Opus) reads
// to size its redundancy.
class AudioEncoderFilter : public source_filter_impl<put_buffer_filter>, public RtpPacketizer {
public:
    static constexpr std::size_t kLossHistory = 20;

    // Takes one reported loss fraction (0 to 1); the expected loss becomes
    // the rounded-up percentage of the mean of the last 20.
    void set_fraction_lost(double fraction);
    // Expected loss in percent.
    std::uint32_t get_expected_loss() const { return m_expectedLoss.load(); }

private:
    std::mutex m_lossMutex;
    std::deque<double> m_losses;
    std::atomic<std::uint32_t> m_expectedLoss{0};
};

}  // namespace zor::medialib
