#include "zor/medialib/turn/HTTPProxy.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <cctype>

#include "zor/fwt/MediaRelayInfo.h"
#include "zor/log/Category.h"
#include "zor/medialib/turn/Allocation.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/ZBuffer.h"
#include "zor/net/dns_resolver.h"

namespace zor::medialib::turn {

// --- the proxy's answer ---

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "HTTP/1.<d> 2<d><d> " at the very start.
bool status_accepted(const std::string& r) {
    return r.compare(0, 7, "HTTP/1.") == 0 && is_digit(r[7]) && r[8] == ' ' && r[9] == '2' &&
           is_digit(r[10]) && is_digit(r[11]) && r[12] == ' ';
}

}  // namespace

ProxyAnswerReader::Result ProxyAnswerReader::feed(const char* data, std::size_t length) {
    if (m_final != Result::NeedMore) {
        return m_final;
    }
    m_response.append(data, length);
    if (!m_statusAccepted) {
        if (m_response.size() < kStatusPrefix) {
            return Result::NeedMore;
        }
        if (!status_accepted(m_response)) {
            return m_final = Result::Refused;
        }
        m_statusAccepted = true;
    }
    const std::size_t end = m_response.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (m_response.size() >= kMaxHeaderBytes) {
            return m_final = Result::TooLong;
        }
        return Result::NeedMore;
    }
    if (end + 4 > kMaxHeaderBytes) {
        return m_final = Result::TooLong;
    }
    m_leftover = m_response.substr(end + 4);
    return m_final = Result::Tunnel;
}

void ProxyAnswerReader::reset() {
    m_response.clear();
    m_leftover.clear();
    m_statusAccepted = false;
    m_final = Result::NeedMore;
}

std::string ProxyAnswerReader::statusLine() const {
    std::string line = m_response.substr(0, m_response.find_first_of("\r\n"));
    if (line.size() > 200) {
        line.resize(200);
    }
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
            c = '.';
        }
    }
    return line;
}

// --- the connection ---

std::string HTTPProxy::connect_request(const std::string& host, std::uint16_t port) {
    if (host.empty() || host.find_first_of("\r\n") != std::string::npos) {
        return {};
    }
    const std::string authority =
        host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
    return "CONNECT " + authority + ":" + std::to_string(port) + " HTTP/1.1\r\nHost: " + authority +
           "\r\nProxy-Connection: Keep-Alive\r\n\r\n";
}

HTTPProxy::HTTPProxy(const std::weak_ptr<Allocation>& allocation,
                     const zor::fwt::MediaRelayInfo* relay,
                     const std::shared_ptr<zor::net::flow_control_interface>& flowControl,
                     const zor::net::ProxyInfo::ListPtr& proxies, std::uint8_t transports)
    : TCP(allocation, relay, flowControl, "medialib.turn.http"),
      m_resolver(std::make_unique<zor::net::dns_resolver>()),
      m_proxies(proxies ? proxies : std::make_shared<zor::net::ProxyInfo::List>()),
      m_transports(transports) {
    m_proxyAddresses.resize(m_proxies->size());
    m_resolver->start();
    zor::net::IOChannelDispatcher* dispatcher =
        zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    for (std::size_t i = 0; i < m_proxies->size(); ++i) {
        m_resolver->async_resolve(
            (*m_proxies)[i].host,
            m_proxySafety.Guard(
                [this, i](bool ok, std::string&&, std::vector<zor::net::inet_address>&& addresses) {
                    on_resolved(i, ok, std::move(addresses));
                }),
            dispatcher, zor::net::ip_address_family::any);
    }
}

HTTPProxy::~HTTPProxy() {
    m_proxySafety.SetNotAlive();
    m_resolver->stop();
}

void HTTPProxy::on_resolved(std::size_t index, bool ok,
                            std::vector<zor::net::inet_address>&& addresses) {
    const auto port = static_cast<std::uint16_t>((*m_proxies)[index].port);
    if (ok && !addresses.empty()) {
        for (zor::net::inet_address& address : addresses) {
            address.port(port);
        }
        m_proxyAddresses[index] = std::move(addresses);
    } else {
        m_proxyAddresses[index].assign(1, zor::net::inet_address::v4_any(0));
    }
    if (index == m_proxyIndex) {
        on_resolving_complete();
    }
}

void HTTPProxy::on_resolving_complete() {
    if (m_proxyIndex >= m_proxies->size()) {
        on_error();
        return;
    }
    const zor::net::ProxyInfo& proxy = current_proxy();
    const auto& addresses = m_proxyAddresses[m_proxyIndex];
    if (m_addressIndex < addresses.size() && addresses[m_addressIndex].is_address_specified()) {
        std::string list;
        for (const zor::net::inet_address& address : addresses) {
            list += (list.empty() ? "" : ", ") + address.to_address_string();
        }
        log().Debug("successful resolve for proxy %s:%d -> %s", proxy.host.c_str(),
                    static_cast<int>(proxy.port), list.c_str());
        on_resolving_succeeded();
        return;
    }
    log().Warn("can not resolve proxy %s:%d", proxy.host.c_str(), static_cast<int>(proxy.port));
    if (!tryNextAddress()) {
        on_error();
    }
}

