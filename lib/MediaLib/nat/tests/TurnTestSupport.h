#pragma once

// An owner for TURN allocations over a real loopback UDP socket, and a
// scripted TURN server on another one, for the allocation tests.

#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "PeerProcess.h"
#include "UdpPeer.h"
#include "zor/fwt/stun/STUN_Message.h"
#include "zor/log/Category.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/turn/Allocation.h"
#include "zor/medialib/turn/AllocationOwner.h"
#include "zor/medialib/turn/TCP.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/UdpChannel.h"
#include "zor/net/ZBuffer.h"

namespace zor::medialib::turn::test {

using namespace std::chrono_literals;

// The filter side of an allocation: a UDP socket on 127.0.0.1 whose
// datagrams go to the allocation in `slot`, and records of what the
// allocation hands back.
// A loopback address on a port below the ephemeral range, claimed against
// the other test processes: datagrams still on their way to a socket bound to
// port 0 by a test that has ended cannot reach the sockets of the next one.
inline zor::net::inet_address ClaimedLoopback(const std::string& ip = "127.0.0.1") {
    return zor::net::inet_address::from_string(ip + ":" +
                                               std::to_string(zor::sip::test::FreeSipPort()));
}

// A UDP peer on a claimed loopback port; a port taken meanwhile is replaced.
inline std::unique_ptr<zor::net::test::UdpPeer> ClaimedUdpPeer(
    const std::string& ip = "127.0.0.1") {
    for (int attempt = 0;; ++attempt) {
        try {
            return std::make_unique<zor::net::test::UdpPeer>(ClaimedLoopback(ip));
        } catch (const std::runtime_error&) {
            if (attempt == 20) {
                throw;
            }
        }
    }
}

class FakeTurnOwner : public AllocationOwner {
public:
    struct Delivered {
        std::string bytes;
        zor::net::ConnectionDesc desc;
        bool partner = false;
        std::chrono::steady_clock::time_point receive_time{};
    };

    explicit FakeTurnOwner(zor::net::IOChannelDispatcher& dispatcher, std::int32_t component = 1)
        : m_dispatcher(dispatcher), m_component(component) {
        auto socket = std::make_shared<boost::asio::ip::udp::socket>(dispatcher);
        zor::net::configure_socket(*socket, AF_INET);
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (zor::net::bind(*socket, ClaimedLoopback(), false)) {
                break;
            }
        }
        m_local = zor::net::inet_address(socket->local_endpoint());
        dispatcher.SyncCall([&] { m_socket = std::make_unique<Socket>(*this, socket); });
    }
    ~FakeTurnOwner() {
        m_dispatcher.SyncCall([&] {
            if (slot) {
                slot->terminate_blocking(slot);
            }
            m_tcp.reset();
            m_socket.reset();
        });
    }

    const zor::net::inet_address& local() const { return m_local; }

    // The allocation under test; dispatcher thread.
    std::shared_ptr<Allocation> slot;
    zor::net::inet_address expected;
    bool partner = false;
    // The receive time handed with each datagram, as the socket filter gives it.
    std::chrono::steady_clock::time_point stamp{};

    template <class Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return pred(*this); });
    }
    // Guarded by the mutex (read them after WaitFor, or under Locked()).
    int received = 0;
    int allocDone = 0;
    std::vector<std::string> failures;
    std::vector<Delivered> delivered;
    std::uint32_t discards = 0;
    // Every datagram handed to send(), with its description.
    std::vector<Delivered> sent;
    // Every datagram handed to sendUdp() (the allocation's own requests), with
    // its destination.
    std::vector<Delivered> sentUdp;

    template <class F>
    auto Locked(F f) {
        std::lock_guard lock(m_mutex);
        return f(*this);
    }

    // AllocationOwner
    zor::log::Category* packetCategory() override {
        return &zor::log::Category::GetInstance("medialib.turn.pkt");
    }
    zor::log::Category& filterCategory() override {
        return zor::log::Category::GetInstance("medialib.turn.test");
    }
    std::string ownerName() const override { return "test"; }
    std::int32_t component() const override { return m_component; }
    Error send(void* data, std::size_t length, const zor::net::ConnectionDesc& desc) override {
        Record([&] {
            sent.push_back({std::string(static_cast<const char*>(data), length), desc});
        });
        return sendTo(data, length, desc.remote, desc.local);
    }
    Error sendUdp(void* data, std::size_t length, const zor::net::inet_address& to, bool) override {
        Record([&] {
            zor::net::ConnectionDesc desc;
            desc.remote = to;
            sentUdp.push_back({std::string(static_cast<const char*>(data), length), desc});
        });
        return sendTo(data, length, to, zor::net::inet_address::v4_any(0));
    }
    Error sendTcp(const void* data, std::size_t length) override {
        if (m_tcp) {
            m_tcp->Write(zor::net::ZBuffer(std::string(static_cast<const char*>(data), length)));
        }
        return Error::Success;
    }
    void closeTcp() override { m_tcp.reset(); }
    TCP* activeTcp() const override { return m_tcp.get(); }
    void setActiveTcp(std::unique_ptr<TCP> connection) override { m_tcp = std::move(connection); }
    Error deliver(void* data, std::size_t length, const packet_ext_info& info,
                  const zor::net::ConnectionDesc& desc) override {
        Record([&] {
            delivered.push_back({std::string(static_cast<const char*>(data), length), desc, false,
                                 info.receive_time});
        });
        return Error::Success;
    }
    bool hasPartner() const override { return partner; }
    Error deliverToPartner(void* data, std::size_t length, const packet_ext_info& info,
                           const zor::net::ConnectionDesc& desc) override {
        Record([&] {
            delivered.push_back({std::string(static_cast<const char*>(data), length), desc, true,
                                 info.receive_time});
        });
        return Error::Success;
    }
    zor::net::inet_address expectedSource() const override { return expected; }
    std::uint32_t countDiscard() override {
        std::uint32_t n = 0;
        Record([&] { n = ++discards; });
        return n;
    }
    void notifyOnAllocDone() override {
        Record([&] { ++allocDone; });
    }
    void onRelayFailure(Allocation&, const char* reason) override {
        Record([&] { failures.emplace_back(reason); });
    }

