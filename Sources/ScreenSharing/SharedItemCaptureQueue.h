// The workers that capture the share picker's thumbnails, each with its own
// X connection (opened before the queue is returned, closed with it). One
// queue is shared while anyone holds it; the last holder ends it on the GUI
// thread, which waits for the running captures.
#pragma once

#include <condition_variable>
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

    // Any thread; tasks may run in parallel. Tasks still queued when the
    // queue ends are dropped without running.
    void enqueue(Task task);
    int workerCount() const { return static_cast<int>(threads_.size()); }

private:
    void run(std::unique_ptr<zor::screencapturelib::x11::Connection> connection);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace orvo
