/*
 * Connects a UDP packet I/O with the pins of a filter chain: received datagrams leave through
 * out_pin with a receive time, and outgoing data from in_pin is copied and sent. Setting another
 * packet I/O detaches the former one first. Sending passes a gate which a channel hangup shuts and
 * a timer reopens a limited number of times; data marked unthrottled bypasses it. The transmitter
 * keeps its packet I/O, gate and listener in atomics, because sending, hangups and a change of
 * packet I/O may overlap.
 */
#include "zor/medialib/transport/UdpSocketFilters.h"

#include "zor/base/Clock.h"
#include "zor/base/Dispatcher.h"
#include "zor/log/Category.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/EngineClock.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"
#include "zor/net/ZBuffer.h"

#include <boost/asio/buffer.hpp>

#include <pthread.h>
#include <sched.h>

#include <cstring>
#include <utility>

namespace zor::medialib {

// --- receiver ---

UdpPacketReceiver::UdpPacketReceiver(const std::string& filterName)
    : m_category(zor::log::Category::GetInstance("medialib.udp_rx")), out_pin(this) {
    name = filterName;
    AddPin(OUT_PIN_NAME, &out_pin);
}

UdpPacketReceiver::~UdpPacketReceiver() {
    // The packet I/O was given a raw pointer to this listener, so the registration has to end
    // before the object does.
    if (m_io != nullptr) {
        m_io->Detach(static_cast<zor::net::InListener*>(this));
    }
}

void UdpPacketReceiver::SetUDPPacketIO(zor::net::UdpPacketIO* io) {
    // Setting the same I/O again also detaches first, which avoids a second registration. Null
    // just leaves the receiver detached.
    if (m_io != nullptr) {
        m_io->Detach(static_cast<zor::net::InListener*>(this));
        m_io = nullptr;
    }
    // A new packet I/O may run on another dispatcher.
    m_sequence.Detach();
    if (io != nullptr) {
        m_io = io;
        m_io->Attach(static_cast<zor::net::InListener*>(this));
    }
}

void UdpPacketReceiver::OnReceived(const zor::net::RTPacketIO*,
                                   const boost::asio::mutable_buffer& datagram,
                                   const zor::net::ConnectionDesc& desc) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // An oversized datagram is dropped whole, not cut to size.
    if (datagram.size() > kMaxDatagram) {
        return;
    }
    packet_ext_info info;
    // A default time_point means that the I/O gave no receive time; the current time stands in for
    // it.
    info.receive_time = desc.received != std::chrono::steady_clock::time_point{}
                            ? desc.received
                            : zor::net::SteadyNow();
    (void)out_pin.OnData(datagram.data(), datagram.size(), info, desc);
}

// --- gate ---

OutputGate::OutputGate(boost::asio::io_context& loop) : Timer(loop) {}

OutputGate::~OutputGate() {
    Shutdown();
}

void OutputGate::OnExpired() {
    // The count falls before the gate opens, so a hangup caused by a packet sent after the
    // reopening sees the reduced count.
    remaining_reopens.fetch_sub(1);
    open.store(true);
}

// --- transmitter ---

UdpPacketTransmitter::UdpPacketTransmitter(const std::string& filterName)
    : m_category(zor::log::Category::GetInstance("medialib.udp_tx")),
      in_pin(this),
      m_pool(kPoolBufferSize, kPoolKept) {
    name = filterName;
    AddPin(IN_PIN_NAME, &in_pin);
}

UdpPacketTransmitter::~UdpPacketTransmitter() {
    Detach();
}

void UdpPacketTransmitter::Detach() {
    // The exchange hands the pointer to one caller alone, so overlapping calls cannot detach
    // twice, and later sends see null.
    zor::net::UdpPacketIO* io = m_io.exchange(nullptr);
    if (io != nullptr) {
        io->Detach(static_cast<zor::net::UDPIOExceptionHandler*>(this));
    }
    m_gate.store(nullptr);
}

void UdpPacketTransmitter::SetUDPPacketIO(zor::net::UdpPacketIO* io) {
    Detach();
    if (io == nullptr) {
        return;
    }
    // The gate's timer runs on the caller's dispatcher if there is one, otherwise on that of the
    // packet I/O.
    zor::base::Dispatcher* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        dispatcher = io->GetDispatcher();
    }
    if (dispatcher != nullptr) {
        m_gate.store(std::make_shared<OutputGate>(*dispatcher));
    } else {
        m_category.Error("%s: no dispatcher for the output gate; only unthrottled data pass",
                         name.c_str());
    }
    // Stored after the gate: with the opposite order a throttled packet could find the I/O but no
    // gate and fail with NotCarriedOut.
    m_io.store(io);
    io->Attach(static_cast<zor::net::UDPIOExceptionHandler*>(this));
}

void UdpPacketTransmitter::SubscribeToErrors(ErrorListener* listener) {
    m_listener.store(listener);
}

