#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/base/SafetyFlag.h"
#include "zor/medialib/turn/TCP.h"
#include "zor/net/ProxyInfo.h"
#include "zor/net/inet_address.h"

namespace zor::net {
class dns_resolver;
}

namespace zor::medialib::turn {

// Reads an HTTP proxy's answer to CONNECT. Only the first line counts, and
// only from its first byte: "HTTP/1.<digit> 2<digit><digit> "; the headers
// must end (blank line) within kMaxHeaderBytes; what follows the blank line
// belongs to the tunnel.
class ProxyAnswerReader {
public:
    enum class Result { NeedMore, Tunnel, Refused, TooLong };
    static constexpr std::size_t kMaxHeaderBytes = 8192;
    static constexpr std::size_t kStatusPrefix = 13;  // "HTTP/1.1 200 "

    Result feed(const char* data, std::size_t length);
    void reset();

    bool statusAccepted() const { return m_statusAccepted; }
    // The status line as far as received (for log lines).
    std::string statusLine() const;
    // Bytes after the blank line, once Tunnel was returned.
    const std::string& leftover() const { return m_leftover; }

private:
    std::string m_response;
    std::string m_leftover;
    bool m_statusAccepted = false;
    Result m_final = Result::NeedMore;
};

// A TURN TCP connection through the HTTP CONNECT proxies the system names
// for the relay: resolves every proxy, connects to them one address at a
// time, asks for a tunnel to the relay's TCP port and, once it is up, runs
// as an ordinary TURN TCP connection through it.
class HTTPProxy : public TCP {
public:
    enum HttpPhase : std::uint32_t { NO_REQUEST = 0, CONNECT_SENT = 1, HEADERS = 2, TUNNEL_UP = 3 };

    HTTPProxy(const std::weak_ptr<Allocation>& allocation, const zor::fwt::MediaRelayInfo* relay,
              const std::shared_ptr<zor::net::flow_control_interface>& flowControl,
              const zor::net::ProxyInfo::ListPtr& proxies, std::uint8_t transports);
    ~HTTPProxy() override;

    bool canUseNextAddress() const override;
    bool tryNextAddress() override;
    void OnReadyToRead() override;

    HttpPhase httpPhase() const { return m_httpPhase; }
    // The request sent to the proxy; empty when the relay's host name is not
    // fit for a request line.
    static std::string connect_request(const std::string& host, std::uint16_t port);

protected:
    void on_tcp_connected() override;
    virtual void on_resolving_succeeded();
    virtual void on_http_connected();

private:
    void on_resolved(std::size_t index, bool ok, std::vector<zor::net::inet_address>&& addresses);
    void on_resolving_complete();
    void start_http();
    void on_error();
    const zor::net::ProxyInfo& current_proxy() const { return (*m_proxies)[m_proxyIndex]; }

    std::unique_ptr<zor::net::dns_resolver> m_resolver;
    ProxyAnswerReader m_reader;
    std::vector<std::vector<zor::net::inet_address>> m_proxyAddresses;
    zor::net::ProxyInfo::ListPtr m_proxies;
    std::uint64_t m_proxyIndex = 0;
    std::uint64_t m_addressIndex = 0;
    const std::uint8_t m_transports;
    HttpPhase m_httpPhase = NO_REQUEST;
    zor::base::SafetyFlag m_proxySafety;
};

}  // namespace zor::medialib::turn
