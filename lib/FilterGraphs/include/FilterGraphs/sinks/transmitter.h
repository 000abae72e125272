#pragma once

#include <chrono>
#include <deque>
#include <memory>

#include "zor/base/SafetyFlag.h"
#include "zor/medialib/Error.h"
#include "zor/medialib/PutBufferProxy.h"
#include "zor/t140/message.h"

namespace zor::medialib {
class MediaClock;
}

namespace FilterGraphs::sinks {

// The sending end of a text channel: queues submitted messages and pushes
// them on "out", one per 20 ms tick, then `idle_tick_limit` empty frames,
// then idles until the next submit. The queue and the timer live on the
// media clock's thread; submit only posts there, start and stop run there
// while the caller waits.
class transmitter : public zor::medialib::PutBufferProxy {
public:
    static constexpr std::chrono::milliseconds kTick{20};

    // `clock` must outlive the transmitter.
    transmitter(zor::medialib::MediaClock& clock, int idle_tick_limit);
    ~transmitter() override;

    const char* GetFilterName() const override { return "t140 transmitter"; }

    // Announces text (T.140, 1000 Hz, 500 ticks a frame) on "out" and starts
    // it; the first error.
    zor::medialib::Error start();
    // Pushes every queued message, then stops "out".
    void stop();
    void submit(t140::message&& msg);

private:
    class buffering;

    // On the clock's thread.
    void enqueue(t140::message&& msg);
    void on_tick();
    void push(const t140::message* msg);
    template <class F>
    auto on_clock_thread(F&& f);

    zor::medialib::MediaClock* const m_clock;
    // Made at the first submit, on the clock's thread; armed while busy.
    std::unique_ptr<buffering> m_timer;
    bool m_busy = false;
    int m_countdown = 0;
    // Time of the last frame pushed.
    std::chrono::nanoseconds m_lastPush{0};
    std::deque<t140::message> m_queue;
    const int idle_tick_limit;
    zor::base::SafetyFlag m_safety;
};

}  // namespace FilterGraphs::sinks
