/*
 * Watches for address and routing changes through an rtnetlink ChangeWatcher and tells a listener
 * about them. NetworkMonitor owns the thread object, which in turn owns the watcher. Start runs
 * the watch loop on its own thread, Run on the caller's, and Stop wakes the loop and joins the
 * thread if Start was called. The listener is held by plain pointer, so it must outlive the
 * watching.
 */
#include "zor/net/NetworkMonitor.h"

#include "zor/log/Category.h"
#include "zor/platform/Rtnetlink.h"

namespace zor::net {

namespace rt = zor::platform::rtnetlink;

NetworkMonitorThreadImpl::NetworkMonitorThreadImpl(NetworkMonitorListener* listener)
    : Thread("NetworkMonitorThread", Thread::Normal), m_listener(listener) {}

NetworkMonitorThread::NetworkMonitorThread(NetworkMonitorListener* listener)
    : NetworkMonitorThreadImpl(listener), m_watcher(std::make_unique<rt::ChangeWatcher>()) {}

NetworkMonitorThread::~NetworkMonitorThread() = default;

void NetworkMonitorThread::RequestStop() {
    // The watcher's eventfd wakes the blocked wait; the monitor thread closes
    // its own socket (a close from here would not end a blocked receive).
    m_watcher->Stop();
}

int NetworkMonitorThread::Run() {
    // Without a listener there is nobody to tell, so the run ends as a success before any socket
    // is opened.
    if (m_listener == nullptr) {
        return 0;
    }
    auto& log = zor::log::Category::GetInstance("NetworkMonitorThread");
    std::string error;
    if (!m_watcher->Open(error)) {
        log.Error("couldn't open PF_ROUTE socket: %s", error.c_str());
        return 1;
    }
    log.Info("NetworkMonitorThread started.");
    std::vector<rt::ChangeKind> changes;
    while (m_watcher->Wait(changes)) {
        for (const rt::ChangeKind kind : changes) {
            const auto type = static_cast<unsigned>(kind);
            const bool address =
                kind == rt::ChangeKind::AddressAdded || kind == rt::ChangeKind::AddressDeleted;
            if (address) {
                log.Info("IP Address changed 0x%x.", type);
            } else {
                log.Info("Routing table changed 0x%x.", type);
            }
            // Called on the thread that executes the loop, once per change: a batch of three gives
            // three calls. A slow listener delays the next wait.
            m_listener->onNetworkAddressChange();
        }
        changes.clear();
    }
    m_watcher->Close();
    log.Debug("NetworkMonitorThread finished.");
    return 0;
}

std::unique_ptr<NetworkMonitor> NetworkMonitor::CreateNetworkMonitor(
    NetworkMonitorListener* listener) {
    return std::unique_ptr<NetworkMonitor>(
        new NetworkMonitor(std::make_unique<NetworkMonitorThread>(listener)));
}

NetworkMonitor::NetworkMonitor(std::unique_ptr<NetworkMonitorThreadImpl> thread)
    : m_thread(std::move(thread)) {}

NetworkMonitor::~NetworkMonitor() {
    // The thread has to end before the members go, because its loop uses the watcher that m_thread
    // owns.
    NetworkMonitor::Stop();
}

int NetworkMonitor::Start() {
    m_thread->Start();
    m_started = true;
    return 0;
}

void NetworkMonitor::Stop() {
    m_thread->RequestStop();
    // A monitor driven through Run has no thread of its own to join.
    if (m_started) {
        m_thread->Join();
    }
}

int NetworkMonitor::Run() {
    return m_thread->RunInSameThread();
}

}  // namespace zor::net
