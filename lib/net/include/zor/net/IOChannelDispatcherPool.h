#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/base/Exception.h"
#include "zor/base/NamedObject.h"
#include "zor/base/NtpTime.h"
#include "zor/base/Semaphore.h"
#include "zor/base/Timer.h"

namespace zor::log {
class Category;
}

namespace zor::net {

class IOChannelDispatcher;

// No dispatcher slot could be had: "Dispatchers limit was exceeded", -1.
class DispatcherPoolException : public zor::base::ExceptionTemplate<DispatcherPoolException> {
public:
    DispatcherPoolException(const char* description, std::int64_t code)
        : ExceptionTemplate(description, code) {}
};

// A growing set of dispatchers shared among users. Each dispatcher serves up
// to slotsPerDispatcher users (0: no limit); a request takes a slot on the
// least used dispatcher; when all are full, `step` more are made. A
// dispatcher that lost its last user is released 60 s later by a timer on the
// dispatcher that was current when the pool was made, keeping `step` unused
// ones in reserve and never fewer than one dispatcher; without a current
// dispatcher at construction, a release frees one unused dispatcher at once.
//
// Every operation holds the pool's lock for its whole run, including the joins
// of released dispatchers. The creating dispatcher must outlive the pool.
class IOChannelDispatcherPool : public zor::base::NamedObject {
public:
    using DispatcherPtr = std::shared_ptr<IOChannelDispatcher>;

    IOChannelDispatcherPool(std::string name, std::int64_t slotsPerDispatcher, std::int64_t step);
    ~IOChannelDispatcherPool() override;

    IOChannelDispatcherPool(const IOChannelDispatcherPool&) = delete;
    IOChannelDispatcherPool& operator=(const IOChannelDispatcherPool&) = delete;

    // Takes a slot. Throws DispatcherPoolException when none can be had and
    // ThreadException when no dispatcher can be made.
    DispatcherPtr GetDispatcher();
    // Gives a slot back; false when the dispatcher is not in the pool.
    bool ReleaseDispatcher(const DispatcherPtr& dispatcher);

    void getPoolStatistics(std::int64_t& size, std::int64_t& usedSlots, std::int64_t& freeSlots,
                           std::int64_t& unusedDispatchers) const;
    void logPoolStatistics(const std::string& prefix) const;
    // How many dispatchers one release step destroys.
    std::int64_t calcReleasedDispatchersNum(std::int64_t size, std::int64_t unused) const;

    // The delay between a dispatcher's last release and the release step.
    const zor::base::NtpTime& GetReleaseDelay() const { return m_releaseDelay; }

protected:
    struct Slot {
        DispatcherPtr dispatcher;
        std::int64_t users = 0;
    };

    // Makes one dispatcher and appends its slot with 0 users (AddSlot).
    virtual void createDispatcher() = 0;
    void AddSlot(DispatcherPtr dispatcher);

    void createDispatchers(std::int64_t count);
    std::int64_t releaseUnusedDispatchers(std::int64_t count);
    void doReleaseDispatchers();
    void releaseDispatchers();

private:
    class ReleaseTimer;
    class LockGuard;

    void Statistics(std::int64_t& size, std::int64_t& usedSlots, std::int64_t& freeSlots,
                    std::int64_t& unusedDispatchers) const;

    mutable zor::base::MutexSemaphore m_lock;
    std::vector<Slot> m_slots;
    const std::int64_t m_slotsPerDispatcher;
    const std::int64_t m_step;
    const zor::base::NtpTime m_releaseDelay{60, 0};
    std::unique_ptr<ReleaseTimer> m_releaseTimer;
    zor::log::Category& m_category;
};

}  // namespace zor::net
