#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zor/base/Clock.h"
#include "zor/net/UdpChannel.h"
#include "zor/net/flow_control_interface.h"

namespace zor::net {

class UdpPacketIO;

// One UDP socket of a UdpPacketIO: receives into a buffer of its own and
// hands each datagram to the owning packet socket; sends the packet socket's
// datagrams, each from its own source address.
//
// The creator opens, configures (configure_socket) and binds the socket,
// makes the channel on the socket's dispatcher thread and hands it to a
// UdpPacketIO, which owns it from then on and starts its receive cycle.
//
// Send failures: a datagram that cannot go (any error but EBADF or ENOTSOCK)
// is dropped and counted (dropped_datagrams()), sending goes on, and the
// drops are logged on "net.UdpPacketIO" at most once per kDropLogInterval of
// the engine clock. EBADF and ENOTSOCK stop sending and raise a hang-up.
class UdpIOChannel : public UdpChannel<UdpIOChannel> {
public:
    static constexpr bool reports_send_errors = true;
    // Media leaves on the encoding thread; on_packet_sent only tells the
    // flow controller, which takes any thread.
    static constexpr bool sends_on_calling_thread = true;
    static constexpr std::chrono::seconds kDropLogInterval{5};

    UdpIOChannel(std::string name, std::shared_ptr<socket_type> socket, std::uint16_t family,
                 std::size_t receiveBufferSize);
    ~UdpIOChannel();

    const std::string& name() const { return m_name; }
    std::size_t receive_buffer_size() const { return m_receiveSize; }
    UdpPacketIO* owner() const { return m_owner; }

    // Set before packets flow; the controller hears of every datagram queued
    // and of every one that leaves the queue (sent or dropped).
    void set_flow_controller(std::shared_ptr<flow_control_interface> controller) {
        m_flowControl = std::move(controller);
    }
    const std::shared_ptr<flow_control_interface>& flow_controller() const { return m_flowControl; }

    // Announces the datagram to the flow controller and queues it; false when
    // it was dropped at once (sending stopped). Any thread, never
    // concurrently with destruction.
    bool queue(ZBuffer&& data, const inet_address& remote, const inet_address& local);

private:
    friend class UdpChannel<UdpIOChannel>;
    friend class UdpPacketIO;

    // Called once by the packet socket that takes the channel over.
    void start(UdpPacketIO* owner);

    void read_completed(boost::asio::mutable_buffer data, const inet_address& sender,
                        const inet_address& local);
    void read_failed(int error);
    void on_packet_sent();
    void on_packet_dropped(write_result result, int error);
    void on_send_hangup(int error);

    const std::string m_name;
    const std::size_t m_receiveSize;
    std::unique_ptr<unsigned char[]> m_receiveBuffer;
    UdpPacketIO* m_owner = nullptr;
    std::shared_ptr<flow_control_interface> m_flowControl;

    // Drop reports; dispatcher thread only.
    std::uint64_t m_dropsUnreported = 0;
    bool m_dropReported = false;
    base::Clock::duration m_lastDropReport{};
};

}  // namespace zor::net
