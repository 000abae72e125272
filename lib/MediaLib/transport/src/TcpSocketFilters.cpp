/*
 * Moves media packets over TCP connections. On receipt, stream chunks go to a depacketizer kept
 * per connection, which pushes packets downstream with a receive time. On sending, the packetizer
 * frames a packet and queues a copy for its output pin, while the transmitter checks the state it
 * keeps for the connection and hands the bytes to the TcpPacketIO. Connection events reset the
 * receiver's stream state and drive the transmitter's state table. Both find a connection by the
 * hash of its descriptor, and both check that their calls stay on one sequence until
 * SetTcpPacketIO releases it.
 */
#include "zor/medialib/transport/TcpSocketFilters.h"

#include "zor/base/priority_queue.h"
#include "zor/log/Category.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/EngineClock.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/ZBuffer.h"

#include <boost/asio/buffer.hpp>

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zor::medialib {

using zor::net::ConnectionDesc;
using zor::net::TcpPacketIO;

namespace {

// "local:port", the direction and "remote:port" of a log line.
struct Ends {
    explicit Ends(const ConnectionDesc& desc)
        : local(desc.local.to_string()),
          localAddress(desc.local.to_address_string()),
          direction(zor::net::get_tcp_direction(desc.transport)),
          remote(desc.remote.to_string()) {}
    std::string local;
    // The address without its port. Transition lines for connections not yet established print it
    // followed by ":0".
    std::string localAddress;
    const char* direction;
    std::string remote;
};

}  // namespace

// --- receiver ---

int TcpPacketReceiver::RTP_TCP_Depacketization::onDataCompleted(std::uint8_t* payload,
                                                                std::size_t length,
                                                                const void* context) {
    packet_ext_info info;
    // A TCP stream has no kernel receive time per datagram: timed from the read.
    info.receive_time = zor::net::SteadyNow();
    // This is the descriptor pointer that OnReceived passed to depacketization(), so it may be
    // used only while that call runs.
    const auto& desc = *static_cast<const ConnectionDesc*>(context);
    return static_cast<int>(m_receiver.out_pin.OnData(payload, length, info, desc));
}

TcpPacketReceiver::TcpPacketReceiver(const std::string& filterName)
    : m_category(zor::log::Category::GetInstance("medialib.tcp_rx")), out_pin(this) {
    name = filterName;
    AddPin(OUT_PIN_NAME, &out_pin);
}

TcpPacketReceiver::~TcpPacketReceiver() {
    SetTcpPacketIO(nullptr);
}

// Switches to another packet I/O, or to none when io is null, which is how the destructor
// unsubscribes. The old object is detached before the state is cleared, and the sequence check is
// released so that the new one may deliver from a different thread.
void TcpPacketReceiver::SetTcpPacketIO(TcpPacketIO* io) {
    if (m_io != nullptr) {
        // The object implements two listener interfaces; the casts select which of the two
        // subscriptions is removed.
        m_io->Detach(static_cast<zor::net::InListener*>(this));
        m_io->Detach(static_cast<zor::net::ConnectionListener*>(this));
        m_io = nullptr;
    }
    m_depacketizers.clear();
    m_sequence.Detach();
    if (io != nullptr) {
        m_io = io;
        m_io->Attach(static_cast<zor::net::InListener*>(this));
        m_io->Attach(static_cast<zor::net::ConnectionListener*>(this));
    }
}

void TcpPacketReceiver::OnReceived(const zor::net::RTPacketIO*,
                                   const boost::asio::mutable_buffer& chunk,
                                   const ConnectionDesc& desc) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // A hash not seen before gets an empty slot here, so data is accepted even if no connection
    // event came first.
    std::shared_ptr<RTP_TCP_Depacketization>& slot =
        m_depacketizers[zor::net::conn_desc_hash(desc)];
    if (!slot) {
        slot = std::make_shared<RTP_TCP_Depacketization>(*this);
    }
    // Held here: a push downstream may end the connection's entry.
    const std::shared_ptr<RTP_TCP_Depacketization> depacketizer = slot;
    (void)depacketizer->depacketization(chunk.data(), chunk.size(), &desc);
}

// Drops the stream state of one connection. This happens on connect as well as on disconnect: a
// new connection with the same descriptor hash would otherwise have its first bytes joined to the
// unfinished packet of an older stream.
void TcpPacketReceiver::Forget(const ConnectionDesc& desc) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_depacketizers.erase(zor::net::conn_desc_hash(desc));
}

