#include "EngineFacade/ZVMECallLogImpl.h"

#include <utility>

#include "EngineFacade/Conversions.h"
#include "EngineFacade/ZVMECallInfoImpl.h"

const facade::FacadeIdentity ZVMECallLogImpl::kIdentity = {"ZVMECallLogImpl", "calllog::CallLog",
                                                           "calllog::CallLog", "ZVMECallLog",
                                                           "621F63EA-3CC7-4229-9E71-B5E4015587BA"};

std::shared_ptr<ZVMECallLogImpl> ZVMECallLogImpl::CreateFromCallLog(
    std::shared_ptr<calllog::CallLog> engine,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECallLogImpl>(std::move(engine), std::move(context));
}

ZVMECallLogImpl::ZVMECallLogImpl(std::shared_ptr<calllog::CallLog> engine,
                                 std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

std::int64_t ZVMECallLogImpl::entries() const {
    return GetValue<std::int64_t>("-[ZVMECallLogImpl entries]",
                                  [](calllog::CallLog& log) { return log.GetEntries(); });
}

std::int64_t ZVMECallLogImpl::inboundCalls() const {
    return GetValue<std::int64_t>("-[ZVMECallLogImpl inboundCalls]",
                                  [](calllog::CallLog& log) { return log.GetInboundCalls(); });
}

std::int64_t ZVMECallLogImpl::outboundCalls() const {
    return GetValue<std::int64_t>("-[ZVMECallLogImpl outboundCalls]",
                                  [](calllog::CallLog& log) { return log.GetOutboundCalls(); });
}

std::int64_t ZVMECallLogImpl::missedCalls() const {
    return GetValue<std::int64_t>("-[ZVMECallLogImpl missedCalls]",
                                  [](calllog::CallLog& log) { return log.GetMissedCalls(); });
}

std::optional<std::chrono::sys_seconds> ZVMECallLogImpl::Date(
    const char* fullName, zor::base::NtpTime (calllog::CallLog::*read)()) const {
    // The zero time (empty or closed) is no date.
    return GetObject(
        fullName,
        [read](calllog::CallLog& log) { return std::optional<zor::base::NtpTime>((log.*read)()); },
        [](std::optional<zor::base::NtpTime> time) { return facade::DateFromNtpTime(*time); });
}

std::optional<std::chrono::sys_seconds> ZVMECallLogImpl::oldestEntryDate() const {
    return Date("-[ZVMECallLogImpl oldestEntryDate]", &calllog::CallLog::GetOldestEntryDate);
}

std::optional<std::chrono::sys_seconds> ZVMECallLogImpl::newestEntryDate() const {
    return Date("-[ZVMECallLogImpl newestEntryDate]", &calllog::CallLog::GetNewestEntryDate);
}

std::int64_t ZVMECallLogImpl::maxEntries() const {
    return GetValue<std::int64_t>("-[ZVMECallLogImpl maxEntries]",
                                  [](calllog::CallLog& log) { return log.GetMaxEntries(); });
}

std::int64_t ZVMECallLogImpl::maxAge() const {
    return GetValue<std::int64_t>("-[ZVMECallLogImpl maxAge]",
                                  [](calllog::CallLog& log) { return log.GetMaxAge(); });
}

ZVMEErrorPtr ZVMECallLogImpl::set(std::optional<std::int64_t> maxEntries,
                                  std::optional<std::int64_t> maxAge) {
    return Act("set:maxAge:", [&](calllog::CallLog& log) {
        std::optional<long> entries;
        std::optional<long> age;
        if (maxEntries) {
            entries = static_cast<long>(*maxEntries);
        }
        if (maxAge) {
            age = static_cast<long>(*maxAge);
        }
        return log.Set(entries, age);
    });
}

ZVMEErrorPtr ZVMECallLogImpl::purge() {
    return Act("purge", [](calllog::CallLog& log) { return log.Purge(); });
}

std::vector<std::shared_ptr<ZVMECallInfo>> ZVMECallLogImpl::query(std::int32_t filter,
                                                                  std::int32_t sortOrder,
                                                                  ZVMEErrorPtr* error) const {
    using Records = std::vector<std::shared_ptr<EndpointObject::CallInfo>>;
    const Records records =
        Query<Records>("query:sortOrder:error:", error,
                       [&](calllog::CallLog& log) { return log.Query(filter, sortOrder); });
    std::vector<std::shared_ptr<ZVMECallInfo>> result;
    result.reserve(records.size());
    for (const auto& record : records) {
        if (auto info = facade::MakeFacade<ZVMECallInfoImpl>(record, Context())) {
            result.push_back(std::move(info));
        }
    }
    return result;
}
