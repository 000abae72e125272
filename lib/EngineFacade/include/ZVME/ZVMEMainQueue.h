#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "zor/medialib/UiExecutor.h"

// A main queue for programs without a UI toolkit (tests, the example): work
// posted from any thread runs, in the order posted, when the owner's thread
// calls RunPending or RunUntil.
class ZVMEMainQueue : public zor::medialib::UiExecutor {
public:
    ZVMEMainQueue() = default;
    ZVMEMainQueue(const ZVMEMainQueue&) = delete;
    ZVMEMainQueue& operator=(const ZVMEMainQueue&) = delete;

    void Post(std::function<void()> work) override;

    // Runs the work queued when called (not what that work posts); returns
    // how many items ran.
    std::size_t RunPending();
    // Runs work as it arrives until `done` answers true (asked first, after
    // every item and every few milliseconds while idle) or `limit` has passed;
    // answers whether `done` answered true.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

    std::size_t PendingCount() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::function<void()>> m_work;  // guarded by m_mutex
};
