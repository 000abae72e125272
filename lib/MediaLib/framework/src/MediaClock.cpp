#include "zor/medialib/MediaClock.h"

#include <algorithm>

#include "zor/net/IOChannelDispatcher.h"

namespace zor::medialib {

MediaClock::~MediaClock() = default;

std::chrono::nanoseconds MediaClock::get_interval() {
    return std::chrono::nanoseconds::zero();
}

void MediaClock::notify_subscribers(media_clock_time_point tick) {
    // Index walk over the live list: entries appended during the pass are
    // reached, and remove_listener moves the index back over removed entries.
    const bool outer = !m_notifying;
    const std::size_t saved = m_nextListener;
    m_notifying = true;
    m_nextListener = 0;
    while (m_nextListener < listeners.size()) {
        // The copy keeps a shared listener alive through its own removal.
        const std::shared_ptr<media_clock_listener> listener = listeners[m_nextListener++];
        listener->on_media_clock_event(tick);
    }
    m_nextListener = saved;
    m_notifying = !outer;
}

void MediaClock::add_listener(const std::shared_ptr<media_clock_listener>& listener) {
    listeners.push_back(listener);
}

void MediaClock::remove_listener(const std::shared_ptr<media_clock_listener>& listener) {
    media_clock_listener* const target = listener.get();
    std::size_t kept = 0;
    const std::size_t next = m_nextListener;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        if (listeners[i].get() == target) {
            if (m_notifying && i < next) {
                --m_nextListener;
            }
            continue;
        }
        if (kept != i) {
            listeners[kept] = std::move(listeners[i]);
        }
        ++kept;
    }
    listeners.resize(kept);
}

void MediaClock::post_function(std::function<void()> function) {
    GetDispatcher()->Post(std::move(function));
}

}  // namespace zor::medialib
