#include "zor/medialib/turn/TCP.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "zor/base/Exception.h"
#include "zor/base/NtpTime.h"
#include "zor/base/Random.h"
#include "zor/base/Timer.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/log/Category.h"
#include "zor/medialib/turn/Allocation.h"
#include "zor/medialib/turn/AllocationOwner.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/ZBuffer.h"

namespace zor::medialib::turn {

namespace {

zor::net::IOChannelDispatcher& current_dispatcher() {
    zor::net::IOChannelDispatcher* dispatcher =
        zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        throw std::logic_error("TURN TCP connection made off a dispatcher");
    }
    return *dispatcher;
}

std::string owner_name(const std::weak_ptr<Allocation>& allocation) {
    const std::shared_ptr<Allocation> a = allocation.lock();
    return a && a->owner() != nullptr ? a->owner()->ownerName() : std::string();
}

// The relay's answer to the opening: a handshake record of 78 bytes.
constexpr std::uint8_t kPseudoTlsAnswer[5] = {0x16, 0x03, 0x01, 0x00, 0x4E};

}  // namespace

struct TCP::ConnectTimer : zor::base::MemberFunctionTimer<TCP, &TCP::on_connect_timeout> {
    using MemberFunctionTimer::MemberFunctionTimer;
};

TCP::TCP(const std::weak_ptr<Allocation>& allocation, const zor::fwt::MediaRelayInfo* relay,
         const std::shared_ptr<zor::net::flow_control_interface>& flowControl,
         const std::string& categoryPrefix)
    : RTP_TCPChannel(socket_type(current_dispatcher()),
                     relay != nullptr ? relay->hostName : std::string(), flowControl),
      m_allocation(allocation),
      m_packetCategory(&zor::log::Category::GetInstance("medialib.turn.pkt.tcp")),
      m_relay(relay),
      m_buffer(new char[kReadBufferSize]),
      m_log(zor::log::Category::GetInstance(
          zor::log::Category::concat(categoryPrefix, owner_name(allocation)))) {}

TCP::~TCP() {
    m_safety.SetNotAlive();
    if (m_phase != CLOSED) {
        m_log.Debug("close TURN TCP %s", describe().c_str());
    }
    m_connectTimer.reset();
}

std::string TCP::describe() const {
    return (m_relay != nullptr ? m_relay->hostName : std::string()) + " [" +
           m_peerAddress.to_string() + "]";
}

void TCP::set_depacketizer(std::shared_ptr<TCP_Depacketization> depacketizer) {
    m_depacketizer = std::move(depacketizer);
}

std::string TCP::error_to_string(CCResult result) {
    switch (result) {
        case HostNotFound:
            return "Host Not Found";
        case Timeout:
            return "Timeout";
        case SystemError:
            return "System Error";
        case SocketError:
            return "Socket Error";
        default:
            return "*Unknown Error*";
    }
}

void TCP::start_tcp(const zor::net::inet_address& address) {
    if (m_phase != IDLE) {
        m_phase = IDLE;
        CancelConnect();
    }
    m_log.Trace("--- TURN TCP trying to connect to %s at %s...",
                m_relay != nullptr ? m_relay->hostName.c_str() : "", address.to_string().c_str());
    m_phase = CONNECTING;
    if (!m_connectTimer) {
        m_connectTimer = std::make_unique<ConnectTimer>(current_dispatcher(), this);
    }
    m_connectTimer->expires_from_now(static_cast<unsigned long long>(kConnectTimeoutMs));
    try {
        Connect(address, zor::net::inet_address::any_from(address.is_v6() ? AF_INET6 : AF_INET, 0));
    } catch (const std::exception&) {
        // Reported like a refused connect, from the loop: the handling may
        // delete this connection.
        m_connectTimer->stop();
        current_dispatcher().Post(
            m_safety.Guard([this] { OnConnectionCompletion(SystemError, 0); }));
    }
}

void TCP::on_connect_timeout() {
    if (m_phase != CONNECTING) {
        return;
    }
    CancelConnect();
    OnConnectionCompletion(Timeout, 0);
}

void TCP::OnConnectionCompletion(CCResult result, int) {
    if (m_connectTimer) {
        m_connectTimer->stop();
    }
    if (m_phase != CONNECTING) {
        return;
    }
    if (result == Success) {
        update_local_address();
        on_tcp_connected();
        return;
    }
    m_log.Warn("*** connection to TCP TURN server %s failed: %s", describe().c_str(),
               error_to_string(result).c_str());
    if (!tryNextAddress()) {
        const std::shared_ptr<Allocation> keep = m_allocation;
        m_phase = CLOSED;
        keep->onTcpFailed(this);
    }
}

void TCP::make_pseudo_tls_hello(std::uint8_t* hello) {
    static constexpr std::uint8_t kHead[11] = {0x16, 0x03, 0x01, 0x00, 0x2D, 0x01,
                                               0x00, 0x00, 0x29, 0x03, 0x01};
    static constexpr std::uint8_t kTail[7] = {0x00, 0x00, 0x02, 0x00, 0x18, 0x01, 0x00};
    std::memcpy(hello, kHead, sizeof kHead);
    const std::uint32_t now =
        zor::base::NtpTime::SystemNow().seconds - zor::base::NtpTime::kEpochOffset;
    hello[11] = static_cast<std::uint8_t>(now >> 24);
    hello[12] = static_cast<std::uint8_t>(now >> 16);
    hello[13] = static_cast<std::uint8_t>(now >> 8);
    hello[14] = static_cast<std::uint8_t>(now);
    zor::base::Random::fast(hello + 15, 28);
    std::memcpy(hello + 43, kTail, sizeof kTail);
}

