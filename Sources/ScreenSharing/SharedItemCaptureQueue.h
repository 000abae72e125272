// The workers that capture the share picker's thumbnails, each with its own
// X connection (opened before the queue is returned, closed with it). One
// queue is shared while anyone holds it; the last holder ends it on the GUI
// thread, which waits for the running captures.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zor::screencapturelib::x11 {
class Connection;
}

namespace orvo {

class SharedItemCaptureQueue {
public:
    // The connection is null when the worker could not open one.
    using Task = std::function<void(zor::screencapturelib::x11::Connection*)>;

    static constexpr int kWorkers = 4;

    // The one queue while it is held; a new one otherwise.
    static std::shared_ptr<SharedItemCaptureQueue> shared();

    explicit SharedItemCaptureQueue(int workers = kWorkers);
    ~SharedItemCaptureQueue();
    SharedItemCaptureQueue(const SharedItemCaptureQueue&) = delete;
    SharedItemCaptureQueue& operator=(const SharedItemCaptureQueue&) = delete;

    // Any thread. Tasks of one `affinity` (an item's number) run on one
    // worker in order, so one connection redirects that window; others may
    // run in parallel. Tasks still queued when the queue ends are dropped
    // without running.
    void enqueue(std::uint64_t affinity, Task task);
    int workerCount() const { return static_cast<int>(threads_.size()); }

private:
    struct Worker {
        std::condition_variable wake;
        std::deque<Task> tasks;
    };
    void run(Worker& worker, std::unique_ptr<zor::screencapturelib::x11::Connection> connection);

    std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace orvo
