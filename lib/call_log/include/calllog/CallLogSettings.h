#pragma once

#include "zor/base/Semaphore.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"

namespace calllog {

// The two history limits in the settings store: "MaxEntries" (call records)
// and "MaxAge" (days), 0 or below for no limit, read at full width. Every
// access holds the settings' own lock; a failed wait throws std::exception.
class CallLogSettings {
public:
    explicit CallLogSettings(zor::base::SettingsIO& settings);
    virtual ~CallLogSettings();
    CallLogSettings(const CallLogSettings&) = delete;
    CallLogSettings& operator=(const CallLogSettings&) = delete;

    long GetMaxEntries() const;
    long GetMaxAge() const;
    // True when the store took the value.
    bool SetMaxEntries(long value);
    bool SetMaxAge(long value);

private:
    long Read(const char* key) const;
    bool Write(const char* operation, const char* key, long value);

    mutable zor::base::MutexSemaphore m_lock;
    zor::base::SettingsIO m_settings;
    zor::log::Category& m_log;
};

}  // namespace calllog
