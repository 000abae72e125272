/*
 * Runs posted jobs one at a time, in order, on a thread that owns its X connection.
 */
#include "ScreenSharing/X11Worker.h"

#include <zor/medialib/X11Connection.h>

namespace orvo::x11 {

X11Worker::X11Worker() : thread_([this] { run(); }) {}

X11Worker::~X11Worker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void X11Worker::post(Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void X11Worker::run() {
    std::unique_ptr<zor::screencapturelib::x11::Connection> connection;
    bool opened = false;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping ends the loop only once the queue is empty, so jobs already posted still
            // run before the destructor's join returns.
            if (jobs_.empty()) {
                break;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Opening is tried once, for the first job. If it fails, that job and all later ones
        // receive null and must handle it.
        if (!opened) {
            connection = zor::screencapturelib::x11::Connection::Open();
            opened = true;
        }
        // The lock is released by now, so post() does not wait for a running job.
        job(connection.get());
    }
    // Closed on the thread that used it.
    connection.reset();
}

}  // namespace orvo::x11