void TcpPacketReceiver::OnIncomingConnection(const std::shared_ptr<TcpPacketIO>&,
                                             const ConnectionDesc& desc) {
    Forget(desc);
}

void TcpPacketReceiver::OnOutgoingConnectSuccessful(const std::shared_ptr<TcpPacketIO>&,
                                                    const ConnectionDesc& desc) {
    Forget(desc);
}

// A failed or refused attempt brings no stream data, so there is nothing to reset; the next
// successful connect clears whatever is stored under its key.
void TcpPacketReceiver::OnOutgoingConnectFailed(const std::shared_ptr<TcpPacketIO>&,
                                                const ConnectionDesc&) {}

void TcpPacketReceiver::OnOutgoingConnectRefused(const std::shared_ptr<TcpPacketIO>&,
                                                 const ConnectionDesc&) {}

void TcpPacketReceiver::OnConnectionDisconnected(const std::shared_ptr<TcpPacketIO>&,
                                                 const ConnectionDesc& desc) {
    Forget(desc);
}

// --- packetizer ---

RTPTCPPacketizer::RTPTCPPacketizer()
    : RFC4751_Packetization(4294967295u), in_pin(this), out_pin(this) {
    AddPin(IN_PIN_NAME, &in_pin);
    AddPin(OUT_PIN_NAME, &out_pin);
}

RTPTCPPacketizer::~RTPTCPPacketizer() {
    // Queued tasks hold a plain pointer to this object, so the queue must be cancelled before the
    // members are destroyed.
    SetupDispatcher(nullptr);
}

void RTPTCPPacketizer::SetupDispatcher(zor::net::IOChannelDispatcher* dispatcher) {
    std::unique_ptr<zor::base::low_priority_queue> old;
    {
        // OnData pushes under the same mutex, so once this block ends no further packet can enter
        // the old queue. With a null dispatcher no queue remains and OnData answers NotCarriedOut.
        std::lock_guard lock(m_queueMutex);
        old = std::move(m_queue);
        if (dispatcher != nullptr) {
            m_queue =
                std::make_unique<zor::base::low_priority_queue>("low_priority_queue", *dispatcher);
        }
    }
    // Outside the lock: cancelling may wait for the old dispatcher, whose
    // running task must not wait for us.
    if (old) {
        old->cancel();
        old.reset();
    }
}

Error RTPTCPPacketizer::OnData(IDataPin*, void* packet, std::size_t length,
                               const ConnectionDesc& desc) {
    // A packet that is too long is rejected whole, before the lock is taken; it is not split.
    if (length > RFC4751_Packetization::kMaxPacket) {
        return Error::InvalidDestination;
    }
    bool queued = false;
    {
        // Serialises with the framing lock held inside packetization.
        std::lock_guard lock(m_queueMutex);
        if (!m_queue) {
            return Error::NotCarriedOut;
        }
        // onDataCompleted runs inside packetization() and clears this flag when it cannot queue.
        // The flag carries that outcome back here, since packetization() itself yields only true
        // or false. It belongs to m_queueMutex.
        m_queued = true;
        if (!packetization(packet, length, &desc)) {
            return Error::InvalidDestination;
        }
        queued = m_queued;
    }
    // Success means the packet was queued. The result of the later call on out_pin is discarded by
    // the task.
    return queued ? Error::Success : Error::NotCarriedOut;
}

int RTPTCPPacketizer::onDataCompleted(const std::uint8_t* bytes, std::size_t length,
                                      const void* context) {
    // Called inside OnData, under m_queueMutex.
    if (!m_queue) {
        m_queued = false;
        return static_cast<int>(Error::NotCarriedOut);
    }
    // Bytes and descriptor are copied because the task runs later, when the caller's buffer and
    // descriptor may be gone.
    std::vector<std::uint8_t> copy(bytes, bytes + length);
    ConnectionDesc desc = *static_cast<const ConnectionDesc*>(context);
    m_queue->push([this, copy = std::move(copy), desc = std::move(desc)]() mutable {
        (void)out_pin.OnData(copy.data(), copy.size(), desc);
    });
    return 0;
}

// --- transmitter ---

