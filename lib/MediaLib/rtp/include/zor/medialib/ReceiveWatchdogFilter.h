#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/WatchdogSource.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace zor::medialib {

// Passes every received datagram on unchanged and notes when the last one
// came, for a WatchdogManager. The receive thread writes the time, the
// manager's dispatcher reads it.
class ReceiveWatchdogFilter
    : public filter_with_in_out_pins<ReceivedDataPin, IReceivedDataPinOwner, ReceivedDataOutputPin>,
      public WatchdogSource {
public:
    // The last update starts at construction.
    explicit ReceiveWatchdogFilter(const std::string& filterName);

    const char* GetFilterName() const override { return "ReceiveWatchdogFilter"; }

    std::string get_name() const override { return name; }
    time_point get_time_of_last_update() const override;
    void reset_last_update_time() override;

    Error OnData(IReceivedDataPin* pin, void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& connection) override;

private:
    std::atomic<std::int64_t> m_lastUpdate;  // steady-clock nanoseconds
};

}  // namespace zor::medialib
