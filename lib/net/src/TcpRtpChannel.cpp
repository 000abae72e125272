#include "zor/net/TcpRtpChannel.h"

#include <errno.h>

#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <boost/system/system_error.hpp>
#include <utility>

#include "zor/base/Exception.h"
#include "zor/net/TcpPacketIO.h"

namespace zor::net {

namespace {

std::string ChannelName(InetTransportType transport) {
    return std::string(ToString(transport)) + " channel";
}

}  // namespace

void TcpRtpChannel::PostConnASAPTransmitter::OnExpired() {
    m_channel->WriteASAP();
    if (m_channel->IsOutputASAPPending()) {
        expires_now();
    }
}

TcpRtpChannel::TcpRtpChannel(socket_type&& accepted, std::weak_ptr<TcpPacketIO> owner,
                             std::shared_ptr<flow_control_interface> flowControl)
    : RTP_TCPChannel(std::move(accepted), ChannelName(ITT_TCP_PASSIVE), std::move(flowControl)),
      m_desc(make_connection_desc(ITT_TCP_PASSIVE, m_localAddress, m_peerAddress)),
      m_owner(std::move(owner)),
      m_usable(true) {}

TcpRtpChannel::TcpRtpChannel(socket_type&& fresh, const ConnectionDesc& key,
                             std::weak_ptr<TcpPacketIO> owner,
                             std::shared_ptr<flow_control_interface> flowControl)
    : RTP_TCPChannel(std::move(fresh), ChannelName(ITT_TCP_ACTIVE), std::move(flowControl)),
      m_desc(make_connection_desc(ITT_TCP_ACTIVE, key.local, key.remote)),
      m_owner(std::move(owner)),
      m_usable(false) {
    m_desc.local.port(0);
    m_desc.base = m_desc.local;
}

TcpRtpChannel::~TcpRtpChannel() {
    m_flushTimer.reset();
    if (!m_usable) {
        return;
    }
    // Expired while the packet socket itself is being destroyed.
    if (const std::shared_ptr<TcpPacketIO> owner = m_owner.lock()) {
        owner->raiseConnectionStatus(TcpPacketIO::connection_disconnected, m_desc);
    }
}

void TcpRtpChannel::connect() {
    Connect(m_desc.remote, m_desc.local);
}

void TcpRtpChannel::Write(ZBuffer&& block) {
    if (m_usable && m_pending.empty()) {
        RTP_TCPChannel::Write(std::move(block));
        return;
    }
    m_pending.push_back(std::move(block));
    if (!m_owner.expired() && category().IsEnabledFor(log::Priority::Debug)) {
        category().LogFormat(log::Priority::Debug, "%s: [%s:0%s%s] pending %u packet(s)",
                             name().c_str(), m_desc.local.to_address_string().c_str(),
                             get_tcp_direction(m_desc.transport), m_desc.remote.to_string().c_str(),
                             static_cast<unsigned>(m_pending.size()));
    }
}

std::uint64_t TcpRtpChannel::GetOutputPendingPackets() const {
    return m_pending.size() + queued_blocks();
}

void TcpRtpChannel::WriteASAP() {
    if (m_pending.empty()) {
        return;
    }
    ZBuffer block = std::move(m_pending.front());
    m_pending.pop_front();
    RTP_TCPChannel::Write(std::move(block));
    if (!m_owner.expired() && category().IsEnabledFor(log::Priority::Debug)) {
        category().LogFormat(log::Priority::Debug, "%s: [%s%s%s] sent 1 packet, pending %u",
                             name().c_str(), m_desc.local.to_string().c_str(),
                             get_tcp_direction(m_desc.transport), m_desc.remote.to_string().c_str(),
                             static_cast<unsigned>(m_pending.size()));
    }
}

// The hooks below may destroy the channel through the owner: nothing of the
// channel is touched after the owner's call.

void TcpRtpChannel::OnHangup() {
    // A channel that stays (not in the table) must not see the same end of
    // the stream again.
    boost::system::error_code ignored;
    get_socket().close(ignored);
    if (const std::shared_ptr<TcpPacketIO> owner = m_owner.lock()) {
        owner->on_channel_hangup(this);
    }
}

void TcpRtpChannel::OnException(const base::Exception& exception) {
    boost::system::error_code ignored;
    get_socket().close(ignored);
    if (const std::shared_ptr<TcpPacketIO> owner = m_owner.lock()) {
        owner->on_channel_exception(this, exception);
    }
}

void TcpRtpChannel::OnReadyToRead() {
    const std::shared_ptr<TcpPacketIO> owner = m_owner.lock();
    if (!owner) {
        return;
    }
    ZBuffer data;
    try {
        data = read_data();
    } catch (const base::Exception& exception) {
        OnException(exception);
        return;
    } catch (const boost::system::system_error& error) {
        if (error.code() == boost::asio::error::would_block ||
            error.code() == boost::asio::error::try_again) {
            return;
        }
        if (error.code() == boost::asio::error::eof) {
            OnHangup();
            return;
        }
        OnException(TcpException(error.code().value()));
        return;
    }
    if (data.empty()) {
        OnHangup();  // the peer closed
        return;
    }
    try {
        owner->OnReceived(this, boost::asio::mutable_buffer(data.data(), data.size()));
    } catch (const base::Exception&) {
        // A receiver's failure ends that delivery only; reading goes on.
    }
}

void TcpRtpChannel::OnConnectionCompletion(CCResult result, int error) {
    const std::shared_ptr<TcpPacketIO> owner = m_owner.lock();
    if (!owner) {
        return;
    }
    m_usable = result == Success;
    if (!m_usable) {
        owner->OnConnectFailed(this, error == ECONNREFUSED);
        return;
    }
    if (!m_pending.empty()) {
        auto& loop = static_cast<boost::asio::io_context&>(
            boost::asio::query(get_executor(), boost::asio::execution::context));
        m_flushTimer = std::make_unique<PostConnASAPTransmitter>(loop, this);
        m_flushTimer->expires_now();
    }
    owner->OnConnectSuccess(this);
}

}  // namespace zor::net
