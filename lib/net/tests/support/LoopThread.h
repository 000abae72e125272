#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zor::net::test {

// An event loop on a thread of its own, as a dispatcher runs one. Exceptions
// that escape a handler are kept (see Escaped) and the loop goes on.
class LoopThread {
public:
    LoopThread();
    ~LoopThread();
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    boost::asio::io_context& io() { return m_io; }
    bool InLoopThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Runs `task` on the loop thread and waits for it; its exception is
    // rethrown here.
    template <class F>
    auto Run(F&& task) -> decltype(task()) {
        using R = decltype(task());
        std::packaged_task<R()> packaged(std::forward<F>(task));
        std::future<R> result = packaged.get_future();
        Post([&packaged] { packaged(); });
        return result.get();
    }
    void Post(std::function<void()> task);
    // Waits until every handler queued before this call has run.
    void Drain() {
        Run([] {});
    }
    // Texts of exceptions that escaped handlers.
    std::vector<std::string> Escaped() const;

private:
    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_escaped;
    std::thread m_thread;
};

}  // namespace zor::net::test
