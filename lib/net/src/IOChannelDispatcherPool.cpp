/*
 * Shares a growing and shrinking set of dispatchers among users and counts the users of each in
 * its slot. GetDispatcher hands out the least used dispatcher with room and has more created when
 * none has any. ReleaseDispatcher gives the place back, and once a dispatcher has no users left,
 * idle ones are dropped at once or after a delay. With the delay, a timer handler drops them in
 * small batches and arms the timer again while more are due. One lock, m_lock, covers the slots
 * and their counts throughout.
 */
#include "zor/net/IOChannelDispatcherPool.h"

#include <algorithm>
#include <exception>

#include "zor/base/ThreadException.h"
#include "zor/log/Category.h"
#include "zor/log/LogInterface.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::net {

namespace {

// The pool is used from any thread, under its lock; of the timer's arming
// calls only the expires_* forms are open to any thread.
std::chrono::nanoseconds AsDuration(const zor::base::NtpTime& delay) {
    // Whole seconds and the fraction are added separately: seconds 2 with Microseconds() 500000
    // gives 2.5 s.
    return std::chrono::seconds(delay.seconds) + std::chrono::microseconds(delay.Microseconds());
}

}  // namespace

// Runs the delayed release on the dispatcher that was current when the pool
// was made.
class IOChannelDispatcherPool::ReleaseTimer : public zor::base::Timer {
public:
    ReleaseTimer(boost::asio::io_context& loop, IOChannelDispatcherPool* pool)
        : Timer(loop), m_pool(pool) {}
    // Shutdown is called here because, once the base destructor runs, a virtual call no longer
    // reaches this class's OnExpired.
    ~ReleaseTimer() override { Shutdown(); }

protected:
    void OnExpired() override {
        if (m_pool != nullptr) {
            m_pool->doReleaseDispatchers();
        }
    }

private:
    IOChannelDispatcherPool* const m_pool;
};

