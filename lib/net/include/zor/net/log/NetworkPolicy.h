#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zor/log/ThreadAppender.h"

namespace zor::log {

class network_appender_factory;

// Output policy of "network": a TLS log listener on the loopback interface
// that streams every laid-out line to one connected client.
//
// Configuration: "port" (required, not 0) is the first port tried, "range"
// (1 to 10, default 1) how many consecutive ports are tried, and
// "clientFingerprint" (required) the SHA-256 fingerprint of the one client
// certificate accepted, as RFC 4572 writes it ("AB:CD:..."; a leading
// "sha-256 " is allowed).
//
// All network work runs on a dispatcher of its own, "NetLog" plus the first
// port. The server speaks TLS 1.2 with a self-signed certificate made once per
// appender, requires a client certificate and accepts only the configured
// one. One client at a time: a further connection is closed at once. Lines
// are not kept while no client is connected; a client that lets more than
// kMaxWaitingBytes of lines pile up is disconnected with one notice on
// "net_log".
class NetworkPolicy {
public:
    static constexpr LoggerThreadOrd Ordinal = LoggerThreadNetwork;
    static constexpr const char* TypeName = "network";
    static constexpr std::uint32_t kMaxRange = 10;
    static constexpr std::size_t kMaxWaitingBytes = 4 * 1024 * 1024;
    // A client that has not finished its handshake by then is dropped, so a
    // silent connection cannot hold the one client slot.
    static constexpr std::chrono::seconds kHandshakeTimeout{10};

    // Throws Appender::CreateException for a missing or zero "port" and for a
    // missing or malformed "clientFingerprint".
    NetworkPolicy(const Priority& priority, const base::json::Object& config);
    // Destroys listener and client on the dispatcher, then the dispatcher.
    ~NetworkPolicy();

    NetworkPolicy(const NetworkPolicy&) = delete;
    NetworkPolicy& operator=(const NetworkPolicy&) = delete;

    void DoReopen() {}
    void DoClose() {}
    // Takes the line over (it is moved, not copied, to the client's queue).
    void DoAppend(const Priority& priority, std::string& text);
    void getConfiguration(base::json::Object& config) const;
    // Port and fingerprint are fixed at creation.
    void UpdateConfiguration(const base::json::Object&) {}

    // The port listened on; 0 when no port of the range could be bound.
    std::uint16_t GetListeningPort() const;
    const std::string& GetDispatcherName() const;
    // "NetLog<port> listener"; empty without listener.
    std::string GetListenerName() const;
    // Whether a client is connected (a hint, read on any thread).
    bool HasClient() const { return m_hasClient.load(std::memory_order_acquire); }

    // Parses an RFC 4572 SHA-256 fingerprint; false when it is not one.
    static bool ParseFingerprint(const std::string& text, std::array<unsigned char, 32>& digest);

    struct Impl;

    static network_appender_factory _factory;

private:
    std::uint32_t m_basePort = 0;
    std::string m_fingerprintText;
    std::atomic<bool> m_hasClient{false};
    std::unique_ptr<Impl> m_impl;
};

// The "network" appender: ThreadAppender<NetworkPolicy> under its own name.
class network_appender : public ThreadAppender<NetworkPolicy> {
public:
    using ThreadAppender::ThreadAppender;
};

class network_appender_factory : public ThreadAppenderFactory<NetworkPolicy, network_appender> {};

}  // namespace zor::log
