#include "EngineFacade/Conversions.h"

namespace facade {

std::optional<std::chrono::sys_seconds> DateFromNtpTime(const zor::base::NtpTime& time) {
    if (time == zor::base::NtpTime::ZERO_TIME) {
        return std::nullopt;
    }
    return std::chrono::sys_seconds(std::chrono::seconds(time.getTime()));
}

zor::base::NtpTime NtpTimeFromDate(const std::optional<std::chrono::sys_seconds>& date) {
    if (!date) {
        return zor::base::NtpTime::ZERO_TIME;
    }
    return zor::base::NtpTime::FromTimeT(date->time_since_epoch().count());
}

double TimeIntervalFromNtpTime(const zor::base::NtpTime& time) {
    return time.TotalSeconds();
}

zor::base::NtpTime NtpTimeFromTimeInterval(double seconds) {
    zor::base::NtpTime time;
    time.SetTimeSeconds(seconds);
    return time;
}

}  // namespace facade
