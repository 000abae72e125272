#pragma once

// What the code under test announces on its own threads (signals of the
// handler, the media controls, ...), one text each, for the test thread to
// wait on.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zor::mediaengine::test {

class Announcements {
public:
    void Add(std::string what) {
        std::lock_guard lock(m_mutex);
        m_seen.push_back(std::move(what));
        m_changed.notify_all();
    }
    // Waits (bounded) until `what` was announced; returns and forgets every
    // announcement so far.
    std::vector<std::string> WaitFor(const std::string& what, std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] {
            return std::find(m_seen.begin(), m_seen.end(), what) != m_seen.end();
        });
        return std::exchange(m_seen, {});
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_seen;
};

}  // namespace zor::mediaengine::test
