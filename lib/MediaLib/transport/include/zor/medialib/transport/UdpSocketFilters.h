#pragma once

#include "zor/base/SequenceGuard.h"
#include "zor/base/Timer.h"
#include "zor/base/data_pool.h"
#include "zor/medialib/Error.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"
#include "zor/net/RTPacketIO.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zor::log {
class Category;
}

namespace zor::net {
class UdpPacketIO;
class UdpIOChannel;
}  // namespace zor::net

namespace zor::medialib {

class ErrorListener;

// The receiving UDP end of an RTP graph: every datagram of the attached
// packet I/O goes out on OUT_PIN_NAME, stamped with its arrival time on the
// engine clock. Attach, detach and receive on the packet I/O's dispatcher.
class UdpPacketReceiver : public Filter, private zor::net::InListener {
public:
    static constexpr std::size_t kMaxDatagram = 65535;

    explicit UdpPacketReceiver(const std::string& filterName);
    ~UdpPacketReceiver() override;

    const char* GetFilterName() const override { return "UdpPacketReceiver"; }

    // Detaches from the current packet I/O, then attaches to `io` unless null.
    void SetUDPPacketIO(zor::net::UdpPacketIO* io);

    ReceivedDataOutputPin& output() { return out_pin; }

private:
    void OnReceived(const zor::net::RTPacketIO* source, const boost::asio::mutable_buffer& datagram,
                    const zor::net::ConnectionDesc& desc) override;

    zor::net::RTPacketIO* m_io = nullptr;
    zor::log::Category& m_category;
    ReceivedDataOutputPin out_pin;
    zor::base::SequenceGuard m_sequence;
};

// The transmitter's gate: closed by a hang-up of the socket, open again one
// second later while reopenings remain. `open` is read by senders on any
// thread; the timer runs on the dispatcher it was made on.
class OutputGate : public zor::base::Timer {
public:
    static constexpr std::int32_t kReopenings = 30;
    static constexpr unsigned kReopenDelayMs = 1000;

    explicit OutputGate(boost::asio::io_context& loop);
    ~OutputGate() override;

    std::atomic<std::int32_t> remaining_reopens{kReopenings};
    std::atomic<bool> open{true};

protected:
    void OnExpired() override;
};

// The sending UDP end of an RTP graph: copies each datagram of its input
// into a pooled buffer and hands it to the attached packet I/O.
//
// OnData may run on any thread; SetUDPPacketIO and the hang-ups run on the
// packet I/O's dispatcher, with data flowing only while a packet I/O is
// attached (the graph detaches before it destroys the packet I/O).
//
// Results of OnData: Success (sent, or dropped by a closed gate),
// NoDestination (not UDP, or no remote port/address), InvalidDestination
// (no pin or data, or longer than kMaxDatagram), NotCarriedOut (no packet
// I/O or no gate), DatagramDropped (the packet I/O has no channel of the
// local address's family, or that channel stopped sending).
class UdpPacketTransmitter : public Filter,
                             public IDataPinOwner,
                             private zor::net::UDPIOExceptionHandler {
public:
    static constexpr std::size_t kMaxDatagram = 65535;
    static constexpr std::size_t kPoolBufferSize = 1500;
    static constexpr std::size_t kPoolKept = 200;

    explicit UdpPacketTransmitter(const std::string& filterName);
    ~UdpPacketTransmitter() override;

    const char* GetFilterName() const override { return "UdpPacketTransmitter"; }

    // On a dispatcher thread. Detaches (releasing the gate), then attaches
    // to `io` unless null with a fresh open gate on the calling thread's
    // dispatcher (the packet I/O's when the caller runs none).
    void SetUDPPacketIO(zor::net::UdpPacketIO* io);
    // Replaces the listener told of Error::NetworkFailure; null clears it.
    void SubscribeToErrors(ErrorListener* listener);

    Error OnData(IDataPin* pin, void* data, std::size_t length,
                 const zor::net::ConnectionDesc& desc) override;

    DataPin& input() { return in_pin; }
    // The current gate, or null while detached.
    std::shared_ptr<OutputGate> gate() const { return m_gate.load(); }

private:
    void OnHangup(zor::net::RTPacketIO* source, zor::net::UdpIOChannel* channel) override;
    void Detach();
    // The trace line of an RTP packet sent: its sequence, timestamp and the
    // time since the one before.
    void TraceRtp(const unsigned char* p, std::size_t length, const zor::net::ConnectionDesc& desc,
                  bool sent);

    std::atomic<zor::net::UdpPacketIO*> m_io{nullptr};
    std::atomic<std::int64_t> m_lastRtpNs{0};
    zor::log::Category& m_category;
    std::atomic<std::shared_ptr<OutputGate>> m_gate;
    std::atomic<ErrorListener*> m_listener{nullptr};
    DataPin in_pin;
    zor::base::data_pool m_pool;
};

}  // namespace zor::medialib
