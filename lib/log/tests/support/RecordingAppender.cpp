/*
 * Copies each recorded event's bytes by explicit length, under the lock that DoAppend also takes.
 */
#include "RecordingAppender.h"

namespace zor::log::test {

std::vector<std::string> RecordingAppender::Messages() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> result;
    for (const EventPtr& e : m_events) {
        result.emplace_back(e->data(), e->size());
    }
    return result;
}

}  // namespace zor::log::test