Error UdpPacketTransmitter::OnData(IDataPin* pin, void* data, std::size_t length,
                                   const zor::net::ConnectionDesc& desc) {
    if (desc.transport != zor::net::ITT_UDP || !desc.remote.is_specified()) {
        m_category.Error("invalid transport or destination for outgoing data %s %s -> %s",
                         zor::net::ToString(desc.transport), desc.local.to_string().c_str(),
                         desc.remote.to_string().c_str());
        return Error::NoDestination;
    }
    if (pin == nullptr || data == nullptr || length > kMaxDatagram) {
        return Error::InvalidDestination;
    }
    zor::net::UdpPacketIO* io = m_io.load();
    if (io == nullptr) {
        m_category.Warn("How to send to %s %s?", zor::net::ToString(desc.transport),
                        desc.remote.to_string().c_str());
        return Error::NotCarriedOut;
    }
    if (!desc.unthrottled) {
        const std::shared_ptr<OutputGate> gate = m_gate.load();
        if (!gate) {
            return Error::NotCarriedOut;
        }
        // A blocked packet is dropped but reported as Success, so a pause after a hangup does not
        // look like a send error to the caller.
        if (!gate->open.load()) {
            if (m_category.IsEnabledFor(zor::log::Priority::Warn)) {
                m_category.Warn("Packet %s -> %s is blocked", desc.local.to_string().c_str(),
                                desc.remote.to_string().c_str());
            }
            return Error::Success;
        }
    }
    // The data is copied because the buffer is the caller's; the block's holder then moves into
    // the ZBuffer and keeps the copy alive for the send.
    zor::base::data_pool::block block = m_pool.allocate(length);
    if (length != 0) {
        std::memcpy(block.data, data, length);
    }
    unsigned char* bytes = block.data;
    const bool sent = io->send(zor::net::ZBuffer(std::move(block.holder), bytes, length), desc);
    if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        TraceRtp(static_cast<const unsigned char*>(data), length, desc, sent);
    }
    return sent ? Error::Success : Error::DatagramDropped;
}

// Logs the fixed 12-byte RTP header of a packet. A first byte of 0x80 gives 0x80 >> 6 = 2 and
// passes the version test.
void UdpPacketTransmitter::TraceRtp(const unsigned char* p, std::size_t length,
                                    const zor::net::ConnectionDesc& desc, bool sent) {
    // RTP: version 2, not an RTCP packet type (200-207 with the marker bit).
    if (length < 12 || (p[0] >> 6) != 2 || (p[1] >= 200 && p[1] <= 207)) {
        return;
    }
    const std::int64_t now = zor::base::MonotonicNow().count();
    const std::int64_t last = m_lastRtpNs.exchange(now);
    // The sending thread's scheduling class: a starved sender shows here.
    const int policy = ::sched_getscheduler(0);
    char thread[16] = "";
    ::pthread_getname_np(::pthread_self(), thread, sizeof thread);
    // Header fields are big-endian: sequence bytes 0x12 0x34 print as 4660. The first traced
    // packet has no predecessor and shows a gap of -1.
    m_category.Trace("rtp sent: to %s, pt %u, seq %u, ts %u, gap %lld us, %s %s%s",
                     desc.remote.to_string().c_str(), unsigned(p[1] & 0x7f),
                     unsigned(p[2]) << 8 | p[3],
                     unsigned(p[4]) << 24 | unsigned(p[5]) << 16 | unsigned(p[6]) << 8 | p[7],
                     static_cast<long long>(last != 0 ? (now - last) / 1000 : -1),
                     policy == SCHED_RR || policy == SCHED_FIFO ? "real-time" : "time-shared",
                     thread, sent ? "" : ", dropped");
}

// Shuts the gate when one of the current I/O's own channels hangs up. With one reopening left, the
// first hangup starts the timer, which lowers the count to 0 and opens the gate; the next hangup
// finds 0 and reports NetworkFailure. The gate then stays shut until SetUDPPacketIO makes a new
// one.
void UdpPacketTransmitter::OnHangup(zor::net::RTPacketIO* source, zor::net::UdpIOChannel* channel) {
    m_category.Warn("%s[%s] received an hangup", name.c_str(),
                    source != nullptr ? source->GetName().c_str() : "");
    zor::net::UdpPacketIO* io = m_io.load();
    if (io == nullptr || channel == nullptr ||
        (channel != io->GetIPv4Channel() && channel != io->GetIPv6Channel())) {
        return;
    }
    const std::shared_ptr<OutputGate> gate = m_gate.load();
    if (!gate) {
        return;
    }
    gate->open.store(false);
    if (gate->remaining_reopens.load() > 0) {
        gate->expires_from_now(static_cast<unsigned long long>(OutputGate::kReopenDelayMs));
        m_category.Warn("Blocking transmission for channel[%s]", channel->name().c_str());
        return;
    }
    if (ErrorListener* listener = m_listener.load()) {
        listener->OnMediaLibError(Error::NetworkFailure);
    }
}

}  // namespace zor::medialib
