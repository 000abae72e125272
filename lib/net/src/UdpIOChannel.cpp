/*
 * Ties one UDP socket to the UdpPacketIO that owns it. Incoming datagrams and hang-ups go up to
 * the owner, while outgoing buffers pass through queue into the base class's send. An optional
 * flow controller is told when a packet becomes pending and when it stops being so, whether it was
 * sent or dropped. Nothing is read until start has been called, and the owner must outlive its use
 * here because it is held as a plain pointer.
 */
#include "zor/net/UdpIOChannel.h"

#include <utility>

#include "zor/log/Category.h"
#include "zor/net/EngineClock.h"
#include "zor/net/UdpPacketIO.h"

namespace zor::net {

namespace {

log::Category& PacketCategory() {
    static log::Category& category = log::Category::GetInstance("net.UdpPacketIO");
    return category;
}

}  // namespace

UdpIOChannel::UdpIOChannel(std::string name, std::shared_ptr<socket_type> socket,
                           std::uint16_t family, std::size_t receiveBufferSize)
    : UdpChannel(std::move(socket), family),
      m_name(std::move(name)),
      m_receiveSize(receiveBufferSize),
      m_receiveBuffer(new unsigned char[receiveBufferSize]()) {
    // Media timing (the delay since a sender report) counts from when a
    // datagram reached the socket, not from when it was read.
    if (get_socket() && get_socket()->is_open()) {
        enable_receive_timestamps(*get_socket());
    }
}

UdpIOChannel::~UdpIOChannel() = default;

void UdpIOChannel::start(UdpPacketIO* owner) {
    // Set before reading begins, since read completions are delivered through this pointer.
    m_owner = owner;
    start_read(m_receiveBuffer.get(), m_receiveSize);
}

bool UdpIOChannel::queue(ZBuffer&& data, const inet_address& remote, const inet_address& local) {
    flow_control_interface* const controller = m_flowControl.get();
    if (controller) {
        // Counted before send, so that a completion reported during or right after the call finds
        // the packet already pending.
        controller->on_data_penging(static_cast<unsigned>(data.size()));
        controller->on_packet_pending(1);
    }
    if (!send(std::move(data), remote, local)) {
        if (controller) {
            controller->on_packet_sent();  // dropped at once: not pending any more
        }
        return false;
    }
    return true;
}

void UdpIOChannel::read_completed(boost::asio::mutable_buffer data, const inet_address& sender,
                                  const inet_address& local) {
    if (m_owner != nullptr) {
        ConnectionDesc desc = make_connection_desc(ITT_UDP, local, sender);
        const auto now = SteadyNow();
        // The time spent waiting in the socket is subtracted, so a datagram read 3 ms after
        // arrival is stamped 3 ms ago. A negative wait gives no usable figure and the read time
        // stands.
        desc.received = read_waited() >= std::chrono::nanoseconds(0)
                            ? now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        read_waited())
                            : now;
        m_owner->raiseOnReceived(data, desc);
    }
}

void UdpIOChannel::read_failed(int) {
    if (m_owner != nullptr) {
        m_owner->raiseOnHangup(this);
    }
}

void UdpIOChannel::on_packet_sent() {
    if (m_flowControl) {
        m_flowControl->on_packet_sent();
    }
}

void UdpIOChannel::on_packet_dropped(write_result result, int error) {
    if (m_flowControl) {
        // A dropped packet is no longer pending either, so it is released just like a sent one.
        m_flowControl->on_packet_sent();
    }
    ++m_dropsUnreported;
    const base::Clock::duration now = base::MonotonicNow();
    // The first drop is logged at once, later ones at most once per interval. With five drops held
    // back, the next one after the interval logs a count of 6.
    if (m_dropReported && now - m_lastDropReport < kDropLogInterval) {
        return;
    }
    const log::Priority priority =
        result == write_result::unreachable ? log::Priority::Warn : log::Priority::Error;
    PacketCategory().Log(priority, "%s: cannot send, error %d; %llu datagram(s) dropped",
                         m_name.c_str(), error, static_cast<unsigned long long>(m_dropsUnreported));
    m_dropReported = true;
    m_lastDropReport = now;
    m_dropsUnreported = 0;
}

void UdpIOChannel::on_send_hangup(int) {
    if (m_owner != nullptr) {
        m_owner->raiseOnHangup(this);
    }
}

}  // namespace zor::net
