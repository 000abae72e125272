#include "LoopThread.h"

#include <boost/asio/post.hpp>
#include <exception>

#include "zor/base/Exception.h"

namespace zor::net::test {

LoopThread::LoopThread() : m_work(m_io.get_executor()) {
    m_thread = std::thread([this] {
        for (;;) {
            try {
                m_io.run();
                return;
            } catch (const base::Exception& e) {
                std::lock_guard lock(m_mutex);
                m_escaped.emplace_back(e.GetDescription());
            } catch (const std::exception& e) {
                std::lock_guard lock(m_mutex);
                m_escaped.emplace_back(e.what());
            }
        }
    });
}

LoopThread::~LoopThread() {
    m_work.reset();
    m_io.stop();
    m_thread.join();
}

void LoopThread::Post(std::function<void()> task) {
    boost::asio::post(m_io, std::move(task));
}

std::vector<std::string> LoopThread::Escaped() const {
    std::lock_guard lock(m_mutex);
    return m_escaped;
}

}  // namespace zor::net::test