// Scoped hold of m_lock. When Wait fails the constructor throws, so the destructor does not run
// and a lock that was not taken is not unlocked.
class IOChannelDispatcherPool::LockGuard {
public:
    explicit LockGuard(zor::base::MutexSemaphore& lock) : m_lock(lock) {
        if (!m_lock.Wait()) {
            throw std::exception();
        }
    }
    ~LockGuard() { m_lock.Unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    zor::base::MutexSemaphore& m_lock;
};

IOChannelDispatcherPool::IOChannelDispatcherPool(std::string name, std::int64_t slotsPerDispatcher,
                                                 std::int64_t step)
    : NamedObject(std::move(name)),
      m_slotsPerDispatcher(slotsPerDispatcher),
      m_step(step),
      m_category(zor::log::Category::GetInstance(GetName())) {
    LogTrace(GetName().c_str(), "Dispatcher pool initialization");
    // Looked up once, on the constructing thread. With no current dispatcher there is no timer for
    // the pool's whole life, and ReleaseDispatcher drops idle dispatchers directly.
    if (IOChannelDispatcher* current = IOChannelDispatcher::GetCurrentDispatcher()) {
        m_releaseTimer = std::make_unique<ReleaseTimer>(*current, this);
    }
}

IOChannelDispatcherPool::~IOChannelDispatcherPool() {
    // The timer goes first and without the lock: its handler takes the lock,
    // and the timer's destruction waits for a handler in progress.
    const bool hadTimer = m_releaseTimer != nullptr;
    m_releaseTimer.reset();
    try {
        LockGuard lock(m_lock);
        if (!hadTimer && m_slots.empty()) {
            return;
        }
        LogTrace(GetName().c_str(), "Dispatcher pool deinitialization");
        m_category.Debug("Dispatcher pool deinitialization");
        releaseDispatchers();
    } catch (const std::exception&) {
        // Reached when the lock cannot be taken. An exception must not leave a destructor, so the
        // slots are dropped without it.
        m_slots.clear();
    }
}

void IOChannelDispatcherPool::AddSlot(DispatcherPtr dispatcher) {
    LockGuard lock(m_lock);
    m_slots.push_back(Slot{std::move(dispatcher), 0});
}

IOChannelDispatcherPool::DispatcherPtr IOChannelDispatcherPool::GetDispatcher() {
    LockGuard lock(m_lock);
    LogTrace(GetName().c_str(), "Request of dispatcher");
    // A first request creates one dispatcher, not m_step of them. If that fails the exception goes
    // to the caller, so the code below can count on a slot being there.
    if (m_slots.empty()) {
        createDispatchers(1);
    }
    Slot* chosen = nullptr;
    for (Slot& slot : m_slots) {
        // A limit of 0 means any number of users per dispatcher. With limit 4 and users 4, 1, 2
        // the second slot is chosen; on a tie the strict comparison keeps the earlier slot.
        const bool hasRoom = m_slotsPerDispatcher == 0 || slot.users < m_slotsPerDispatcher;
        if (hasRoom && (chosen == nullptr || slot.users < chosen->users)) {
            chosen = &slot;
        }
    }
    if (chosen == nullptr) {
        createDispatchers(m_step);
        Slot& last = m_slots.back();
        // When nothing was appended, for example with m_step 0, the last slot is still a full one,
        // and this check turns that into the limit error.
        if (m_slotsPerDispatcher != 0 && last.users >= m_slotsPerDispatcher) {
            m_category.Error("There are not free dispatchers");
            throw DispatcherPoolException("Dispatchers limit was exceeded", -1);
        }
        chosen = &last;
    }
    ++chosen->users;
    // Copied while the lock is held. The caller shares ownership, so the dispatcher outlives its
    // slot if the pool drops it.
    DispatcherPtr result = chosen->dispatcher;
    logPoolStatistics("GetDispatcher");
    return result;
}

// Returns false, changing nothing, for a dispatcher the pool does not hold. Call it once for each
// successful GetDispatcher, since the count is what keeps a slot from being dropped.
bool IOChannelDispatcherPool::ReleaseDispatcher(const DispatcherPtr& dispatcher) {
    LockGuard lock(m_lock);
    LogTrace(GetName().c_str(), "Release of dispatcher");
    auto slot = std::find_if(m_slots.begin(), m_slots.end(),
                             [&](const Slot& s) { return s.dispatcher == dispatcher; });
    if (slot == m_slots.end()) {
        return false;
    }
    const std::int64_t users = --slot->users;
    logPoolStatistics("ReleaseDispatcher");
    if (users <= 0) {
        if (!m_releaseTimer) {
            // Drops the idle slot nearest the end of the list, which need not be the one just
            // released. The erase invalidates the iterator, hence the count copied beforehand.
            releaseUnusedDispatchers(1);
        } else if (!m_releaseTimer->is_started()) {
            // A delay already running is left alone, so a stream of releases cannot keep pushing
            // the cleanup back.
            m_releaseTimer->expires_from_now(AsDuration(m_releaseDelay));
        }
    }
    return true;
}

// Takes no lock, so the caller must hold m_lock. With limit 4 and users 4, 1, 0 the results are
// size 3, used 5, free 7 and unused 1. Without a limit the free count stays 0.
void IOChannelDispatcherPool::Statistics(std::int64_t& size, std::int64_t& usedSlots,
                                         std::int64_t& freeSlots,
                                         std::int64_t& unusedDispatchers) const {
    size = static_cast<std::int64_t>(m_slots.size());
    usedSlots = 0;
    freeSlots = 0;
    unusedDispatchers = 0;
    for (const Slot& slot : m_slots) {
        usedSlots += slot.users;
        if (m_slotsPerDispatcher != 0 && slot.users < m_slotsPerDispatcher) {
            freeSlots += m_slotsPerDispatcher - slot.users;
        }
        if (slot.users == 0) {
            ++unusedDispatchers;
        }
    }
}

void IOChannelDispatcherPool::getPoolStatistics(std::int64_t& size, std::int64_t& usedSlots,
                                                std::int64_t& freeSlots,
                                                std::int64_t& unusedDispatchers) const {
    LockGuard lock(m_lock);
    Statistics(size, usedSlots, freeSlots, unusedDispatchers);
}

void IOChannelDispatcherPool::logPoolStatistics(const std::string& prefix) const {
    // Leaves early so that the lock and the walk over the slots cost nothing when tracing is off.
    if (!m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        return;
    }
    std::int64_t size, used, free, unused;
    // The callers in this class already hold m_lock and it is taken again here, so the lock has to
    // let its owner re-enter.
    getPoolStatistics(size, used, free, unused);
    m_category.Trace(
        "%s The dispatcher pool statistics. Size=%d, Used slots=%d, Free slots=%d, Unused "
        "dispatchers=%d",
        prefix.c_str(), static_cast<int>(size), static_cast<int>(used), static_cast<int>(free),
        static_cast<int>(unused));
}

// Keeps m_step idle dispatchers in reserve and releases at most m_step per pass. With step 2 and
// size 6, 5 unused give min(2, 3) = 2, 3 unused give 1, and 2 unused give 0. Negative results
// become 0.
std::int64_t IOChannelDispatcherPool::calcReleasedDispatchersNum(std::int64_t size,
                                                                 std::int64_t unused) const {
    std::int64_t released = std::min(m_step, unused - m_step);
    if (released >= size) {
        released = size - 1;
    }
    return std::max<std::int64_t>(released, 0);
}

void IOChannelDispatcherPool::createDispatchers(std::int64_t count) {
    LogTrace(GetName().c_str(), "Creation %d dispatchers", static_cast<int>(count));
    std::int64_t made = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        try {
            createDispatcher();
            ++made;
        } catch (const zor::base::ThreadException& e) {
            m_category.Error("%s The dispatcher hasn't been created with error - '%s'",
                             "createDispatchers", e.GetDescription());
            // A partial batch counts as success, since the request can be served from what was
            // made. Only a failure on the first dispatcher reaches the caller.
            if (made > 0) {
                return;
            }
            throw zor::base::ThreadException(e.GetDescription(), e.GetCode());
        }
    }
}

