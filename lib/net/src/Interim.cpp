// Interim stand-in until the dispatchers land.
#include <arpa/inet.h>

#include <boost/asio/post.hpp>
#include <cstring>
#include <stdexcept>

#include "zor/net/IOChannelDispatcher.h"

namespace zor::net {

namespace {
thread_local IOChannelDispatcher* t_current = nullptr;
}

// The work object keeps run() from returning while the queue is empty.
IOChannelDispatcher::IOChannelDispatcher() : m_work(get_executor()) {}

IOChannelDispatcher::~IOChannelDispatcher() {
    if (m_thread.joinable()) {
        // Posted, so handlers queued earlier run before the loop stops; the join then waits for
        // the thread to leave run().
        boost::asio::post(*this, [this] {
            m_work.reset();
            stop();
        });
        m_thread.join();
    }
    if (m_sameThread) {
        t_current = nullptr;
    }
}

std::unique_ptr<IOChannelDispatcher> IOChannelDispatcher::Create(std::string, int) {
    auto d = std::make_unique<IOChannelDispatcher>();
    auto* raw = d.get();
    d->m_thread = std::thread([raw] {
        // The variable is thread-local, so it must be set on the new thread. The raw pointer stays
        // valid because the destructor joins this thread.
        t_current = raw;
        raw->run();
    });
    return d;
}

std::unique_ptr<IOChannelDispatcher> IOChannelDispatcher::CreateSameThread() {
    auto d = std::make_unique<IOChannelDispatcher>();
    d->m_sameThread = true;
    t_current = d.get();
    return d;
}

IOChannelDispatcher* IOChannelDispatcher::GetCurrentDispatcher() {
    return t_current;
}

}  // namespace zor::net
