#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/abstract_packet_dropper.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace zor::medialib {

// The RTP loss simulator of a receive chain: drops incoming RTP packets at
// random and, once per hard-loss period, makes the sequence number of a
// randomly dropped packet unrecoverable (every later copy, retransmissions
// included, is dropped too). Settings: the stream type's
// "Simulated...LossRate" and settingkeys::SIMULATED_HARD_LOSS_PERIOD.
class rtp_packet_dropper
    : public filter_with_in_out_pins<ReceivedDataPin, IReceivedDataPinOwner, ReceivedDataOutputPin>,
      public abstract_rtp_packet_dropper {
public:
    explicit rtp_packet_dropper(MediaStreamType type);

    const char* GetFilterName() const override { return name.c_str(); }
    void load_knowledge(const zor::base::SettingsIO& settings) override;

    void set_hard_loss_period(std::chrono::nanoseconds period) {
        m_period.store(period.count(), std::memory_order_relaxed);
    }

    Error OnData(IReceivedDataPin* pin, void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& connection) override;

private:
    // Receive thread only.
    std::uint16_t m_forced = 0;  // 0: none
    std::optional<std::chrono::steady_clock::time_point> m_hardLoss;
    std::atomic<std::int64_t> m_period{60'000'000'000};  // ns
};

}  // namespace zor::medialib
