#include "zor/net/TcpChannel.h"

#include <errno.h>
#include <string.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>
#include <utility>

#include "zor/base/Exception.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/inet_address_asio.h"

namespace zor::net {

namespace {

using boost::asio::ip::tcp;
using error_code = boost::system::error_code;

// The system's text for an error number, at most 512 bytes.
std::string ErrorText(int error) {
    char buffer[512];
    return strerror_r(error, buffer, sizeof buffer);
}

int ErrorNumber(const error_code& error) {
    return error.value();
}

bool IsCancellation(const error_code& error) {
    return error == boost::asio::error::operation_aborted;
}

}  // namespace

// The part of the channel that pending completions share: it keeps the socket
// and the block in flight alive until the last completion has run, also after
// the channel is gone. Completions call `owner` only while `alive` says the
// channel lives; they check it on the dispatcher thread, where the channel is also
// destroyed, so the channel cannot go between the check and the call.
struct TcpChannel::priv {
    priv(socket_type&& s, base::SafetyFlag::Token flag, TcpChannel* channel)
        : socket(std::move(s)), alive(std::move(flag)), owner(channel) {}

    socket_type socket;
    ZBuffer writing;  // the block in flight
    base::SafetyFlag::Token alive;
    TcpChannel* const owner;
    // Raised by every Connect and CancelConnect: a connect completion of an
    // older attempt is ignored, also one that was already queued.
    std::uint64_t attempt = 0;
    // Raised whenever the socket is replaced: read waits of an older socket
    // are ignored.
    std::uint64_t socketGeneration = 0;
};

TcpChannel::TcpChannel(socket_type&& socket, const std::string& name)
    : m_peerAddress(inet_address::default_any()),
      m_localAddress(inet_address::default_any()),
      m_priv(std::make_shared<priv>(std::move(socket), m_safety.GetToken(), this)),
      m_category("net.tcp", name),
      m_receivePool(kReceiveBlockSize, kReceiveBlocksKept),
      m_name(name) {
    socket_type& s = m_priv->socket;
    if (s.is_open()) {
        // An accepted connection; the throwing form names "remote_endpoint".
        m_peerAddress = inet_address(s.remote_endpoint());
        m_localAddress = inet_address::default_any();
        update_local_address();
        SetNonBlocking();
        start_read_wait();
    }
}

TcpChannel::~TcpChannel() {
    CancelConnect();
    m_safety.SetNotAlive();
    // The socket closes with the priv, when the last pending completion has
    // run; the queue drops what it still holds.
    m_priv.reset();
}

// --- reading ---

void TcpChannel::start_read_wait() {
    priv& p = *m_priv;
    if (!p.socket.is_open()) {
        return;
    }
    p.socket.async_wait(socket_type::wait_read,
                        [self = m_priv, generation = p.socketGeneration](const error_code& error) {
                            if (!self->alive.IsAlive() || generation != self->socketGeneration) {
                                return;
                            }
                            self->owner->read_handler(error);
                        });
}

void TcpChannel::read_handler(const error_code& error) {
    if (!error) {
        const std::shared_ptr<priv> p = m_priv;
        OnReadyToRead();
        if (p->alive.IsAlive()) {
            start_read_wait();
        }
        return;
    }
    m_category.Error("%s(): Error %d", "read_handler", ErrorNumber(error));
    if (!IsCancellation(error)) {
        OnHangup();
    }
}

std::size_t TcpChannel::GetReadyToReadSize() {
    error_code error;
    const std::size_t ready = m_priv->socket.available(error);
    if (error) {
        m_category.Error("Cannot get the ready to read size, error = %d", ErrorNumber(error));
        throw TcpException(ErrorNumber(error));
    }
    m_category.Trace("%s: %u bytes", "GetReadyToReadSize", static_cast<unsigned>(ready));
    return ready;
}

std::size_t TcpChannel::Read(char* buffer, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    error_code error;
    const std::size_t received =
        m_priv->socket.receive(boost::asio::buffer(buffer, size), 0, error);
    if (error) {
        // Also would-block and the end of the stream.
        throw boost::system::system_error(error, "receive");
    }
    return received;
}

std::size_t TcpChannel::read_data(const boost::asio::mutable_buffer& buffer) {
    return Read(static_cast<char*>(buffer.data()), buffer.size());
}

ZBuffer TcpChannel::read_data() {
    const std::size_t ready = GetReadyToReadSize();
    if (ready == 0) {
        m_category.Trace("%s: no data", "read_data");
        return ZBuffer();
    }
    base::data_pool::block block = m_receivePool.allocate(ready);
    const std::size_t received = Read(reinterpret_cast<char*>(block.data), ready);
    m_category.Trace("%s: %d bytes read", "read_data", static_cast<int>(received));
    return ZBuffer(std::move(block.holder), block.data, received);
}

// --- writing ---

void TcpChannel::Write(ZBuffer&& block) {
    const std::uint64_t size = block.size();
    const std::uint64_t total = m_queuedBytes.fetch_add(size, std::memory_order_acq_rel) + size;
    const std::uint32_t before = m_queue.push(std::move(block));
    if (m_category.IsEnabledFor(log::Priority::Trace)) {
        m_category.LogFormat(log::Priority::Trace,
                             "%s: %u bytes, %u total bytes in queue, %u blocks in queue", "Write",
                             static_cast<unsigned>(size), static_cast<unsigned>(total), before + 1);
    }
    if (before != 0) {
        return;  // the send in flight continues with this block
    }
    send_front();
}

void TcpChannel::do_write() {
    // Blocks never wait without a send or a drop in progress: a closed socket
    // or a failed channel drops them at once. Nothing to resume.
}

void TcpChannel::send_front() {
    priv& p = *m_priv;
    ZBuffer* front = m_queue.front();
    if (m_failed.load(std::memory_order_acquire) || !p.socket.is_open()) {
        if (!m_dropLogged.exchange(true, std::memory_order_acq_rel)) {
            m_category.Info("Socket is not connect, ignore %u bytes",
                            static_cast<unsigned>(front->size()));
        }
        drop_queued(front->size());
        return;
    }
    m_sendingBytes = front->size();
    p.writing = std::move(*front);
    // async_write sends the whole block, in pieces of at most 64 KiB.
    boost::asio::async_write(p.socket, boost::asio::buffer(p.writing.data(), p.writing.size()),
                             [self = m_priv](const error_code& error, std::size_t bytes) {
                                 self->writing = ZBuffer();
                                 if (!self->alive.IsAlive()) {
                                     return;
                                 }
                                 self->owner->write_handler(error, bytes);
                             });
}

void TcpChannel::drop_queued(std::uint64_t frontBytes) {
    std::uint64_t bytes = frontBytes;
    for (;;) {
        m_queuedBytes.fetch_sub(bytes, std::memory_order_acq_rel);
        const std::uint32_t remaining = m_queue.pop();
        on_packet_dropped();
        if (remaining == 0) {
            return;  // the consumer role ends here
        }
        bytes = m_queue.front()->size();
    }
}

void TcpChannel::write_handler(const error_code& error, std::size_t bytes) {
    if (error) {
        // Drop the failed block and everything behind it, then report; the
        // owner may destroy the channel from OnException.
        m_failed.store(true, std::memory_order_release);
        drop_queued(m_sendingBytes);
        OnException(TcpException(ErrorNumber(error)));
        return;
    }
    // Read before the pop: once the queue is empty a writer on another thread
    // starts the next send, which sets it anew.
    const std::uint64_t sent = m_sendingBytes;
    const std::uint32_t remaining = m_queue.pop();
    const std::uint64_t left = m_queuedBytes.fetch_sub(sent, std::memory_order_acq_rel) - sent;
    if (m_category.IsEnabledFor(log::Priority::Trace)) {
        m_category.LogFormat(
            log::Priority::Trace, "%s: %u bytes sent, %u total bytes in queue, %u blocks in queue",
            "write_handler", static_cast<unsigned>(bytes), static_cast<unsigned>(left), remaining);
    }
    const std::shared_ptr<priv> p = m_priv;
    OnPacketSent();
    if (!p->alive.IsAlive()) {
        return;
    }
    if (remaining < 1) {
        on_output_queue_empty();
        return;
    }
    send_front();
}

// --- connecting ---

void TcpChannel::Connect(const inet_address& peer, const inet_address& local) {
    m_peerAddress = peer;
    m_localAddress = local;
    m_connecting = true;
    m_connectStarted = EngineClock::now();
    priv& p = *m_priv;
    const std::uint64_t attempt = ++p.attempt;
    socket_type& s = p.socket;
    error_code error;
    if (s.is_open()) {
        s.close(error);
        if (error) {
            throw boost::system::system_error(error, "close");
        }
    }
    ++p.socketGeneration;
    open_close_on_exec(s, peer.is_v6() ? tcp::v6() : tcp::v4(), error);
    if (error) {
        throw boost::system::system_error(error, "open");
    }
    s.set_option(socket_type::reuse_address(true), error);  // best effort

    const tcp::endpoint localEndpoint = to_tcp_endpoint(local);
    const tcp::endpoint peerEndpoint = to_tcp_endpoint(peer);
    s.bind(localEndpoint, error);
    if (error) {
        m_category.Debug("%s: bind failed with code %d", "connect_socket", ErrorNumber(error));
        connect_completion(error);
        return;
    }
    if (m_category.IsEnabledFor(log::Priority::Debug)) {
        m_category.LogFormat(log::Priority::Debug, "%s: connecting to %s", "connect_socket",
                             inet_address(peerEndpoint).to_string().c_str());
    }
    start_connect(attempt, peerEndpoint, false);
}

void TcpChannel::start_connect(std::uint64_t attempt, const tcp::endpoint& peer, bool retry) {
    auto completion = [self = m_priv, attempt, peer, retry](const error_code& error) {
        if (!self->alive.IsAlive() || attempt != self->attempt) {
            return;  // the channel is gone, or a later attempt replaced this one
        }
        self->owner->connected(error, attempt, peer, retry);
    };
    socket_type& s = m_priv->socket;
    if (!s.is_open()) {
        // Opened here rather than by Asio's connect, which would leave the
        // socket without close-on-exec; a failure completes as Asio's would.
        error_code error;
        open_close_on_exec(s, peer.protocol(), error);
        if (error) {
            boost::asio::post(s.get_executor(), [completion, error] { completion(error); });
            return;
        }
    }
    s.async_connect(peer, std::move(completion));
}

void TcpChannel::connected(const error_code& error, std::uint64_t attempt,
                           const tcp::endpoint& peer, bool retry) {
    if (!error) {
        connect_completion(update_local_address());
        return;
    }
    const int number = ErrorNumber(error);
    if (!retry && error.category() == boost::system::system_category() &&
        (number == EACCES || number == EADDRNOTAVAIL)) {
        m_category.Info(
            "We are blocked by Firewall. Try to recreate socket and connect it without binding.");
        error_code ignored;
        m_priv->socket.close(ignored);
        ++m_priv->socketGeneration;
        start_connect(attempt, peer, true);
        return;
    }
    connect_completion(error);
}

void TcpChannel::connect_completion(const error_code& error) {
    if (IsCancellation(error)) {
        return;
    }
    m_connecting = false;
    if (!error) {
        m_connectTime = EngineClock::now() - m_connectStarted;
        SetNonBlocking();
        m_failed.store(false, std::memory_order_release);
        m_dropLogged.store(false, std::memory_order_release);
        start_read_wait();
        OnConnectionCompletion(Success, 0);
        return;
    }
    const int number = ErrorNumber(error);
    const std::string peer = m_peerAddress.to_string();
    switch (number) {
        case ENETUNREACH:
            m_category.Info("TCP connection to %s failed because the network is not reachable.",
                            peer.c_str());
            break;
        case ETIMEDOUT:
            m_category.Info("TCP connection to %s is timed out.", peer.c_str());
            break;
        case ECONNREFUSED:
            m_category.Info("TCP connection to %s is refused.", peer.c_str());
            break;
        default:
            if (m_category.IsEnabledFor(log::Priority::Error)) {
                m_category.LogFormat(log::Priority::Error,
                                     "Cannot connect to %s, error = %d, msg = %s", peer.c_str(),
                                     number, ErrorText(number).c_str());
            }
            break;
    }
    CCResult result = SystemError;
    if (number == EACCES || number == EADDRINUSE) {
        result = LocalError;
    } else if (number == ETIMEDOUT) {
        result = Timeout;
    }
    OnConnectionCompletion(result, number);
}

void TcpChannel::CancelConnect() {
    m_connecting = false;
    priv& p = *m_priv;
    ++p.attempt;
    if (!p.socket.is_open()) {
        m_category.Debug("%s: socket cancel failed with code %d and message %s", "CancelConnect",
                         EBADF, ErrorText(EBADF).c_str());
        return;
    }
    error_code ignored;
    p.socket.cancel(ignored);
}

void TcpChannel::set_peer_names(const inet_address& peer, const inet_address& local) {
    m_peerAddress = peer;
    m_localAddress = local;
}

boost::system::error_code TcpChannel::update_local_address() {
    error_code error;
    const tcp::endpoint local = m_priv->socket.local_endpoint(error);
    if (!error) {
        m_localAddress = inet_address(local);
        if (m_category.IsEnabledFor(log::Priority::Trace)) {
            m_category.LogFormat(log::Priority::Trace, "%s: local address is %s",
                                 "update_local_address", m_localAddress.to_string().c_str());
        }
        m_localAddressKnown = true;
    }
    return error;
}

void TcpChannel::SetNonBlocking() {
    error_code error;
    m_priv->socket.non_blocking(true, error);
    if (error) {
        std::string text = error.message();
        if (text.empty()) {
            text = "Unknown error";
        }
        m_category.Error("Cannot set non-blocking mode, error = %s", text.c_str());
        throw TcpException(ErrorNumber(error));
    }
}

void TcpChannel::setNoDelay(bool on) {
    error_code error;
    m_priv->socket.set_option(tcp::no_delay(on), error);
    if (error) {
        m_category.Info("Unable to set TCP_NODELAY: %d", ErrorNumber(error));
    }
}

TcpChannel::executor_type TcpChannel::get_executor() {
    return m_priv->socket.get_executor();
}

TcpChannel::socket_type& TcpChannel::get_socket() {
    return m_priv->socket;
}

}  // namespace zor::net
