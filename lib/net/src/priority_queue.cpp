#include "zor/base/priority_queue.h"

#include <utility>

#include "zor/base/non_blocking/queue.h"

namespace zor::base {

// Shared with the posted drains, which may outlive the queue. Everything but
// `tasks.push` happens on the dispatcher thread, so `alive` and `draining`
// need no atomics.
struct abstract_priority_queue::state {
    explicit state(std::size_t b) : batch(b) {}

    // `all`: ignore the batch limit.
    void drain(Dispatcher& dispatcher, const std::shared_ptr<state>& self, bool all);
    void drop_all() {
        while (tasks.front() != nullptr) {
            tasks.pop();
        }
    }

    const std::size_t batch;
    non_blocking::queue<task, 64> tasks;
    bool alive = true;
    bool draining = false;
};

void abstract_priority_queue::state::drain(Dispatcher& dispatcher,
                                           const std::shared_ptr<state>& self, bool all) {
    if (!alive || draining) {
        return;  // a task of this drain asked for another one: the loop goes on
    }
    draining = true;
    std::size_t ran = 0;
    while (alive) {
        task* next = tasks.front();
        if (next == nullptr) {
            break;
        }
        if (!all && batch != 0 && ran == batch) {
            // Leave the rest to a drain behind the dispatcher's other work.
            dispatcher.Post([self, &dispatcher] { self->drain(dispatcher, self, false); });
            break;
        }
        task t = std::move(*next);
        tasks.pop();
        ++ran;
        try {
            t();
        } catch (...) {
            // The dispatcher logs it; the tasks behind it still run.
            draining = false;
            if (alive && tasks.size() != 0) {
                dispatcher.Post([self, &dispatcher] { self->drain(dispatcher, self, false); });
            }
            throw;
        }
    }
    draining = false;
}

abstract_priority_queue::abstract_priority_queue(std::string name, Dispatcher& dispatcher,
                                                 std::size_t batch)
    : m_name(std::move(name)), m_dispatcher(dispatcher), m_state(std::make_shared<state>(batch)) {}

abstract_priority_queue::~abstract_priority_queue() {
    std::shared_ptr<state> s = m_state;
    auto stop = [s] {
        s->alive = false;
        s->drop_all();
    };
    if (m_dispatcher.IsOwnThread()) {
        stop();
    } else {
        // Also waits for a drain in progress.
        m_dispatcher.SyncCall(stop);
    }
}

void abstract_priority_queue::push(task t) {
    if (!t) {
        return;
    }
    if (m_state->tasks.push(std::move(t)) == 0) {
        std::shared_ptr<state> s = m_state;
        Dispatcher* d = &m_dispatcher;
        m_dispatcher.Post([s, d] { s->drain(*d, s, false); });
    }
}

void abstract_priority_queue::process_all_immediately() {
    std::shared_ptr<state> s = m_state;
    Dispatcher* d = &m_dispatcher;
    m_dispatcher.SyncCall([s, d] { s->drain(*d, s, true); });
}

void abstract_priority_queue::cancel() {
    std::shared_ptr<state> s = m_state;
    m_dispatcher.SyncCall([s] { s->drop_all(); });
}

std::size_t abstract_priority_queue::size() const {
    return m_state->tasks.size();
}

}  // namespace zor::base
