// A thread of its own with its own X connection (opened there, closed
// there): jobs run on it in the order posted. No Qt types.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zor::screencapturelib::x11 {
class Connection;
}

namespace orvo::x11 {

class X11Worker {
public:
    // The connection is null when no X server could be reached.
    using Job = std::function<void(zor::screencapturelib::x11::Connection*)>;

    X11Worker();
    // Runs the jobs already posted, then ends the thread.
    ~X11Worker();
    X11Worker(const X11Worker&) = delete;
    X11Worker& operator=(const X11Worker&) = delete;

    // Any thread.
    void post(Job job);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace orvo::x11