private:
    class Socket : public zor::net::UdpChannel<Socket> {
    public:
        Socket(FakeTurnOwner& owner, std::shared_ptr<socket_type> socket)
            : UdpChannel(std::move(socket), AF_INET), m_owner(owner) {
            start_read(m_buffer.data(), m_buffer.size());
        }
        void read_completed(boost::asio::mutable_buffer data, const zor::net::inet_address& sender,
                            const zor::net::inet_address& local) {
            m_owner.onDatagram(data.data(), data.size(), sender, local);
        }

    private:
        FakeTurnOwner& m_owner;
        std::array<char, 65536> m_buffer{};
    };

    void onDatagram(void* data, std::size_t length, const zor::net::inet_address& sender,
                    const zor::net::inet_address& local) {
        if (slot) {
            packet_ext_info info;
            info.receive_time = stamp;
            const zor::net::ConnectionDesc desc{zor::net::ITT_UDP, local, sender, false, local, 0};
            // The slot may be reset by what the allocation calls.
            const std::shared_ptr<Allocation> target = slot;
            (void)target->OnData(data, length, info, desc);
        }
        Record([&] { ++received; });
    }
    Error sendTo(const void* data, std::size_t length, const zor::net::inet_address& to,
                 const zor::net::inet_address& from) {
        if (!m_socket) {
            return Error::NotConnected;
        }
        m_socket->send(zor::net::ZBuffer(std::string(static_cast<const char*>(data), length)), to,
                       from);
        return Error::Success;
    }
    template <class F>
    void Record(F f) {
        {
            std::lock_guard lock(m_mutex);
            f();
        }
        m_changed.notify_all();
    }

    zor::net::IOChannelDispatcher& m_dispatcher;
    const std::int32_t m_component;
    zor::net::inet_address m_local;
    std::unique_ptr<Socket> m_socket;
    std::unique_ptr<TCP> m_tcp;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// A TURN server scripted by the test on 127.0.0.1.
class ScriptedTurnServer {
public:
    ScriptedTurnServer() : m_peer(ClaimedUdpPeer()) {}

    const zor::net::inet_address& address() const { return m_peer->Address(); }

    struct Request {
        zor::fwt::STUN_Message message;
        std::string bytes;  // the parsed buffer (DATA and integrity refer to it)
        zor::net::inet_address from;
    };

    // The next datagram parsed as STUN; nothing on time-out.
    std::optional<Request> Receive(int timeoutMs = 10000) {
        auto got = m_peer->Receive(timeoutMs);
        if (!got) {
            return std::nullopt;
        }
        auto request = std::make_optional<Request>();
        request->bytes = std::move(got->bytes);
        request->from = got->from;
        unsigned consumed = 0;
        request->message.parse(reinterpret_cast<const std::uint8_t*>(request->bytes.data()),
                               request->bytes.size(), consumed, zor::fwt::STUN_COMPAT_RFC5389);
        return request;
    }
    // True when nothing arrives within `timeoutMs`.
    bool Silent(int timeoutMs = 100) { return !m_peer->Receive(timeoutMs).has_value(); }

    // An answer to `request` of the given class, same method and id.
    static zor::fwt::STUN_Message Answer(const Request& request, zor::fwt::STUN_MsgClass cls) {
        return zor::fwt::STUN_Message(request.message.method, cls, zor::fwt::STUN_COMPAT_RFC5389,
                                      request.message.tid.data());
    }
    static zor::fwt::STUN_Message Error(const Request& request, zor::fwt::STUN_ErrorCode code) {
        zor::fwt::STUN_Message answer = Answer(request, zor::fwt::STUN_ERROR_RESPONSE);
        answer.error(code);
        return answer;
    }
    static zor::fwt::STUN_Message Challenge(const Request& request, const std::string& nonce) {
        zor::fwt::STUN_Message answer = Error(request, zor::fwt::STUN_ERR_UNAUTHORIZED);
        answer.nonce(nonce);
        answer.realm("test");
        return answer;
    }

    void Send(const zor::fwt::STUN_Message& message, const zor::net::inet_address& to) {
        SendBytes(message.compose(), to);
    }
    void SendBytes(const std::vector<std::uint8_t>& bytes, const zor::net::inet_address& to) {
        m_peer->SendTo(to, std::string(bytes.begin(), bytes.end()));
    }

private:
    std::unique_ptr<zor::net::test::UdpPeer> m_peer;
};

// Clears environment variables for the duration of a test; their old values
// come back at the end.
class ClearedEnvironment {
public:
    explicit ClearedEnvironment(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~ClearedEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    ClearedEnvironment(const ClearedEnvironment&) = delete;
    ClearedEnvironment& operator=(const ClearedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// https_proxy for the duration of a test; no_proxy cleared.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::string& url) { ::setenv("https_proxy", url.c_str(), 1); }

private:
    ClearedEnvironment m_cleared{"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"};
};

}  // namespace zor::medialib::turn::test
