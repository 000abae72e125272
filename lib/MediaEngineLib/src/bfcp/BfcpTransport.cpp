/*
 * Carries BFCP messages between a listener and one remote endpoint over a shared packet I/O, with
 * a UDP and a TCP variant chosen at the end by a factory. Connect attaches the transport to the
 * I/O; arriving octets then pass a source check, are cut into messages (reassembled for TCP),
 * checked against the expected conference and user IDs, and handed to the listener. Outgoing
 * messages are copied into a buffer and passed to the variant's OnSend. Disconnect gives the I/O
 * up, so a transport serves for one connect and disconnect cycle. On TCP, a mutex guards the
 * reassemblers, the accepted connection and the messages held for it.
 */
#include "bfcp/BfcpTransport.h"

#include <boost/asio/buffer.hpp>
#include <cstring>

#include "zor/endpoint/BfcpApplicationStream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/UdpPacketIO.h"

namespace presentation {

using zor::net::ConnectionDesc;
using zor::net::inet_address;

namespace {

// Runs `f` on the packet I/O's thread and waits (inline there, or without a
// dispatcher).
template <class F>
void OnIOThread(zor::net::RTPacketIO& io, F&& f) {
    // SyncCall returns only after `f` has run, so callers may capture locals by reference.
    if (zor::net::IOChannelDispatcher* dispatcher = io.GetDispatcher()) {
        dispatcher->SyncCall(std::forward<F>(f));
    } else {
        f();
    }
}

std::uint32_t Read32(const std::uint8_t* p) {
    // Octets come in network order: 00 00 01 02 gives 258. Each one is widened to 32 bits before
    // the shift, so a top octet of 0x80 or more does not run into a sign bit.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

}  // namespace

// BfcpTransport

BfcpTransport::BfcpTransport(std::shared_ptr<zor::net::RTPacketIO> io, const inet_address& local,
                             const inet_address& remote)
    : BfcpTransport(std::move(io), local, remote, "presentation.BFCPTransport") {}

BfcpTransport::BfcpTransport(std::shared_ptr<zor::net::RTPacketIO> io, const inet_address& local,
                             const inet_address& remote, const char* category)
    : m_log(zor::log::Category::GetInstance(category)),
      m_local(local),
      m_remote(remote),
      m_io(std::move(io)) {}

BfcpTransport::~BfcpTransport() {
    // Calls the base OnDetach at most, since the derived part is already gone here. That is why
    // the derived destructors call Disconnect themselves, which leaves this call nothing to do.
    Disconnect();
    // Matters for a transport that was never connected, where Disconnect returns before it lets
    // the I/O go.
    m_io.reset();
}

void BfcpTransport::SetExpectedIds(std::uint32_t conferenceId,
                                   std::optional<std::uint16_t> userId) {
    m_conferenceId.store(conferenceId);
    // -1 stands for "any user"; a real ID is 0 to 65535, so the two cannot be confused.
    m_userId.store(userId ? int{*userId} : -1);
    // Set after both IDs, so a receiving thread that first sees the flag also sees the values it
    // has to compare with.
    m_checkIds.store(true);
}

// Returns true at once when already connected. After a Disconnect it returns false, because m_io
// was given up there.
bool BfcpTransport::Connect() {
    if (m_connected) {
        return true;
    }
    if (!m_io) {
        m_log.Warn("%s: IO is not defined!", "Connect");
        return false;
    }
    // Both listener registrations are done on the I/O's thread before Connect returns; OnAttach
    // lets a variant add its own.
    OnIOThread(*m_io, [this] {
        m_io->Attach(static_cast<zor::net::InListener*>(this));
        OnAttach(*m_io);
    });
    m_connected = true;
    return true;
}

void BfcpTransport::Disconnect() {
    if (!m_connected) {
        return;
    }
    // Cleared first, so a second call, such as the one from the base destructor, returns early.
    m_connected = false;
    // This copy keeps the I/O alive through the detach calls, after which both references are
    // dropped.
    std::shared_ptr<zor::net::RTPacketIO> io = m_io;
    OnIOThread(*io, [this, &io] {
        io->Detach(static_cast<zor::net::InListener*>(this));
        OnDetach(*io);
        m_io.reset();
        // The last reference may be this one: it goes on this thread too.
        io.reset();
    });
}

void BfcpTransport::Send(const std::shared_ptr<bfcp::NetMessage>& message) {
    if (!message || message->empty()) {
        m_log.Warn("%s: empty message not sent", "Send");
        return;
    }
    // The octets are copied, so the queued or held buffer does not depend on the caller's message
    // afterwards.
    zor::net::ZBuffer buffer(message->size());
    std::memcpy(buffer.data(), message->data(), message->size());
    OnSend(std::move(buffer));
}

bool BfcpTransport::CheckRemote(const char* operation) const {
    if (!IsRemoteAddressDefined()) {
        m_log.Warn("%s: remote address is not defined!", operation);
        return false;
    }
    return true;
}

void BfcpTransport::OnReceived(const zor::net::RTPacketIO*, const boost::asio::mutable_buffer& data,
                               const ConnectionDesc& desc) {
    // IsFromRemote is virtual: UDP and active TCP compare the remote address as a whole, passive
    // TCP only its IP part.
    if (!IsFromRemote(desc)) {
        m_log.Debug("%s: dropped %u octets from %s (not the remote %s)", "OnReceived",
                    static_cast<unsigned>(data.size()), desc.remote.to_string().c_str(),
                    m_remote.to_string().c_str());
        return;
    }
    OnChunk(static_cast<const std::uint8_t*>(data.data()), data.size(), desc);
}

void BfcpTransport::OnChunk(const std::uint8_t* data, std::size_t length,
                            const ConnectionDesc& desc) {
    // The plain case takes one chunk as one whole message, which suits datagrams. TCP overrides
    // this to reassemble.
    Deliver(bfcp::NetMessage(data, length), desc);
}

// Last step for UDP and TCP alike: applies the ID check, if one was set, and calls the listener.
// Without a listener the message is dropped silently.
void BfcpTransport::Deliver(bfcp::NetMessage&& message, const ConnectionDesc& desc) {
    // Too short for a header: the listener's decoding reports it.
    if (m_checkIds.load() && message.size() >= 12) {
        // In the 12-octet BFCP header the conference ID takes octets 4 to 7 and the user ID octets
        // 10 and 11, which is why 12 octets are needed before either is read.
        const std::uint32_t conferenceId = Read32(message.data() + 4);
        // Octets 01 02 give user ID 258.
        const int userId = (message[10] << 8) | message[11];
        const int expectedUser = m_userId.load();
        if (conferenceId != m_conferenceId.load() ||
            (expectedUser >= 0 && userId != expectedUser)) {
            m_log.Debug("%s: dropped a message from %s with conference ID %u and user ID %d",
                        "OnReceived", desc.remote.to_string().c_str(), conferenceId, userId);
            return;
        }
    }
    if (ITrasnsportListener* listener = m_listener.load()) {
        listener->OnReceived(message);
    }
}

// TcpBfcpTransport

namespace {
// Messages a passive side keeps for the remote end's connection.
constexpr std::size_t kMaxUnsent = 32;
}  // namespace

TcpBfcpTransport::TcpBfcpTransport(zor::net::InetTransportType type,
                                   std::shared_ptr<zor::net::RTPacketIO> io,
                                   const inet_address& local, const inet_address& remote,
                                   std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher)
    : BfcpTransport(std::move(io), local, remote, "presentation.TCP.BFCPTransport"),
      m_type(type),
      m_dispatcher(std::move(dispatcher)) {}

TcpBfcpTransport::~TcpBfcpTransport() {
    // Has to run while this class still exists, so that the virtual OnDetach reaches the TCP
    // version and removes the connection listener too.
    Disconnect();
    m_dispatcher.reset();
}

// Sums the octets of incomplete messages over all connections.
std::size_t TcpBfcpTransport::BufferedOctets() const {
    std::lock_guard lock(m_mutex);
    std::size_t octets = 0;
    for (const auto& [key, reassembler] : m_reassemblers) {
        octets += reassembler.Buffered();
    }
    return octets;
}

void TcpBfcpTransport::OnAttach(zor::net::RTPacketIO& io) {
    // An I/O of another kind has no connection events, so nothing more is attached to it.
    if (auto* tcp = dynamic_cast<zor::net::TcpPacketIO*>(&io)) {
        tcp->Attach(static_cast<zor::net::ConnectionListener*>(this));
    }
}

void TcpBfcpTransport::OnDetach(zor::net::RTPacketIO& io) {
    if (auto* tcp = dynamic_cast<zor::net::TcpPacketIO*>(&io)) {
        tcp->Detach(static_cast<zor::net::ConnectionListener*>(this));
    }
    // Partial messages, the accepted connection and the held messages belong to the connection
    // being given up, so none of them is kept.
    std::lock_guard lock(m_mutex);
    m_reassemblers.clear();
    m_accepted.reset();
    m_unsent.clear();
}

bool TcpBfcpTransport::IsFromRemote(const ConnectionDesc& desc) const {
    if (desc.transport != m_type) {
        return false;
    }
    if (m_type == zor::net::ITT_TCP_ACTIVE) {
        return desc.remote == m_remote;
    }
    // The far end connects from a port of its own choice.
    return desc.remote.ip_address() == m_remote.ip_address();
}

void TcpBfcpTransport::OnChunk(const std::uint8_t* data, std::size_t length,
                               const ConnectionDesc& desc) {
    // Messages are gathered under the lock and delivered after it. A listener that answers from
    // its callback ends up in OnSend, which takes the same mutex.
    std::vector<bfcp::NetMessage> complete;
    {
        std::lock_guard lock(m_mutex);
        // One reassembler per remote address, created on its first chunk, keeps the octets of
        // different connections apart. A chunk may complete no message, one or several.
        m_reassemblers[desc.remote.to_string()].Feed(data, length, [&](bfcp::NetMessage&& message) {
            complete.push_back(std::move(message));
        });
    }
    for (auto& message : complete) {
        Deliver(std::move(message), desc);
    }
}

void TcpBfcpTransport::OnIncomingConnection(const std::shared_ptr<zor::net::TcpPacketIO>&,
                                            const ConnectionDesc& desc) {
    // An active transport opens its own connection, and a passive one takes only connections from
    // the expected IP address.
    if (m_type != zor::net::ITT_TCP_PASSIVE || !IsFromRemote(desc)) {
        return;
    }
    std::deque<zor::net::ZBuffer> unsent;
    {
        std::lock_guard lock(m_mutex);
        // From here OnSend uses this connection instead of holding messages. A later accepted
        // connection replaces it.
        m_accepted = desc;
        // Taken out under the lock but sent outside it, oldest first.
        unsent.swap(m_unsent);
    }
    // On the I/O's thread: ahead of every send posted from now on.
    const std::shared_ptr<zor::net::TcpPacketIO> io = GetTcpPacketIO();
    for (auto& buffer : unsent) {
        if (io) {
            io->Send(std::move(buffer), desc);
        }
    }
}

void TcpBfcpTransport::OnConnectionDisconnected(const std::shared_ptr<zor::net::TcpPacketIO>&,
                                                const ConnectionDesc& desc) {
    std::lock_guard lock(m_mutex);
    // The rest of a half-received message will not come, and must not be joined to the octets of a
    // new connection from the same address.
    m_reassemblers.erase(desc.remote.to_string());
    // The late end of an older connection must not clear a newer one that has replaced it.
    if (m_accepted && zor::net::same_connection(*m_accepted, desc)) {
        m_accepted.reset();
    }
}

void TcpBfcpTransport::OnSend(zor::net::ZBuffer&& buffer) {
    if (!CheckRemote("OnSend")) {
        return;
    }
    std::shared_ptr<zor::net::TcpPacketIO> io = GetTcpPacketIO();
    if (!io) {
        m_log.Warn("%s: TCP IO is not defined!", "OnSend");
        return;
    }
    // Serves the active side as it stands. A passive side replaces it below with the accepted
    // connection, whose remote port is known only then.
    ConnectionDesc desc = zor::net::make_connection_desc(m_type, m_local, m_remote);
    {
        std::lock_guard lock(m_mutex);
        if (m_accepted) {
            desc = *m_accepted;
        } else if (m_type == zor::net::ITT_TCP_PASSIVE) {
            // Nothing to send on until the remote end connects.
            if (m_unsent.size() >= kMaxUnsent) {
                // At the limit the oldest message goes: with 32 held, the 33rd pushes out the
                // first, and the count stays at 32.
                m_log.Warn("%s: dropped a message held for the remote end's connection", "OnSend");
                m_unsent.pop_front();
            }
            m_unsent.push_back(std::move(buffer));
            m_log.Debug("%s: held until %s connects", "OnSend", m_remote.to_string().c_str());
            return;
        }
    }
    m_log.Debug("%s: sending BFCP message from %s to %s", "OnSend", desc.local.to_string().c_str(),
                desc.remote.to_string().c_str());
    // The dispatcher given at construction comes first, then the I/O's own. With neither, the send
    // happens on the caller's thread.
    zor::net::IOChannelDispatcher* dispatcher =
        m_dispatcher ? m_dispatcher.get() : io->GetDispatcher();
    if (!dispatcher) {
        io->Send(std::move(buffer), desc);
        return;
    }
    // Posted in order; the task keeps the packet I/O and drops it there.
    dispatcher->Post([io = std::move(io), buffer = std::move(buffer), desc]() mutable {
        io->Send(std::move(buffer), desc);
        io.reset();
    });
}

// UdpBfcpTransport

UdpBfcpTransport::UdpBfcpTransport(std::shared_ptr<zor::net::RTPacketIO> io,
                                   const inet_address& local, const inet_address& remote)
    : BfcpTransport(std::move(io), local, remote, "presentation.UDP.BFCPTransport") {}

UdpBfcpTransport::~UdpBfcpTransport() {
    // Needed here so that the detach happens while the object is still a UdpBfcpTransport.
    Disconnect();
}

std::shared_ptr<zor::net::UdpPacketIO> UdpBfcpTransport::GetUdpPacketIO() const {
    // Null when there is no I/O, as after Disconnect, or when it is not a UDP one; OnSend checks
    // for that.
    return std::dynamic_pointer_cast<zor::net::UdpPacketIO>(GetIO());
}

bool UdpBfcpTransport::IsFromRemote(const ConnectionDesc& desc) const {
    return desc.remote == m_remote;
}

void UdpBfcpTransport::OnSend(zor::net::ZBuffer&& buffer) {
    if (!CheckRemote("OnSend")) {
        return;
    }
    std::shared_ptr<zor::net::UdpPacketIO> io = GetUdpPacketIO();
    if (!io) {
        m_log.Warn("%s: UDP IO is not defined!", "OnSend");
        return;
    }
    const ConnectionDesc desc =
        zor::net::make_connection_desc(zor::net::ITT_UDP, m_local, m_remote);
    m_log.Debug("%s: sending BFCP message from %s to %s", "OnSend", m_local.to_string().c_str(),
                m_remote.to_string().c_str());
    // Handed to the I/O directly on the caller's thread, without the posting that the TCP variant
    // does.
    io->send(std::move(buffer), desc);
}

// Returns null when the stream has no transport channels or no RTP I/O. The result is not
// connected yet: the caller still has to call Connect.
std::shared_ptr<BfcpTransport> CreateBfcpTransport(const endpoint::BfcpApplicationStream& stream) {
    const auto& channels = stream.GetTransportChannels();
    if (!channels || !channels->rtp_io()) {
        return nullptr;
    }
    const std::shared_ptr<zor::net::RTPacketIO>& io = channels->rtp_io();
    const inet_address& remote = stream.GetRemoteRtpAddress();
    // The local address must be of the same family as the remote one, so the remote decides
    // between IPv4 and IPv6.
    const inet_address local =
        remote.is_v4() ? io->getLocalIPv4Address() : io->getLocalIPv6Address();
    const zor::net::InetTransportType type = channels->transport_type();
    if (type == zor::net::ITT_TCP_ACTIVE || type == zor::net::ITT_TCP_PASSIVE) {
        return std::make_shared<TcpBfcpTransport>(type, io, local, remote, channels->dispatcher());
    }
    // Every type other than the two TCP ones ends up as UDP.
    return std::make_shared<UdpBfcpTransport>(io, local, remote);
}

}  // namespace presentation
