/*
 * Runs tasks on a fixed set of threads, each with its own deque, condition variable and X
 * connection, while one mutex guards all the deques and the stop flag. enqueue() picks the thread
 * from the affinity, and run() takes one task at a time from its deque.
 */
#include "ScreenSharing/SharedItemCaptureQueue.h"

#include <zor/medialib/X11Connection.h>

#include <algorithm>
#include <latch>

namespace orvo {

namespace x11 = zor::screencapturelib::x11;

std::shared_ptr<SharedItemCaptureQueue> SharedItemCaptureQueue::shared() {
    static std::mutex mutex;
    // Weak, so this static does not keep the queue alive; the mutex stops two callers from each
    // creating one.
    static std::weak_ptr<SharedItemCaptureQueue> current;
    std::lock_guard lock(mutex);
    auto queue = current.lock();
    if (!queue) {
        queue = std::make_shared<SharedItemCaptureQueue>();
        current = queue;
    }
    return queue;
}

SharedItemCaptureQueue::SharedItemCaptureQueue(int workers) {
    workers = std::max(workers, 1);
    std::latch opened(workers);
    // All workers exist before the first thread starts, since each thread keeps a plain pointer to
    // its own.
    for (int i = 0; i < workers; ++i) {
        workers_.push_back(std::make_unique<Worker>());
    }
    threads_.reserve(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i) {
        threads_.emplace_back([this, &opened, worker = workers_[std::size_t(i)].get()] {
            auto connection = x11::Connection::Open();
            opened.count_down();
            run(*worker, std::move(connection));
        });
    }
    // The threads use the latch on this stack frame, so the constructor must not return before
    // each has counted down.
    opened.wait();
}

SharedItemCaptureQueue::~SharedItemCaptureQueue() {
    // Outlives the locked block, so whatever the dropped tasks hold is released after the mutex is
    // free and the threads are joined.
    std::vector<std::deque<Task>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& worker : workers_) {
            dropped.push_back(std::move(worker->tasks));
            worker->wake.notify_all();
        }
    }
    for (auto& thread : threads_) {
        thread.join();
    }
}

void SharedItemCaptureQueue::enqueue(std::uint64_t affinity, Task task) {
    // Window numbers differ in their high bits per client: mix them down.
    std::uint64_t h = affinity * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    Worker& worker = *workers_[std::size_t(h % workers_.size())];
    {
        std::lock_guard lock(mutex_);
        worker.tasks.push_back(std::move(task));
    }
    worker.wake.notify_one();
}

void SharedItemCaptureQueue::run(Worker& worker, std::unique_ptr<x11::Connection> connection) {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            worker.wake.wait(lock, [&] { return stopping_ || !worker.tasks.empty(); });
            // Tested before taking a task, so a stopping queue leaves its remaining tasks unrun.
            if (stopping_) {
                return;
            }
            task = std::move(worker.tasks.front());
            worker.tasks.pop_front();
        }
        // Runs without the lock, so a slow capture blocks neither enqueue() nor the other workers.
        task(connection.get());
    }
}

}  // namespace orvo
