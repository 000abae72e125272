#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "zor/base/NonCopyable.h"

namespace zor::net {
class IOChannelDispatcher;
}

namespace zor::medialib {

// Time points of the media clocks: steady-clock nanoseconds of the process
// clock (zor/base/Clock.h), the same scale as packet arrival and frame playout
// times, so a test's simulated clock drives every tick.
using media_clock_time_point = std::chrono::steady_clock::time_point;

class media_clock_listener {
public:
    virtual ~media_clock_listener() = default;
    // Called once per tick on the clock's thread with the tick's scheduled
    // time (not the moment the thread woke).
    virtual void on_media_clock_event(media_clock_time_point tick) = 0;
};

// A periodic tick on a thread of its own. Owned through shared pointers.
class MediaClock : private zor::base::NonCopyable, public std::enable_shared_from_this<MediaClock> {
public:
    virtual ~MediaClock();

    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual void DelayEnable() = 0;
    virtual void DelayDisable() = 0;
    // The plain-pointer forms wrap the listener in a shared pointer that does
    // not own it: the subscriber keeps it alive until it has unsubscribed.
    virtual void Subscribe(media_clock_listener* listener) = 0;
    virtual void Unsubscribe(media_clock_listener* listener) = 0;
    virtual void Subscribe(const std::shared_ptr<media_clock_listener>& listener) = 0;
    virtual void Unsubscribe(const std::shared_ptr<media_clock_listener>& listener) = 0;
    virtual zor::net::IOChannelDispatcher* GetDispatcher() = 0;
    virtual void set_interval(std::chrono::nanoseconds interval) = 0;
    // The tick period; zero when the clock does not tell it.
    virtual std::chrono::nanoseconds get_interval();

    // Calls every listener in list order. Listeners may add or remove
    // listeners meanwhile: an appended one is called later in the same pass, a
    // removed one is not called any more, and no remaining one is skipped.
    void notify_subscribers(media_clock_time_point tick);
    void add_listener(const std::shared_ptr<media_clock_listener>& listener);
    // Removes every entry holding that listener.
    void remove_listener(const std::shared_ptr<media_clock_listener>& listener);

    // Queues `function` on the clock's thread and returns at once.
    template <class F>
    void post_to_media_clock_thread(F&& function) {
        post_function(std::function<void()>(std::forward<F>(function)));
    }

protected:
    MediaClock() = default;

    std::vector<std::shared_ptr<media_clock_listener>> listeners;

private:
    void post_function(std::function<void()> function);

    // Index of the next listener to call while notify_subscribers runs.
    std::size_t m_nextListener = 0;
    bool m_notifying = false;
};

}  // namespace zor::medialib
