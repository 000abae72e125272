#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "zor/base/Dispatcher.h"

namespace zor::base {

// A queue of tasks run one at a time, in push order, on one dispatcher's
// thread. Pushing takes no lock and may come from any thread; the push that
// makes the queue non-empty posts one drain to the dispatcher.
//
// The two forms differ in how long a drain holds the dispatcher: a
// high_priority_queue runs until it is empty, a low_priority_queue gives the
// dispatcher back after kLowPriorityBatch tasks and posts itself again, so
// other work of the dispatcher runs in between.
//
// cancel, process_all_immediately and destruction from another thread run on
// the dispatcher and wait for it, so they must not be called while the
// dispatcher waits for the caller. Destruction drops queued tasks without
// running them; a drain already posted then does nothing.
class abstract_priority_queue {
public:
    using task = std::function<void()>;

    static constexpr std::size_t kLowPriorityBatch = 16;

    abstract_priority_queue(const abstract_priority_queue&) = delete;
    abstract_priority_queue& operator=(const abstract_priority_queue&) = delete;
    virtual ~abstract_priority_queue();

    // Any thread. An empty task is ignored.
    void push(task t);
    // Runs every queued task now: at once on the dispatcher thread, else on
    // the dispatcher while the caller waits.
    void process_all_immediately();
    // Drops every queued task without running it (same thread rules).
    void cancel();

    const std::string& name() const { return m_name; }
    Dispatcher& dispatcher() const { return m_dispatcher; }
    // Tasks pushed and not yet run or dropped (a snapshot).
    std::size_t size() const;

protected:
    // `batch` 0: a drain runs until the queue is empty.
    abstract_priority_queue(std::string name, Dispatcher& dispatcher, std::size_t batch);

private:
    struct state;

    const std::string m_name;
    Dispatcher& m_dispatcher;
    std::shared_ptr<state> m_state;
};

class high_priority_queue : public abstract_priority_queue {
public:
    high_priority_queue(std::string name, Dispatcher& dispatcher)
        : abstract_priority_queue(std::move(name), dispatcher, 0) {}
};

class low_priority_queue : public abstract_priority_queue {
public:
    low_priority_queue(std::string name, Dispatcher& dispatcher)
        : abstract_priority_queue(std::move(name), dispatcher, kLowPriorityBatch) {}
};

}  // namespace zor::base
