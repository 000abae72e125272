#pragma once

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "zor/webapi/cookie_jar.h"

namespace zor::net {
class IOChannelDispatcher;
}

namespace zor::webapi {

class http_client;
class http_client_callback;
class url;

// The event loop on which the exchanges of its clients run (one unnamed I/O
// thread at normal priority), the registry of the clients it made, and the
// cookies their responses set and their later requests send. Not process-wide:
// every user makes its own, so cookies are shared only among the clients of
// one manager.
//
// CreateHttpClient and RemoveHttpClient are called on the owner's dispatcher
// thread, which is also where the callbacks of its clients run; the cookies
// are read on the owners' threads and written on the I/O thread under a
// reader-writer lock.
//
// Destruction stops the loop and joins its thread first: exchanges still in
// flight end without a callback. Clients still held by their owners live on
// but must not be executed again.
class http_client_manager {
public:
    http_client_manager();
    virtual ~http_client_manager();

    http_client_manager(const http_client_manager&) = delete;
    http_client_manager& operator=(const http_client_manager&) = delete;

    // A new client of this manager, registered here; the owner keeps the
    // returned reference and removes the client with RemoveHttpClient.
    std::shared_ptr<http_client> CreateHttpClient(http_client_callback* callback);
    // Drops the registry's reference; a client not registered is ignored.
    void RemoveHttpClient(http_client* client);

    // Stores the cookies of the "Set-Cookie" field values of a response to a
    // request for `request_url`.
    void update_cookies(const url& request_url, const std::vector<std::string>& set_cookie_values);
    // The "name=value" pairs a request for `request_url` sends, in order.
    std::vector<std::string> get_cookies(const url& request_url) const;

    // The loop on which sessions are made.
    zor::net::IOChannelDispatcher& get_io_loop() { return *m_loop; }
    // True once destruction has begun: completions no longer deliver.
    bool is_stopping() const { return m_stopping.load(std::memory_order_acquire); }

private:
    std::unique_ptr<zor::net::IOChannelDispatcher> m_loop;
    std::atomic<bool> m_stopping{false};
    cookie_jar m_cookies;  // guarded by m_cookie_lock
    mutable std::shared_mutex m_cookie_lock;
    std::vector<std::shared_ptr<http_client>> m_clients;
};

}  // namespace zor::webapi
