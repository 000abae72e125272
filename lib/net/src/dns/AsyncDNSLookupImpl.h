#pragma once

#include <ares.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zor/base/SafetyFlag.h"
#include "zor/net/dns/IAsyncDNSLookup.h"
#include "zor/net/inet_address.h"

namespace zor::log {
class Category;
}

namespace zor::net {
class IOChannelDispatcher;
}

namespace zor::net::dns::AresWrapper {

// One started lookup: started by PerformLookup under the lookup object's
// mutex; c-ares answers it (also under that mutex) and marks it completed;
// the delivery on the dispatcher then calls OnLookupComplete without the
// mutex.
class AsyncDNSLookupRequest {
public:
    AsyncDNSLookupRequest(std::string name, log::Category& category);
    virtual ~AsyncDNSLookupRequest();

    AsyncDNSLookupRequest(const AsyncDNSLookupRequest&) = delete;
    AsyncDNSLookupRequest& operator=(const AsyncDNSLookupRequest&) = delete;

    virtual void PerformLookup(ares_channel channel, int family) = 0;
    // The same for a channel without DNS servers: only what needs no query
    // (the hosts file). c-ares 1.18 leaks each query it has no server for.
    virtual void PerformLocalLookup(ares_channel channel, int family) = 0;
    // Tells the listener; the request is destroyed afterwards.
    virtual void OnLookupComplete() = 0;

    bool IsCompleted() const { return m_completed; }

    static LookupError ares_error_to_lookup_error(int status);

protected:
    int m_status = -1;  // c-ares status, -1 until answered
    bool m_completed = false;
    const std::string m_name;
    log::Category& m_log;
};

class HostNameAsyncDNSLookupRequest final : public AsyncDNSLookupRequest {
public:
    HostNameAsyncDNSLookupRequest(std::string name, HostNameAsyncDNSLookupListener* listener,
                                  log::Category& category);

    void PerformLookup(ares_channel channel, int family) override;
    void PerformLocalLookup(ares_channel channel, int family) override;
    void OnLookupComplete() override;

private:
    static void OnAnswer(void* arg, int status, int timeouts, struct hostent* host);

    HostNameAsyncDNSLookupListener* const m_listener;
    std::vector<inet_address> m_addresses;
};

class SRVAsyncDNSLookupRequest final : public AsyncDNSLookupRequest {
public:
    SRVAsyncDNSLookupRequest(std::string name, SRVAsyncDNSLookupListener* listener,
                             log::Category& category);

    void PerformLookup(ares_channel channel, int family) override;
    void PerformLocalLookup(ares_channel channel, int family) override;
    void OnLookupComplete() override;

private:
    static void OnAnswer(void* arg, int status, int timeouts, unsigned char* answer, int length);

    SRVAsyncDNSLookupListener* const m_listener;
    std::vector<SRVAnswer> m_answers;
};

// The c-ares channel of one lookup object and the thread that drives it.
//
// The lookup thread polls the channel's sockets (tracked through c-ares's
// socket-state callback, so their number and descriptor values are not
// limited as with select) together with an eventfd that wakes it for new
// requests and for shutdown, and lets c-ares process each ready socket and
// its time-outs. Completed requests are handed to the dispatcher that was
// current when the object was made, one delivery at a time.
class AsyncDNSLookupImpl {
public:
    // Throws DNSConfigFailure when the channel cannot be made.
    AsyncDNSLookupImpl(const std::vector<std::string>& systemServers,
                       const std::vector<std::string>& groupServers);
    virtual ~AsyncDNSLookupImpl();

    AsyncDNSLookupImpl(const AsyncDNSLookupImpl&) = delete;
    AsyncDNSLookupImpl& operator=(const AsyncDNSLookupImpl&) = delete;

    void Start(std::unique_ptr<AsyncDNSLookupRequest> request, int family);

private:
    class LookupThread;

    void SetServers(const std::vector<std::string>& systemServers,
                    const std::vector<std::string>& groupServers);
    void Run();
    void PostDeliveryIfDue();  // under m_mutex
    void notify_ready();
    void Wake();
    static void OnSocketState(void* data, ares_socket_t socket, int readable, int writable);

    log::Category& m_log;
    IOChannelDispatcher* const m_dispatcher;
    std::vector<std::string> m_systemServers;
    std::size_t m_serverCount = 0;  // servers c-ares took

    std::mutex m_mutex;
    ares_channel m_channel = nullptr;                             // guarded by m_mutex
    std::list<std::unique_ptr<AsyncDNSLookupRequest>> m_pending;  // guarded by m_mutex
    std::map<ares_socket_t, short> m_sockets;  // poll events c-ares wants; guarded by m_mutex
    bool m_stop = false;                       // guarded by m_mutex
    bool m_deliveryPending = false;            // guarded by m_mutex

    int m_wakeFd = -1;
    // Guards the posted deliveries; a delivery also checks it after each
    // listener.
    base::SafetyFlag m_safety;
    std::unique_ptr<LookupThread> m_thread;
};

}  // namespace zor::net::dns::AresWrapper