TcpPacketTransmitter::TcpPacketTransmitter(const std::string& filterName)
    : m_category(zor::log::Category::GetInstance("medialib.tcp_tx")), in_pin(this) {
    name = filterName;
    AddPin(IN_PIN_NAME, &in_pin);
}

TcpPacketTransmitter::~TcpPacketTransmitter() {
    if (m_io != nullptr) {
        m_io->Detach(static_cast<zor::net::ConnectionListener*>(this));
    }
}

void TcpPacketTransmitter::SetTcpPacketIO(TcpPacketIO* io) {
    if (m_io != nullptr) {
        m_io->Detach(static_cast<zor::net::ConnectionListener*>(this));
        m_io = nullptr;
    }
    // Clearing the table also forgets the retry counts and end states gathered with the previous
    // packet I/O, so its failures do not block sends through the new one.
    m_connections.clear();
    m_sequence.Detach();
    if (io != nullptr) {
        m_io = io;
        m_io->Attach(static_cast<zor::net::ConnectionListener*>(this));
    }
}

void TcpPacketTransmitter::SubscribeToErrors(ErrorListener* listener) {
    m_listener.store(listener);
}

void TcpPacketTransmitter::UseSettingsIO(const zor::base::SettingsIO*) {}

const char* TcpPacketTransmitter::toString(conn_state state) {
    switch (state) {
        case pending:
            return "pending";
        case established:
            return "established";
        case disconnected:
            return "disconnected";
        case refused:
            return "refused";
        case failed:
            return "failed";
    }
    // Reached only for a value outside the listed states.
    return "???";
}

const TcpPacketTransmitter::connection* TcpPacketTransmitter::find(
    const ConnectionDesc& desc) const {
    const auto it = m_connections.find(zor::net::conn_desc_hash(desc));
    return it == m_connections.end() ? nullptr : &it->second;
}

void TcpPacketTransmitter::Transition(const char* event, const ConnectionDesc& desc,
                                      conn_state state) {
    try {
        // Uses at(), so an event for a connection without a record is logged as an error and
        // creates nothing. Records of outgoing connections come from OnData, which adds them
        // before the first send.
        m_connections.at(zor::net::conn_desc_hash(desc)).state = state;
    } catch (const std::out_of_range& e) {
        m_category.Error("%s: an exception occurred: %s", event, e.what());
    }
}

void TcpPacketTransmitter::OnIncomingConnection(const std::shared_ptr<TcpPacketIO>&,
                                                const ConnectionDesc& desc) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        const Ends e(desc);
        m_category.Trace("Incoming connection: transition [%s%s%s] to %s state", e.local.c_str(),
                         e.direction, e.remote.c_str(), toString(established));
    }
    // Unlike Transition(), this creates the record if there is none, since an accepted connection
    // can appear before data is sent on it. On an existing record just the state changes and the
    // retry count stays.
    m_connections[zor::net::conn_desc_hash(desc)].state = established;
}

void TcpPacketTransmitter::OnOutgoingConnectSuccessful(const std::shared_ptr<TcpPacketIO>&,
                                                       const ConnectionDesc& desc) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        const Ends e(desc);
        m_category.Trace("Outgoing connection: transition [%s%s%s] to %s state", e.local.c_str(),
                         e.direction, e.remote.c_str(), toString(established));
    }
    Transition("OnOutgoingConnectSuccessful", desc, established);
}

void TcpPacketTransmitter::OnOutgoingConnectFailed(const std::shared_ptr<TcpPacketIO>&,
                                                   const ConnectionDesc& desc) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const Ends e(desc);
    m_category.Warn("Outgoing connection: transition [%s:0%s%s] to %s state",
                    e.localAddress.c_str(), e.direction, e.remote.c_str(), toString(failed));
    Transition("OnOutgoingConnectFailed", desc, failed);
}

void TcpPacketTransmitter::OnOutgoingConnectRefused(const std::shared_ptr<TcpPacketIO>&,
                                                    const ConnectionDesc& desc) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const Ends e(desc);
    m_category.Warn("Outgoing connection: transition [%s:0%s%s] to %s state",
                    e.localAddress.c_str(), e.direction, e.remote.c_str(), toString(refused));
    // Refused is kept apart from failed because OnData allows a refused connection to be tried
    // again, whereas a failed one answers TcpNotEstablished.
    Transition("OnOutgoingConnectRefused", desc, refused);
}

