#pragma once

#include "zor/base/NtpTime.h"
#include "zor/medialib/DTMFEvent.h"
#include "zor/medialib/DTMFTone.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace zor::medialib {

// When and how each digit was last reported, shared by the telephone-event
// receiver and the in-band detector (on different threads) so that a digit
// arriving both ways is reported once. Every operation holds the cache's lock.
class DTMFEventSyncCache {
public:
    explicit DTMFEventSyncCache(unsigned skip_interval_ms);
    virtual ~DTMFEventSyncCache();

    // True when the caller must drop the digit; records it otherwise. Only a
    // report of a higher type (in-band) within the skip interval after one of
    // a lower type (events) is dropped.
    bool CheckEventForSkipping(DTMFEvent event, const zor::base::NtpTime& now,
                               DTMFTransmissionType type);
    void Clear();

    void SetSkipInterval(unsigned skip_interval_ms);
    unsigned GetSkipInterval() const;

private:
    struct Entry {
        DTMFEvent event;
        zor::base::NtpTime time;
        DTMFTransmissionType type = DTMF_TRANSMISSION_EVENTS;
    };

    mutable std::mutex m_mutex;
    std::uint32_t m_skip_interval;            // ms, guarded by m_mutex
    std::map<std::uint8_t, Entry> m_entries;  // by event code, guarded by m_mutex
};

}  // namespace zor::medialib
