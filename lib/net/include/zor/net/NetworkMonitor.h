#pragma once

#include <memory>
#include <string>

#include "zor/base/Thread.h"

namespace zor::platform::rtnetlink {
class ChangeWatcher;
}

namespace zor::net {

// Told when the routing table or an interface address changed. Called on
// the monitor's thread; implementations post their work elsewhere.
class NetworkMonitorListener {
public:
    virtual ~NetworkMonitorListener() = default;
    virtual void onNetworkAddressChange() = 0;
};

class NetworkMonitorThreadImpl : public zor::base::Thread {
public:
    explicit NetworkMonitorThreadImpl(NetworkMonitorListener* listener);

    // Ends Run from any thread, also before it has started.
    virtual void RequestStop() = 0;
    virtual const char* GetThreadClassName() const { return "NetworkMonitorThread"; }

protected:
    NetworkMonitorListener* const m_listener;  // not owned
};

// Reports every address and route change of IPv4 and IPv6 (rtnetlink) with
// one listener call each, writing "IP Address changed 0x%x." or "Routing
// table changed 0x%x." to standard error first (numbered as the BSD routing
// socket numbers them: 0xc/0xd addresses, 0x1/0x2 routes).
class NetworkMonitorThread : public NetworkMonitorThreadImpl {
public:
    explicit NetworkMonitorThread(NetworkMonitorListener* listener);
    ~NetworkMonitorThread() override;

    void RequestStop() override;

protected:
    int Run() override;

private:
    std::unique_ptr<zor::platform::rtnetlink::ChangeWatcher> m_watcher;
};

class NetworkMonitor {
public:
    static std::unique_ptr<NetworkMonitor> CreateNetworkMonitor(NetworkMonitorListener* listener);

    virtual ~NetworkMonitor();
    // Starts the thread; 0. Throws as zor::base::Thread::Start does.
    virtual int Start();
    // Ends the thread and waits for it when it was started.
    virtual void Stop();
    // Runs the monitor on the calling thread until Stop.
    virtual int Run();

private:
    explicit NetworkMonitor(std::unique_ptr<NetworkMonitorThreadImpl> thread);

    std::unique_ptr<NetworkMonitorThreadImpl> m_thread;
    bool m_started = false;
};

}  // namespace zor::net