void TcpPacketTransmitter::OnConnectionDisconnected(const std::shared_ptr<TcpPacketIO>&,
                                                    const ConnectionDesc& desc) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        const Ends e(desc);
        m_category.Trace("transition [%s%s%s] to %s state", e.local.c_str(), e.direction,
                         e.remote.c_str(), toString(disconnected));
    }
    Transition("OnConnectionDisconnected", desc, disconnected);
}

// Checks the destination, then the connection's record, and finally passes a copy of the data to
// the packet I/O. There is no separate connect step here: data for a pending connection goes to
// Send() just like data for an established one.
Error TcpPacketTransmitter::OnData(IDataPin*, void* data, std::size_t length,
                                   const ConnectionDesc& desc) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const bool tcp =
        desc.transport == zor::net::ITT_TCP_PASSIVE || desc.transport == zor::net::ITT_TCP_ACTIVE;
    if (!tcp || !desc.remote.is_specified()) {
        m_category.Error("invalid transport or destination for outgoing data %s [%s=>%s]",
                         zor::net::ToString(desc.transport), desc.local.to_string().c_str(),
                         desc.remote.to_string().c_str());
        return Error::InvalidDestination;
    }
    if (m_io == nullptr) {
        m_category.Error("How to send to %s %s?", zor::net::ToString(desc.transport),
                         desc.remote.to_string().c_str());
        return Error::NotCarriedOut;
    }
    // A null pointer is accepted together with length 0; an empty buffer is then sent and the copy
    // below is skipped.
    if (data == nullptr && length != 0) {
        return Error::InvalidDestination;
    }
    const std::uint64_t key = zor::net::conn_desc_hash(desc);
    const auto it = m_connections.find(key);
    if (it != m_connections.end()) {
        connection& record = it->second;
        switch (record.state) {
            // The record is not erased, so later sends also end here until a connection event
            // changes the state or SetTcpPacketIO clears the table.
            case failed:
            case disconnected: {
                const Ends e(desc);
                m_category.Error("%s: %s%s%s connection wasn't established", "OnData",
                                 e.localAddress.c_str(), e.direction, e.remote.c_str());
                return Error::TcpNotEstablished;
            }
            case refused: {
                // Counted before the comparison, so kMaxRetries sends may follow refusals. With a
                // limit of 3, the first three sends that find the state refused go through and the
                // fourth returns TcpNotEstablished.
                ++record.retries;
                const Ends e(desc);
                if (record.retries > kMaxRetries) {
                    m_category.Error("%s: %s%s%s retries have ended", "OnData",
                                     e.localAddress.c_str(), e.direction, e.remote.c_str());
                    return Error::TcpNotEstablished;
                }
                // Back to pending, so that packets sent while the new attempt is running do not
                // use up further retries.
                record.state = pending;
                m_category.Trace("transition [%s:0%s%s] to %s state", e.localAddress.c_str(),
                                 e.direction, e.remote.c_str(), toString(pending));
                break;
            }
            case pending:
            case established:
                break;
        }
    } else if (desc.transport == zor::net::ITT_TCP_ACTIVE) {
        if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
            const Ends e(desc);
            m_category.Trace("transition [%s:0%s%s] to %s state", e.localAddress.c_str(),
                             e.direction, e.remote.c_str(), toString(pending));
        }
        // The record must exist before Send(), because Transition() can only update a known
        // connection when the connect result arrives.
        m_connections.emplace(key, connection{});
    } else {
        // An accepted connection we were not told of (the packet I/O drops
        // the data when there is none).
        const std::shared_ptr<TcpPacketIO> owner = m_io->weak_from_this().lock();
        // The event handler is reused for its trace line but needs a shared_ptr. If the packet I/O
        // has no shared owner, the lock yields null and the record is written directly.
        if (owner) {
            OnIncomingConnection(owner, desc);
        } else {
            m_connections[key].state = established;
        }
    }
    // The data is only borrowed from the caller, while Send() takes over a buffer of its own.
    zor::net::ZBuffer buffer(length);
    if (length != 0) {
        std::memcpy(buffer.data(), data, length);
    }
    m_io->Send(std::move(buffer), desc);
    // Success means the data was handed over; the outcome of the connection shows up later through
    // the listener events.
    return Error::Success;
}

}  // namespace zor::medialib
