#pragma once

#include <chrono>
#include <optional>

#include "zor/base/NtpTime.h"

namespace facade {

// An engine time as a facade date: the whole seconds since 1970 that
// NtpTime::getTime gives (the fraction dropped); nullopt for the unset (zero)
// time.
std::optional<std::chrono::sys_seconds> DateFromNtpTime(const zor::base::NtpTime& time);
// A facade date as an engine time (NtpTime::FromTimeT); nullopt gives the
// zero time.
zor::base::NtpTime NtpTimeFromDate(const std::optional<std::chrono::sys_seconds>& date);

// An engine duration in seconds, and back.
double TimeIntervalFromNtpTime(const zor::base::NtpTime& time);
zor::base::NtpTime NtpTimeFromTimeInterval(double seconds);

}  // namespace facade
