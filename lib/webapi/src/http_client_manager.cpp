/*
 * Owns the clients, the I/O loop their exchanges run on and the cookie jar they share. The jar is
 * filled from the I/O thread and read from the threads that call execute, hence its lock; the
 * client list has none, so creation and removal must not overlap.
 */
#include "zor/webapi/http_client_manager.h"

#include <algorithm>
#include <mutex>

#include "zor/net/IOChannelDispatcher.h"
#include "zor/webapi/http_client.h"

namespace zor::webapi {

namespace {

cookie_jar::time_point WallNow() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

}  // namespace

http_client_manager::http_client_manager()
    : m_loop(zor::net::IOChannelDispatcher::Create("", zor::base::Thread::Normal)) {}

http_client_manager::~http_client_manager() {
    // Completions that the loop still runs while it winds down find this set
    // and deliver nothing; then the loop and its thread go, and with them
    // every exchange in flight.
    m_stopping.store(true, std::memory_order_release);
    m_loop.reset();
    m_clients.clear();
}

std::shared_ptr<http_client> http_client_manager::CreateHttpClient(http_client_callback* callback) {
    auto client = std::make_shared<http_client>(this, callback);
    // Needed by execute, which locks it; a strong pointer here would keep the client alive
    // forever.
    client->m_self = client;
    m_clients.push_back(client);
    return client;
}

// An exchange in flight goes on, but its outcome is dropped once the client is gone. An unknown
// pointer is ignored.
void http_client_manager::RemoveHttpClient(http_client* client) {
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [client](const auto& entry) { return entry.get() == client; });
    if (it != m_clients.end()) {
        m_clients.erase(it);
    }
}

void http_client_manager::update_cookies(const url& request_url,
                                         const std::vector<std::string>& set_cookie_values) {
    const std::string host = request_url.host();
    const std::string path = request_url.path();
    const cookie_jar::time_point now = WallNow();
    // One lock for the whole batch, so a reader sees a response's cookies together or not at all.
    std::unique_lock lock(m_cookie_lock);
    for (const std::string& value : set_cookie_values) {
        m_cookies.set_cookie(value, host, path, now);
    }
}

std::vector<std::string> http_client_manager::get_cookies(const url& request_url) const {
    const bool secure = request_url.protocol() == "https";
    const std::string host = request_url.host();
    const std::string path = request_url.path();
    const cookie_jar::time_point now = WallNow();
    // Shared, so clients on several threads can read at once.
    std::shared_lock lock(m_cookie_lock);
    return m_cookies.cookies_for(host, path, secure, now);
}

}  // namespace zor::webapi
