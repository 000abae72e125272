#pragma once
// Interim stand-in until the dispatchers land; replaced at that merge.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <thread>

namespace zor::net {

class IOChannelDispatcher : public boost::asio::io_context {
public:
    static std::unique_ptr<IOChannelDispatcher> Create(std::string name, int priority);
    static std::unique_ptr<IOChannelDispatcher> CreateSameThread();
    static IOChannelDispatcher* GetCurrentDispatcher();
    IOChannelDispatcher();
    ~IOChannelDispatcher();

private:
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
    std::thread m_thread;
    bool m_sameThread = false;
};

}  // namespace zor::net
