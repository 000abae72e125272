#include "zor/base/CPUInfo.h"

#include <atomic>
#include <exception>
#include <mutex>

#include "zor/base/ProcCPUInfo.h"
#include "zor/platform/SystemPaths.h"

namespace {

// One cached count: 0 until read. The value is atomic so that the unlocked
// first check is not a data race with the store under the lock.
struct CachedCount {
    std::atomic<unsigned> value{0};
    std::mutex lock;
};

CachedCount& PhysicalCores() {
    static CachedCount count;
    return count;
}

CachedCount& LogicalCores() {
    static CachedCount count;
    return count;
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
    std::lock_guard<std::mutex> guard(count.lock);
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
    std::scoped_lock guard(PhysicalCores().lock, LogicalCores().lock);
    Paths() = paths;
    PhysicalCores().value = 0;
    LogicalCores().value = 0;
}
