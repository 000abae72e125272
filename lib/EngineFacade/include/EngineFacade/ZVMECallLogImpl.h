/*
 * Gives the application the endpoint's call log: its counters, its size and age limits, and
 * queries over its entries. Query results are ZVMECallInfo objects, the same interface that
 * describes a running call, so one piece of application code can show both.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMECallLog.h"
#include "calllog/CallLog.h"

// The call-log facade over the endpoint's calllog::CallLog.
class ZVMECallLogImpl final : public ZVMECallLog, public facade::FacadeObject<calllog::CallLog> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMECallLogImpl> CreateFromCallLog(
        std::shared_ptr<calllog::CallLog> engine,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMECallLogImpl(std::shared_ptr<calllog::CallLog> engine,
                    std::shared_ptr<const facade::FacadeContext> context);

    std::int64_t entries() const override;
    std::int64_t inboundCalls() const override;
    std::int64_t outboundCalls() const override;
    std::int64_t missedCalls() const override;
    std::optional<std::chrono::sys_seconds> oldestEntryDate() const override;
    std::optional<std::chrono::sys_seconds> newestEntryDate() const override;
    std::int64_t maxEntries() const override;
    std::int64_t maxAge() const override;
    // Either limit can be left out, and leaving it out is not the same as 0: set(0, std::nullopt)
    // names a limit of 0 entries and no age.
    ZVMEErrorPtr set(std::optional<std::int64_t> maxEntries,
                     std::optional<std::int64_t> maxAge) override;
    ZVMEErrorPtr purge() override;
    // An empty vector can mean no match or a failure, so pass an error pointer to tell them apart.
    std::vector<std::shared_ptr<ZVMECallInfo>> query(std::int32_t filter, std::int32_t sortOrder,
                                                     ZVMEErrorPtr* error) const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }

private:
    // The member pointer selects the engine method that supplies the date. That method is not
    // const, so it must be called on a non-const CallLog even though this function is const.
    std::optional<std::chrono::sys_seconds> Date(
        const char* fullName, zor::base::NtpTime (calllog::CallLog::*read)()) const;
};
