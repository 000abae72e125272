#pragma once

// What a text channel's subscribers saw: new and edited messages in arrival
// order, each with the author the channel reported.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace FilterGraphs {
class TextChannel;
}

namespace FilterGraphs::test {

struct TextEvent {
    char kind;  // 'n' new, 'e' edited
    std::string source;
    int id;
    std::string text;
    friend bool operator==(const TextEvent&, const TextEvent&) = default;
};
std::ostream& operator<<(std::ostream& os, const TextEvent& e);

// Slots run on the channel's clock thread.
class TextEventLog {
public:
    void Attach(TextChannel& channel);
    std::vector<TextEvent> Get() const;
    // Until `count` events arrived, or `timeout` (real time).
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    void Add(TextEvent e);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<TextEvent> m_events;
};

}  // namespace FilterGraphs::test
