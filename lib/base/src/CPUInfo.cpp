#include "zor/base/CPUInfo.h"

#include <atomic>
#include <exception>

#include "zor/base/ProcCPUInfo.h"
#include "zor/base/Semaphore.h"
#include "zor/platform/SystemPaths.h"

namespace {

// One cached count: 0 until read. The value is atomic so that the unlocked
// first check is not a data race with the store under the lock.
struct CachedCount {
    std::atomic<unsigned> value{0};
    zor::base::BinarySemaphore lock{false};
};

// Holds a count's lock for one scope; a lock that cannot be taken throws.
class Locked {
public:
    explicit Locked(zor::base::BinarySemaphore& lock) : m_lock(lock) {
        if (!m_lock.Wait()) {
            throw std::exception();
        }
    }
    ~Locked() { m_lock.Unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    zor::base::BinarySemaphore& m_lock;
};

CachedCount& PhysicalCores() {
    static CachedCount* count = new CachedCount;  // never destroyed: usable until exit
    return *count;
}

CachedCount& LogicalCores() {
    static CachedCount* count = new CachedCount;  // never destroyed: usable until exit
    return *count;
}

// Roots for the reads; replaced only by ResetForTest, before reads start.
zor::platform::SystemPaths& Paths() {
    static zor::platform::SystemPaths paths;
    return paths;
}

template <class Read>
unsigned ReadOnce(CachedCount& count, Read read) {
    if (unsigned v = count.value.load(std::memory_order_acquire)) {
        return v;
    }
    Locked guard(count.lock);
    if (unsigned v = count.value.load(std::memory_order_acquire)) {
        return v;  // another thread read it while we waited
    }
    unsigned v = read(ProcCPUInfo(Paths()));  // throws: the next call tries again
    count.value.store(v, std::memory_order_release);
    return v;
}

}  // namespace

unsigned CPUInfo::GetNumberOfCPUCores() {
    return ReadOnce(PhysicalCores(), [](const ProcCPUInfo& r) { return r.GetNumberOfCPUCores(); });
}

unsigned CPUInfo::GetNumberOfLogicalCores() {
    return ReadOnce(LogicalCores(),
                    [](const ProcCPUInfo& r) { return r.GetNumberOfLogicalCores(); });
}

void CPUInfo::BindThreadToCore(unsigned) {}

void CPUInfo::ResetForTest(const zor::platform::SystemPaths& paths) {
    Locked physical(PhysicalCores().lock);
    Locked logical(LogicalCores().lock);
    Paths() = paths;
    PhysicalCores().value = 0;
    LogicalCores().value = 0;
}