void HTTPProxy::on_resolving_succeeded() {
    m_addressIndex = 0;
    start_tcp(m_proxyAddresses[m_proxyIndex][0]);
}

bool HTTPProxy::canUseNextAddress() const {
    if (m_proxyIndex + 1 < m_proxies->size()) {
        return true;
    }
    return m_proxyIndex < m_proxyAddresses.size() &&
           m_addressIndex + 1 < m_proxyAddresses[m_proxyIndex].size();
}

bool HTTPProxy::tryNextAddress() {
    if (!canUseNextAddress()) {
        return false;
    }
    m_httpPhase = NO_REQUEST;
    const auto& addresses = m_proxyAddresses[m_proxyIndex];
    if (m_addressIndex + 1 < addresses.size() &&
        addresses[m_addressIndex + 1].is_address_specified()) {
        ++m_addressIndex;
        log().Debug("try to connect to the next '%s' proxy address %s",
                    current_proxy().host.c_str(), addresses[m_addressIndex].to_string().c_str());
        start_tcp(addresses[m_addressIndex]);
        return true;
    }
    if (m_proxyIndex + 1 >= m_proxies->size()) {
        return false;
    }
    ++m_proxyIndex;
    m_addressIndex = 0;
    log().Debug("try to connect to the next proxy %s", current_proxy().host.c_str());
    if (!m_proxyAddresses[m_proxyIndex].empty()) {
        on_resolving_complete();
    }
    return true;
}

void HTTPProxy::on_tcp_connected() {
    log().Debug("connected to HTTP proxy %s, sending HTTP CONNECT",
                remoteAddress().to_string().c_str());
    start_http();
}

void HTTPProxy::start_http() {
    m_httpPhase = CONNECT_SENT;
    m_reader.reset();
    const std::string request =
        relay() != nullptr ? connect_request(relay()->hostName, relay()->tcpPort) : std::string();
    if (request.empty()) {
        log().Warn("relay host name not fit for an HTTP CONNECT request");
        on_error();
        return;
    }
    Write(zor::net::ZBuffer(std::string(request)));
}

void HTTPProxy::OnReadyToRead() {
    if (m_httpPhase == TUNNEL_UP) {
        TCP::OnReadyToRead();
        return;
    }
    if (m_httpPhase == NO_REQUEST) {
        on_error();
        return;
    }
    char chunk[1024];
    for (;;) {
        std::size_t count = 0;
        try {
            count = Read(chunk, sizeof chunk);
        } catch (const boost::system::system_error& e) {
            if (e.code() == boost::asio::error::would_block ||
                e.code() == boost::asio::error::try_again) {
                return;
            }
            count = 0;
        }
        if (count == 0) {
            on_error();
            return;
        }
        const ProxyAnswerReader::Result result = m_reader.feed(chunk, count);
        if (m_reader.statusAccepted() && m_httpPhase == CONNECT_SENT) {
            log().Trace("HTTP response from proxy %s (%s):\n%s", current_proxy().host.c_str(),
                        remoteAddress().to_string().c_str(), m_reader.statusLine().c_str());
            m_httpPhase = HEADERS;
        }
        switch (result) {
            case ProxyAnswerReader::Result::NeedMore:
                continue;
            case ProxyAnswerReader::Result::Tunnel:
                on_http_connected();
                return;
            case ProxyAnswerReader::Result::Refused:
                log().Warn("*** got wrong response from HTTP proxy %s (%s)",
                           current_proxy().host.c_str(), remoteAddress().to_string().c_str());
                log().Debug("HTTP proxy answered: %s", m_reader.statusLine().c_str());
                on_error();
                return;
            case ProxyAnswerReader::Result::TooLong:
                log().Warn("*** HTTP proxy %s (%s) sent headers beyond %u bytes",
                           current_proxy().host.c_str(), remoteAddress().to_string().c_str(),
                           static_cast<unsigned>(ProxyAnswerReader::kMaxHeaderBytes));
                on_error();
                return;
        }
    }
}

void HTTPProxy::on_http_connected() {
    log().Debug("tunnel to %s:%d via HTTP proxy (%s) established",
                relay() != nullptr ? relay()->hostName.c_str() : "",
                relay() != nullptr ? static_cast<int>(relay()->tcpPort) : 0,
                remoteAddress().to_string().c_str());
    m_httpPhase = TUNNEL_UP;
    feed(m_reader.leftover());
    const zor::base::SafetyFlag::Token alive = m_proxySafety.GetToken();
    if ((m_transports & Allocation::TRANSPORT_PSEUDO_TLS) != 0) {
        start_pseudo_tls();
    } else {
        on_tls_connected();
    }
    // What came behind the proxy's answer is read now.
    if (alive.IsAlive() && phase() != CLOSED && !m_reader.leftover().empty()) {
        TCP::OnReadyToRead();
    }
}

void HTTPProxy::on_error() {
    m_httpPhase = NO_REQUEST;
    fail_posted();
}

}  // namespace zor::medialib::turn
