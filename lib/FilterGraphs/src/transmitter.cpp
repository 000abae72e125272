#include "FilterGraphs/sinks/transmitter.h"

#include <utility>

#include "zor/base/Clock.h"
#include "zor/base/Timer.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaClock.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"

namespace FilterGraphs::sinks {

using t140::message;
using zor::medialib::Error;

class transmitter::buffering : public zor::base::Timer {
public:
    buffering(boost::asio::io_context& loop, transmitter& owner) : Timer(loop), m_owner(owner) {}
    ~buffering() override { Shutdown(); }

protected:
    void OnExpired() override { m_owner.on_tick(); }

private:
    transmitter& m_owner;
};

template <class F>
auto transmitter::on_clock_thread(F&& f) {
    return m_clock->GetDispatcher()->SyncCall(std::forward<F>(f));
}

transmitter::transmitter(zor::medialib::MediaClock& clock, int idleTickLimit)
    : m_clock(&clock), idle_tick_limit(idleTickLimit) {}

transmitter::~transmitter() {
    // Posted submits and the timer run on the clock's thread: end them there,
    // so none is running while the members go.
    on_clock_thread([this] {
        m_safety.SetNotAlive();
        m_timer.reset();
    });
}

Error transmitter::start() {
    return on_clock_thread([this] {
        zor::medialib::TextMedia media(zor::medialib::TextMedia::T140);
        media.SetClockRate(1000);
        media.SetTicksPerFrame(500);
        Error result = out_pin.OnMediaChange(media);
        if (result == Error::Success) {
            result = out_pin.OnStart();
        }
        return result;
    });
}

void transmitter::stop() {
    on_clock_thread([this] {
        if (m_timer) {
            m_timer->stop();
        }
        m_busy = false;
        // What the owner submitted before the stop still goes out.
        while (!m_queue.empty()) {
            message msg = std::move(m_queue.front());
            m_queue.pop_front();
            push(&msg);
        }
        out_pin.OnStop();
    });
}

void transmitter::submit(message&& msg) {
    // The message moves into the task that runs on the clock thread.
    m_clock->post_to_media_clock_thread(
        m_safety.Guard([this, msg = std::move(msg)]() mutable { enqueue(std::move(msg)); }));
}

void transmitter::enqueue(message&& msg) {
    m_queue.push_back(std::move(msg));
    if (m_busy) {
        return;  // the running timer picks it up
    }
    if (!m_timer) {
        m_timer = std::make_unique<buffering>(*m_clock->GetDispatcher(), *this);
    }
    m_busy = true;
    m_countdown = idle_tick_limit;
    on_tick();
}

void transmitter::on_tick() {
    if (!m_busy) {
        return;
    }
    if (!m_queue.empty()) {
        message msg = std::move(m_queue.front());
        m_queue.pop_front();
        m_countdown = idle_tick_limit;
        push(&msg);
    } else if (m_countdown <= 0) {
        m_busy = false;  // idle until the next submit
        return;
    } else {
        --m_countdown;
        push(nullptr);
    }
    m_timer->expires_from_now(std::chrono::nanoseconds(kTick));
}

void transmitter::push(const message* msg) {
    ::mem_block block;
    // The message is designated, not copied; it lives until the push returns.
    block.data = reinterpret_cast<std::uint8_t*>(const_cast<message*>(msg));
    block.length = 0;
    // Each message needs an RTP time stamp of its own (1000 Hz), also when
    // several leave at once at stop: the receiver tells frames apart by it.
    auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(zor::base::MonotonicNow());
    if (m_lastPush.count() != 0 && now < m_lastPush + std::chrono::milliseconds(1)) {
        now = m_lastPush + std::chrono::milliseconds(1);
    }
    m_lastPush = now;
    block.time = now.count();
    out_pin.OnFrame(&block);
}

}  // namespace FilterGraphs::sinks
