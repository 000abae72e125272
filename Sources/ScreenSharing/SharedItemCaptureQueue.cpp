#include "ScreenSharing/SharedItemCaptureQueue.h"

#include <zor/medialib/X11Connection.h>

#include <latch>

namespace orvo {

namespace x11 = zor::screencapturelib::x11;

std::shared_ptr<SharedItemCaptureQueue> SharedItemCaptureQueue::shared() {
    static std::mutex mutex;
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
    std::latch opened(workers);
    threads_.reserve(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i) {
        threads_.emplace_back([this, &opened] {
            auto connection = x11::Connection::Open();
            opened.count_down();
            run(std::move(connection));
        });
    }
    opened.wait();
}

SharedItemCaptureQueue::~SharedItemCaptureQueue() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(tasks_);
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void SharedItemCaptureQueue::enqueue(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SharedItemCaptureQueue::run(std::unique_ptr<x11::Connection> connection) {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task(connection.get());
    }
}

}  // namespace orvo
