#include "zor/medialib/ReceiveWatchdogFilter.h"

#include "zor/net/EngineClock.h"

namespace zor::medialib {

namespace {

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               zor::net::SteadyNow().time_since_epoch())
        .count();
}

}  // namespace

ReceiveWatchdogFilter::ReceiveWatchdogFilter(const std::string& filterName) : m_lastUpdate(Now()) {
    name = filterName;
}

WatchdogSource::time_point ReceiveWatchdogFilter::get_time_of_last_update() const {
    return time_point(std::chrono::duration_cast<time_point::duration>(
        std::chrono::nanoseconds(m_lastUpdate.load(std::memory_order_relaxed))));
}

void ReceiveWatchdogFilter::reset_last_update_time() {
    m_lastUpdate.store(Now(), std::memory_order_relaxed);
}

Error ReceiveWatchdogFilter::OnData(IReceivedDataPin*, void* data, std::size_t length,
                                    const packet_ext_info& info,
                                    const zor::net::ConnectionDesc& connection) {
    reset_last_update_time();
    return out_pin.OnData(data, length, info, connection);
}

}  // namespace zor::medialib