void TCP::start_pseudo_tls() {
    m_log.Trace("-- sending pseudo-TLS header to TCP TURN server %s", describe().c_str());
    setNoDelay(true);
    m_phase = TLS_HELLO_SENT;
    StartReading(static_cast<unsigned>(kPseudoTlsAnswerSize));
    zor::net::ZBuffer hello(kPseudoTlsHelloSize);
    make_pseudo_tls_hello(hello.data());
    Write(std::move(hello));
}

void TCP::on_tls_connected() {
    m_phase = OPEN;
    StartReading(m_depacketizer ? m_depacketizer->OnStart() : 4);
    const std::shared_ptr<Allocation> keep = m_allocation;
    keep->onTcpConnected(this);
}

void TCP::StartReading(unsigned count) {
    m_received = 0;
    m_wanted = count > kReadBufferSize ? static_cast<std::uint32_t>(kReadBufferSize) : count;
}

void TCP::close_connection() {
    m_phase = CLOSED;
    if (m_connectTimer) {
        m_connectTimer->stop();
    }
    CancelConnect();
    boost::system::error_code ignored;
    get_socket().close(ignored);
}

void TCP::fail_posted() {
    close_connection();
    const std::shared_ptr<Allocation> keep = m_allocation;
    current_dispatcher().Post(m_safety.Guard([this, keep] { keep->onTcpFailed(this); }));
}

void TCP::OnReadyToRead() {
    read_chunks();
}

void TCP::read_chunks() {
    const zor::base::SafetyFlag::Token alive = m_safety.GetToken();
    for (;;) {
        if (m_phase != TLS_HELLO_SENT && m_phase != OPEN) {
            // Data where none may come: the connection ends.
            m_log.Debug("*** Bad read phase %u on data from %s, dropping",
                        static_cast<unsigned>(m_phase), describe().c_str());
            const bool wasClosed = m_phase == CLOSED;
            close_connection();
            if (!wasClosed) {
                const std::shared_ptr<Allocation> keep = m_allocation;
                keep->onTcpFailed(this);
            }
            return;
        }
        if (m_received < m_wanted) {
            std::size_t count = 0;
            if (!m_pending.empty()) {
                count = std::min<std::size_t>(m_pending.size(), m_wanted - m_received);
                std::memcpy(m_buffer.get() + m_received, m_pending.data(), count);
                m_pending.erase(0, count);
                m_received += static_cast<std::uint32_t>(count);
                continue;
            }
            try {
                count = Read(m_buffer.get() + m_received, m_wanted - m_received);
            } catch (const boost::system::system_error& e) {
                if (e.code() == boost::asio::error::would_block ||
                    e.code() == boost::asio::error::try_again) {
                    return;
                }
                count = 0;
            }
            if (count == 0) {
                const std::shared_ptr<Allocation> keep = m_allocation;
                close_connection();
                keep->onTcpFailed(this);
                return;
            }
            m_received += static_cast<std::uint32_t>(count);
            if (m_received < m_wanted) {
                continue;
            }
        }
        if (m_phase == TLS_HELLO_SENT) {
            if (m_received >= sizeof kPseudoTlsAnswer &&
                std::memcmp(m_buffer.get(), kPseudoTlsAnswer, sizeof kPseudoTlsAnswer) == 0) {
                m_log.Trace("TURN TCP got hello from %s", describe().c_str());
                on_tls_connected();
                if (!alive.IsAlive()) {
                    return;
                }
                continue;
            }
            m_log.Info(
                "TCP MS-TURN connection to %s terminated due to invalid pseudo-TLS handshake",
                describe().c_str());
            const std::shared_ptr<Allocation> keep = m_allocation;
            close_connection();
            keep->onTcpFailed(this);
            return;
        }
        // OPEN
        const std::shared_ptr<Allocation> keep = m_allocation;
        const std::shared_ptr<TCP_Depacketization> depacketizer = m_depacketizer;
        unsigned next = 0;
        const bool ok = depacketizer && depacketizer->OnData(m_buffer.get(), m_received, next);
        if (!alive.IsAlive()) {
            return;
        }
        if (!ok) {
            close_connection();
            keep->onTcpHangup(this);
            return;
        }
        if (!keep->IsOperative()) {
            // The allocation has ended: nothing more is read.
            close_connection();
            return;
        }
        StartReading(next);
        if (m_wanted == 0) {
            continue;
        }
    }
}

void TCP::OnHangup() {
    if (m_phase == CLOSED) {
        return;
    }
    m_log.Debug("TURN TCP got hangup from %s", describe().c_str());
    on_lost();
}

void TCP::OnException(const zor::base::Exception&) {
    if (m_phase == CLOSED) {
        return;
    }
    m_log.Error("TURN TCP exception from %s", describe().c_str());
    on_lost();
}

void TCP::on_lost() {
    const std::shared_ptr<Allocation> keep = m_allocation;
    if (!keep->isAllocated() && canUseNextAddress()) {
        tryNextAddress();
        return;
    }
    close_connection();
    keep->onTcpHangup(this);
}

}  // namespace zor::medialib::turn