std::int64_t IOChannelDispatcherPool::releaseUnusedDispatchers(std::int64_t count) {
    std::int64_t released = 0;
    // Walks from the back so that an erase does not shift the slots still to be visited. The size
    // check keeps at least one dispatcher in the pool even when all are idle.
    for (std::size_t i = m_slots.size(); i > 0 && released < count && m_slots.size() >= 2; --i) {
        if (m_slots[i - 1].users == 0) {
            // Drops the pool's reference; the dispatcher goes with its last
            // holder (its thread is joined then).
            m_slots.erase(m_slots.begin() + static_cast<std::ptrdiff_t>(i - 1));
            ++released;
        }
    }
    return released;
}

// Timer handler; takes the lock itself. With step 2, size 6 and 5 unused, successive passes drop
// 2, then 1, then stop with 3 dispatchers, 2 of them idle.
void IOChannelDispatcherPool::doReleaseDispatchers() {
    LockGuard lock(m_lock);
    std::int64_t size, used, free, unused;
    Statistics(size, used, free, unused);
    m_category.Trace(
        "The dispatcher pool statistics before destroying. Size=%d, Used slots=%d, Free slots=%d, "
        "Unused dispatchers=%d",
        static_cast<int>(size), static_cast<int>(used), static_cast<int>(free),
        static_cast<int>(unused));
    const std::int64_t count = calcReleasedDispatchersNum(size, unused);
    if (count <= 0) {
        m_category.Trace("There are not any appropriated dispatcher for destroying");
        return;
    }
    const std::int64_t released = releaseUnusedDispatchers(count);
    // A pass that released nothing gives 0 here, which ends the chain of timer runs.
    const std::int64_t next =
        released > 0 ? calcReleasedDispatchersNum(size - released, unused - released) : 0;
    m_category.Trace("%d dispatchers were destroyed, %d dispatchers will be destroyed next time",
                     static_cast<int>(released), static_cast<int>(next));
    if (next > 0 && m_releaseTimer && !m_releaseTimer->is_started()) {
        m_releaseTimer->expires_from_now(AsDuration(m_releaseDelay));
    }
}

// Ignores the user counts and drops the pool's references one by one from the front. Needs m_lock
// held.
void IOChannelDispatcherPool::releaseDispatchers() {
    while (!m_slots.empty()) {
        m_slots.erase(m_slots.begin());
    }
}

}  // namespace zor::net
