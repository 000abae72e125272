/*
 * Opens, shares and closes the RTP and RTCP sockets of a call. Public methods run on the owner's
 * sequence and pass the socket work to a pooled dispatcher thread, waiting for the result; the
 * private create and destroy methods expect to be on that thread. Open channels sit in one table
 * keyed by stream type, index and RTP or RTCP. Deletions are delayed by timers, so a stream asked
 * for again in time gets its old sockets back. The ports in use are booked in static sets shared
 * by all instances, under one lock.
 */
#include "endpoint/CallNetworkIO.h"

#include <sys/socket.h>

#include <boost/system/system_error.hpp>
#include <exception>
#include <mutex>
#include <string>

#include "endpoint/CallNetworkIODispatcherPool.h"
#include "endpoint/MediaPortAllocation.h"
#include "zor/base/Random.h"
#include "zor/base/Semaphore.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/TcpException.h"
#include "zor/net/TcpPacketIO.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"
#include "zor/net/address_exception.h"

namespace endpoint {

using zor::medialib::MediaStreamType;
using zor::net::inet_address;
using zor::net::ip_address_family;
using zor::net::RTPacketIO;
using zor::net::UdpIOChannel;

// The counters say where the search for the next port goes on. Being static, they make successive
// calls, and separate instances, move through the range instead of starting over. They are passed
// by reference to the port pickers and must be touched only under the lock below.
std::uint32_t CallNetworkIO::s_UDPNextPort_v4 = 0;
std::uint32_t CallNetworkIO::s_UDPNextPort_v6 = 0;
std::uint32_t CallNetworkIO::s_TCPNextPort = 0;
// IPv4, IPv6 and TCP are booked apart, because the same port number can be open in each of them at
// once.
std::set<std::uint16_t> CallNetworkIO::s_UDPRtpPortsInUse_v4;
std::set<std::uint16_t> CallNetworkIO::s_UDPRtpPortsInUse_v6;
std::set<std::uint16_t> CallNetworkIO::s_TCPRtpPortsInUse;
zor::base::BinarySemaphore CallNetworkIO::s_RtpPortsInUseLock(false);

namespace {

// Receive buffer sizes handed to the channels: the large one for RTP of the video types, the small
// one for other RTP and for RTCP.
constexpr std::size_t kSmallDatagramBuffer = 2048;
constexpr std::size_t kVideoDatagramBuffer = 65535;
constexpr const char* kTcpIPv6Refused = "IPv6 is not supported for TCP RTP/RTCP stack";

// The port bookkeeping lock, as a scope.
class PortLock {
public:
    explicit PortLock(zor::base::BinarySemaphore& lock) : m_lock(lock) {
        // When the wait fails the constructor throws, so the destructor doesn't run and a lock
        // that wasn't obtained isn't released.
        if (!m_lock.Wait()) {
            throw std::exception();
        }
    }
    ~PortLock() { m_lock.Unlock(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

private:
    zor::base::BinarySemaphore& m_lock;
};

void LogOpenFailed(zor::log::Category& category, const char* where) {
    category.Error("%s: Error opening RTP ports from the RTP port range", where);
}

// The family is a set of bits, so a value with both bits set answers true here and in HasV6.
bool HasV4(ip_address_family family) {
    return (static_cast<int>(family) & static_cast<int>(ip_address_family::ipv4)) != 0;
}
bool HasV6(ip_address_family family) {
    return (static_cast<int>(family) & static_cast<int>(ip_address_family::ipv6)) != 0;
}

bool IsVideo(MediaStreamType type) {
    return type == zor::medialib::MEDIA_STREAM_VIDEO ||
           type == zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO ||
           type == zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO ||
           type == zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO;
}

// Asks the socket for its port, so it must run while the socket is still open. A failed query
// gives 0 instead of an exception.
std::uint16_t LocalPort(const UdpIOChannel* channel) {
    boost::system::error_code error;
    const auto endpoint = channel->get_socket()->local_endpoint(error);
    return error ? 0 : endpoint.port();
}

}  // namespace

// Runs `f` on the dispatcher's thread and hands back its result. Callers capture locals by
// reference, which depends on this call not returning before `f` is done. The return type is
// deduced, so the definition has to stand before the first use.
template <class F>
auto CallNetworkIO::OnSocketThread(F&& f) {
    return m_dispatcher->SyncCall(std::forward<F>(f));
}

CallNetworkIO::CallNetworkIO(const rtp_socket_settings& settings)
    : m_category(zor::log::Category::GetInstance("CallNetworkIO")), m_settings(settings) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    {
        // The dispatcher pool is shared between instances; taking and giving back a dispatcher
        // both happen under the pool's lock.
        std::lock_guard lock(CallNetworkIODispatcherPool::m_StaticPoolLock);
        m_dispatcher = CallNetworkIODispatcherPool::GetCallNetworkIODispatcher();
    }
    // From here on the checks on m_socketSequence in the private methods refer to the dispatcher's
    // thread.
    m_socketSequence.Bind(m_dispatcher.get());
}

CallNetworkIO::~CallNetworkIO() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Comes first, so that a deletion timer that expires during destruction finds its guard dead
    // and doesn't call into this object.
    m_safety.SetNotAlive();
    try {
        OnSocketThread([this] {
            // Pending deletions are dropped, not awaited: the next call takes down every channel
            // at once. Doing both on the socket thread keeps a timer from firing in between.
            m_deletions.clear();
            DestroyAllRTP();
        });
    } catch (const std::exception& e) {
        m_category.Error("%s: clean-up failed: %s", "~CallNetworkIO", e.what());
    }
    // A separate try, so that the dispatcher goes back to the pool even when the clean-up above
    // failed.
    try {
        std::lock_guard lock(CallNetworkIODispatcherPool::m_StaticPoolLock);
        CallNetworkIODispatcherPool::ReleaseCallNetworkIODispatcher(m_dispatcher);
    } catch (const zor::base::Exception& e) {
        m_category.Error("%s: %s", "~CallNetworkIO", e.GetDescription());
    }
}

// Returns the stream's channels, opening them if the table has none. An RTP entry that exists is
// reused as it is; transport, range and family matter only for a new one. The result is null when
// RTP, or RTCP without rtcpMux, can't be supplied.
std::unique_ptr<StreamTransportChannels> CallNetworkIO::getRTPTransport(
    zor::net::InetTransportType transport, ip_address_family family, const port_range& range,
    MediaStreamType type, int index, bool rtcpMux) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    PruneFiredDeletions();
    auto result = std::make_unique<StreamTransportChannels>(transport, m_dispatcher);
    // Table reads and writes, and the cancelling of the stream's deletions,
    // in one task: no deletion fires in between.
    const bool valid = OnSocketThread([&] {
        // Asking for a stream revokes its scheduled deletions. Without this, a deletion scheduled
        // shortly before would close the sockets that are about to be handed out.
        CancelDeletions(type, index);
        const ChannelIndex rtpKey{type, index, true};
        // The RTP entry alone decides whether anything is created. A stream stored with rtcpMux
        // and then requested without it isn't extended, and the check below gives null.
        if (!Find(rtpKey)) {
            if (transport == zor::net::ITT_TCP_PASSIVE || transport == zor::net::ITT_TCP_ACTIVE) {
                if (HasV6(family)) {
                    // A refused family is just logged here and ends in the null result, whereas
                    // createRTPOverTCP throws for it.
                    m_category.Error("%s: %s", "getRTPTransport", kTcpIPv6Refused);
                } else if (!CreateRTPOverTCP(type, index, rtcpMux,
                                             transport == zor::net::ITT_TCP_PASSIVE, range,
                                             family)) {
                    LogOpenFailed(m_category, "createRTPOverTCP");
                }
            } else if (transport == zor::net::ITT_UDP) {
                if (!CreateRTPOverUDP(type, index, rtcpMux, range, family)) {
                    LogOpenFailed(m_category, "createRTPOverUDP");
                }
            }
        }
        std::shared_ptr<RTPacketIO> rtp = Find(rtpKey);
        std::shared_ptr<RTPacketIO> rtcp = rtcpMux ? nullptr : Find({type, index, false});
        if (!rtp || (!rtcpMux && !rtcp)) {
            return false;
        }
        result->rtp_io(std::move(rtp));
        result->rtcp_io(std::move(rtcp));
        return true;
    });
    if (!valid) {
        LogOpenFailed(m_category, "getRTPTransport");
        return nullptr;
    }
    return result;
}

// Opens the channels without handing them out. A later getRTPTransport for the same type and index
// finds them in the table.
int CallNetworkIO::createRTPOverUDP(MediaStreamType type, int index, bool rtcpMux,
                                    const port_range& range, ip_address_family family) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!OnSocketThread([&] { return CreateRTPOverUDP(type, index, rtcpMux, range, family); })) {
        LogOpenFailed(m_category, "createRTPOverUDP");
        return kCreateFailed;
    }
    return 0;
}

int CallNetworkIO::createRTPOverTCP(MediaStreamType type, int index, bool rtcpMux, bool passive,
                                    const port_range& range, ip_address_family family) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Tested before the switch of threads, so the exception is raised directly in the caller. A
    // request for both families is refused too, since it has the IPv6 bit.
    if (HasV6(family)) {
        throw zor::net::address_family_exception(kTcpIPv6Refused);
    }
    if (!OnSocketThread(
            [&] { return CreateRTPOverTCP(type, index, rtcpMux, passive, range, family); })) {
        LogOpenFailed(m_category, "createRTPOverTCP");
        return kCreateFailed;
    }
    return 0;
}

// Returns at once; the channels stay in the table until the timer fires, and getRTPTransport for
// the same type and index can still cancel it.
void CallNetworkIO::deleteRTTransport(MediaStreamType type, int index) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    ScheduleDeletion(type, index, kStreamDeleteDelayMs,
                     [this, type, index] { DestroyRTP(type, index); });
}

void CallNetworkIO::deleteRtcpChannel(MediaStreamType type, int index) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    ScheduleDeletion(type, index, kStreamDeleteDelayMs,
                     [this, type, index] { DestroyRTCP(type, index); });
}

// Uses its own delay constant. It serves to drop one family of a stream opened for both, while the
// other goes on.
void CallNetworkIO::deleteRTAddressFamily(MediaStreamType type, int index,
                                          ip_address_family family) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    ScheduleDeletion(type, index, kFamilyDeleteDelayMs,
                     [this, type, index, family] { DeleteRTAddressFamily(type, index, family); });
}

std::size_t CallNetworkIO::GetPendingDeletionCount() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Fired timers stay in the list until someone prunes it, so counting without this step would
    // include deletions already done.
    PruneFiredDeletions();
    return m_deletions.size();
}

void CallNetworkIO::ScheduleDeletion(MediaStreamType type, int index, unsigned delayMs,
                                     std::function<void()> work) {
    PruneFiredDeletions();
    using Guarded = zor::base::SafeHandler<std::function<void()>>;
    // The timer belongs to the dispatcher, so `work` runs on the socket thread, as the destroy
    // methods require. The guard ties it to this object's lifetime. The timer is held by pointer,
    // so it stays put when the list grows.
    auto timer = std::make_unique<zor::base::function_timer<Guarded>>(
        *m_dispatcher, m_safety.Guard(std::move(work)));
    timer->expires_from_now(static_cast<unsigned long long>(delayMs));
    m_deletions.push_back(Deletion{type, index, std::move(timer)});
}

void CallNetworkIO::PruneFiredDeletions() {
    // A timer that is no longer armed has fired or was cancelled; destroying
    // it waits for an expiry still running on the socket thread.
    std::erase_if(m_deletions, [](const Deletion& d) { return !d.timer->is_started(); });
}

// Drops every kind of pending deletion for the stream: whole stream, RTCP alone or one family. It
// changes a list that the owner's sequence also uses; that works because the owner is blocked in
// OnSocketThread meanwhile.
void CallNetworkIO::CancelDeletions(MediaStreamType type, int index) {
    ZOR_DCHECK_SEQUENCE(m_socketSequence);
    std::erase_if(m_deletions,
                  [&](const Deletion& d) { return d.type == type && d.index == index; });
}

std::shared_ptr<RTPacketIO> CallNetworkIO::Find(const ChannelIndex& key) const {
    auto found = m_channels.find(key);
    return found == m_channels.end() ? nullptr : found->second;
}

void CallNetworkIO::Insert(const ChannelIndex& key, std::shared_ptr<RTPacketIO> object) {
    // emplace doesn't replace: with the key already present, the old entry stays and the new
    // object is released. The callers test for the key first, because they must also know whether
    // to book the port.
    m_channels.emplace(key, std::move(object));
}

// Opens all requested families or none. Sockets are opened first, then entered in the table, and
// their ports booked last, so a failure on the way leaves neither an entry nor a booking behind.
bool CallNetworkIO::CreateRTPOverUDP(MediaStreamType type, int index, bool rtcpMux,
                                     const port_range& range, ip_address_family family) {
    ZOR_DCHECK_SEQUENCE(m_socketSequence);
    const bool v4 = HasV4(family);
    const bool v6 = HasV6(family);
    if (!v4 && !v6) {
        m_category.Error("Both IPv4 and IPv6 are not used, not possible further work");
        return false;
    }
    ChannelPair channels4;
    ChannelPair channels6;
    if (v4) {
        channels4 = tryCreateRTPOverUDP(type, index, rtcpMux, range.first, range.last,
                                        ip_address_family::ipv4);
    }
    if (v6) {
        channels6 = tryCreateRTPOverUDP(type, index, rtcpMux, range.first, range.last,
                                        ip_address_family::ipv6);
    }
    if ((v4 && !channels4.first) || (v6 && !channels6.first)) {
        // The channels of the other family close as they go out of scope.
        m_category.Error("Error opening IPv4/IPv6 UDP RTP ports from the range between %u and %u",
                         static_cast<unsigned>(range.first), static_cast<unsigned>(range.last));
        return false;
    }
    struct Booked {
        std::uint16_t port;
        bool v6;
    };
    std::vector<Booked> booked;
    for (const auto& [pair, isV6] : {std::pair{&channels4, false}, std::pair{&channels6, true}}) {
        // Empty when that family wasn't requested; a requested family without channels has already
        // led to the return above.
        if (!pair->first) {
            continue;
        }
        const std::uint16_t rtpPort = LocalPort(pair->first.get());
        const char* familyText =
            FamilyText(isV6 ? ip_address_family::ipv6 : ip_address_family::ipv4);
        if (rtcpMux) {
            m_category.Debug("Created %s (%d) %s %s channel on port %u", StreamLogName(type), index,
                             familyText, "UDP", static_cast<unsigned>(rtpPort));
        } else {
            const std::uint16_t rtcpPort = LocalPort(pair->second.get());
            m_category.Debug("Created %s (%d) %s %s channels on ports %u, %u", StreamLogName(type),
                             index, familyText, "UDP", static_cast<unsigned>(rtpPort),
                             static_cast<unsigned>(rtcpPort));
        }
    }
    // Only what enters the table is booked: an existing entry stays and the
    // new sockets close with their object.
    auto insert = [&](bool rtp, std::unique_ptr<UdpIOChannel> c4,
                      std::unique_ptr<UdpIOChannel> c6) {
        const ChannelIndex key{type, index, rtp};
        // RTP and RTCP are tested separately. If the table holds RTP but not RTCP, the new RTP
        // socket is dropped and the new RTCP one is kept.
        if (m_channels.count(key) != 0) {
            return;
        }
        if (c4) {
            // The port must be read before the channel is moved into the packet object below.
            booked.push_back({LocalPort(c4.get()), false});
        }
        if (c6) {
            booked.push_back({LocalPort(c6.get()), true});
        }
        // One object carries both families; the channel of a family that wasn't requested is null.
        Insert(key, std::make_shared<zor::net::UdpPacketIO>(std::move(c4), std::move(c6),
                                                            m_dispatcher.get()));
    };
    insert(true, std::move(channels4.first), std::move(channels6.first));
    if (!rtcpMux) {
        insert(false, std::move(channels4.second), std::move(channels6.second));
    }
    PortLock lock(s_RtpPortsInUseLock);
    for (const Booked& b : booked) {
        (b.v6 ? s_UDPRtpPortsInUse_v6 : s_UDPRtpPortsInUse_v4).insert(b.port);
    }
    return true;
}

// Tries port pairs from the range until one opens, and returns an empty pair when none does. RTP
// takes port p and RTCP p + 1: with p = 5004 that is 5004 and 5005, or 5004 alone with rtcpMux.
// The caller books the ports.
CallNetworkIO::ChannelPair CallNetworkIO::tryCreateRTPOverUDP(MediaStreamType type, int index,
                                                              bool rtcpMux, unsigned first,
                                                              unsigned last,
                                                              ip_address_family family) {
    ZOR_DCHECK_SEQUENCE(m_socketSequence);
    const std::uint32_t pairs = UdpPairCount(first, last);
    if (pairs == 0) {
        return {};
    }
    const bool v6 = family == ip_address_family::ipv6;
    const std::uint16_t osFamily = v6 ? AF_INET6 : AF_INET;
    std::uint32_t& counter = v6 ? s_UDPNextPort_v6 : s_UDPNextPort_v4;
    const std::set<std::uint16_t>& inUse = v6 ? s_UDPRtpPortsInUse_v6 : s_UDPRtpPortsInUse_v4;

    auto open = [&](std::uint32_t port) -> std::shared_ptr<UdpIOChannel::socket_type> {
        auto socket = std::make_shared<UdpIOChannel::socket_type>(*m_dispatcher);
        try {
            if (!zor::net::configure_socket(*socket, osFamily)) {
                return nullptr;
            }
        } catch (const boost::system::system_error&) {
            return nullptr;
        }
        if (!zor::net::bind(*socket,
                            inet_address::any_from(osFamily, static_cast<std::uint16_t>(port)),
                            false)) {
            return nullptr;
        }
        return socket;
    };

    // At most as many attempts as the range has pairs, so the search ends even when every port is
    // taken. A pair skipped as booked uses up an attempt as well.
    for (std::uint32_t attempt = 0; attempt < pairs; ++attempt) {
        std::uint32_t p;
        {
            // The lock covers the choice and the lookup only; it is released, also by `continue`,
            // before any socket is opened.
            PortLock lock(s_RtpPortsInUseLock);
            p = NextUdpRtpPort(counter, first, last, &zor::base::Random::strong_32);
            if (inUse.count(static_cast<std::uint16_t>(p)) != 0 ||
                (!rtcpMux && inUse.count(static_cast<std::uint16_t>(p + 1)) != 0)) {
                continue;
            }
        }
        if (auto rtpSocket = open(p)) {
            std::size_t buffer = kSmallDatagramBuffer;
            // Video gets a larger socket buffer and its own type of service, audio just its type
            // of service. Other stream types keep the defaults.
            if (IsVideo(type)) {
                zor::net::set_receive_buffer_size(*rtpSocket, kVideoReceiveBufferSize);
                zor::net::set_tos(*rtpSocket, m_settings.video_tos, osFamily);
                buffer = kVideoDatagramBuffer;
            } else if (type == zor::medialib::MEDIA_STREAM_AUDIO) {
                zor::net::set_tos(*rtpSocket, m_settings.audio_tos, osFamily);
            }
            auto rtp = std::make_unique<UdpIOChannel>(
                ChannelName(family, zor::net::ITT_UDP, type, index, true), rtpSocket, osFamily,
                buffer);
            if (rtcpMux) {
                return {std::move(rtp), nullptr};
            }
            // If the RTCP port can't be opened, the RTP channel goes out of scope with this block
            // and its socket closes, so the next attempt starts without a half-open pair.
            if (auto rtcpSocket = open(p + 1)) {
                zor::net::set_tos(*rtcpSocket, m_settings.rtcp_tos, osFamily);
                auto rtcp = std::make_unique<UdpIOChannel>(
                    ChannelName(family, zor::net::ITT_UDP, type, index, false), rtcpSocket,
                    osFamily, kSmallDatagramBuffer);
                return {std::move(rtp), std::move(rtcp)};
            }
        }
        m_category.Warn(
            "%s: can't create %s (%d) %s RTP/RTCP channels on ports %u/%u, try next 2 ports",
            "tryCreateRTPOverUDP", StreamLogName(type), index, FamilyText(family),
            static_cast<unsigned>(p), static_cast<unsigned>(p + 1));
    }
    return {};
}

// The family is ignored and IPv4 is used; the callers have refused IPv6 by then. ListenTcp enters
// each object in the table itself, so there is no insert step here.
bool CallNetworkIO::CreateRTPOverTCP(MediaStreamType type, int index, bool rtcpMux, bool passive,
                                     const port_range& range, ip_address_family /*family*/) {
    ZOR_DCHECK_SEQUENCE(m_socketSequence);
    if (!passive) {
        // An active end neither listens nor is kept: nothing to hand out.
        return false;
    }
    auto rtp = std::make_shared<zor::net::TcpPacketIO>(
        ChannelName(ip_address_family::ipv4, zor::net::ITT_TCP_PASSIVE, type, index, true),
        m_dispatcher.get());
    if (!ListenTcp(rtp, type, index, true, range.first, range.last)) {
        m_category.Error("Error opening TCP/RTP ports from the range between %u and %u",
                         static_cast<unsigned>(range.first), static_cast<unsigned>(range.last));
        return false;
    }
    if (rtcpMux) {
        return true;
    }
    auto rtcp = std::make_shared<zor::net::TcpPacketIO>(
        ChannelName(ip_address_family::ipv4, zor::net::ITT_TCP_PASSIVE, type, index, false),
        m_dispatcher.get());
    if (!ListenTcp(rtcp, type, index, false, range.first, range.last)) {
        m_category.Error("Error opening TCP/RTP ports from the range between %u and %u",
                         static_cast<unsigned>(range.first), static_cast<unsigned>(range.last));
        return false;
    }
    return true;
}

bool CallNetworkIO::ListenTcp(const std::shared_ptr<RTPacketIO>& io, MediaStreamType type,
                              int index, bool rtp, unsigned first, unsigned last) {
    auto* tcp = static_cast<zor::net::TcpPacketIO*>(io.get());
    // Both ends of the range count: 6000 to 6003 gives 4 attempts, 6000 to 6000 gives 1. A
    // reversed range gives 0, where the unsigned subtraction would have wrapped to a huge number.
    const std::uint32_t ports = last < first ? 0 : last - first + 1;
    for (std::uint32_t attempt = 0; attempt < ports; ++attempt) {
        // Unlike the UDP search, the lock is held through the listen call, so choosing, opening
        // and booking a port are one step for all instances. Each round takes it anew.
        PortLock lock(s_RtpPortsInUseLock);
        const std::uint32_t p =
            NextTcpPort(s_TCPNextPort, first, last, &zor::base::Random::strong_32);
        if (s_TCPRtpPortsInUse.count(static_cast<std::uint16_t>(p)) != 0) {
            continue;
        }
        try {
            tcp->listen_v4(inet_address::v4_any(static_cast<std::uint16_t>(p)));
        } catch (const zor::net::TcpException&) {
            m_category.Debug("Can't create %s (%d) TCP/%s channel on port %u, try next port...",
                             StreamLogName(type), index, rtp ? "RTP" : "RTCP",
                             static_cast<unsigned>(p));
            continue;
        }
        const ChannelIndex key{type, index, rtp};
        // With the key already in the table the old entry stays, nothing is booked, and the result
        // is still true, since the stream has a channel.
        if (m_channels.count(key) == 0) {
            Insert(key, io);
            s_TCPRtpPortsInUse.insert(static_cast<std::uint16_t>(p));
        }
        return true;
    }
    return false;
}

bool CallNetworkIO::DestroyRTP(MediaStreamType type, int index) {
    ZOR_DCHECK_SEQUENCE(m_socketSequence);
    for (const bool rtp : {true, false}) {
        const ChannelIndex key{type, index, rtp};
        if (auto found = m_channels.find(key); found != m_channels.end()) {
            // Must come before the erase: Destroy reads the port from the open socket in order to
            // unbook it. The object itself lives on while someone else still shares it.
            Destroy(key, found->second, ip_address_family::any);
            m_channels.erase(found);
        }
    }
    return true;
}

bool CallNetworkIO::DestroyRTCP(MediaStreamType type, int index) {
    ZOR_DCHECK_SEQUENCE(m_socketSequence);
    const ChannelIndex key{type, index, false};
    if (auto found = m_channels.find(key); found != m_channels.end()) {
        Destroy(key, found->second, ip_address_family::any);
        m_channels.erase(found);
    }
    return true;
}

// Removes one family from both the RTP and the RTCP entry. For a stream open on IPv4 and IPv6,
// removing IPv6 leaves the entry with its IPv4 channel; removing IPv4 afterwards takes the entry
// out of the table.
bool CallNetworkIO::DeleteRTAddressFamily(MediaStreamType type, int index,
                                          ip_address_family family) {
    ZOR_DCHECK_SEQUENCE(m_socketSequence);
    for (const bool rtp : {true, false}) {
        const ChannelIndex key{type, index, rtp};
        auto found = m_channels.find(key);
        // TCP entries are IPv4 only and stay whole.
        if (found == m_channels.end() || found->second->GetTransportType() != zor::net::RTT_UDP) {
            continue;
        }
        // Unbooks the port while the channel still exists; after deleteChannel there would be no
        // socket left to ask.
        Destroy(key, found->second, family);
        auto* udp = static_cast<zor::net::UdpPacketIO*>(found->second.get());
        if (HasV4(family)) {
            udp->deleteChannel(ip_address_family::ipv4);
        }
        if (HasV6(family)) {
            udp->deleteChannel(ip_address_family::ipv6);
        }
        // No channel left: no socket to hand out.
        if (udp->GetIPv4Channel() == nullptr && udp->GetIPv6Channel() == nullptr) {
            m_channels.erase(found);
        }
    }
    return true;
}

bool CallNetworkIO::DestroyAllRTP() {
    ZOR_DCHECK_SEQUENCE(m_socketSequence);
    for (const auto& [key, object] : m_channels) {
        Destroy(key, object, ip_address_family::any);
    }
    // Cleared after the loop, as erasing entries inside it would invalidate the iteration.
    m_channels.clear();
    return true;
}

// Logs the closing and takes the port out of the bookkeeping. It neither closes the socket nor
// changes the table; the callers do that afterwards.
void CallNetworkIO::Destroy(const ChannelIndex& key, const std::shared_ptr<RTPacketIO>& object,
                            ip_address_family family) {
    const char* kind = key.rtp ? "RTP" : "RTCP";
    if (object->GetTransportType() == zor::net::RTT_TCP) {
        auto* tcp = static_cast<zor::net::TcpPacketIO*>(object.get());
        // A TCP object that isn't listening has no listening port to give back.
        if (!tcp->isListening()) {
            return;
        }
        const std::uint16_t port = tcp->getLocalIPv4Address().port();
        m_category.Debug("Closing %s (%d) %s/%s stream port %u", StreamLogName(key.type), key.index,
                         "TCP", kind, static_cast<unsigned>(port));
        PortLock lock(s_RtpPortsInUseLock);
        s_TCPRtpPortsInUse.erase(port);
        return;
    }
    if (object->GetTransportType() != zor::net::RTT_UDP) {
        return;
    }
    auto* udp = static_cast<zor::net::UdpPacketIO*>(object.get());
    for (const bool v6 : {false, true}) {
        const UdpIOChannel* channel = v6 ? udp->GetIPv6Channel() : udp->GetIPv4Channel();
        // Passes over a family the object lacks or the caller didn't name, so its port stays
        // booked.
        if (channel == nullptr || !(v6 ? HasV6(family) : HasV4(family))) {
            continue;
        }
        const std::uint16_t port = LocalPort(channel);
        m_category.Debug("Closing %s (%d) %s %s/%s stream port %u", StreamLogName(key.type),
                         key.index, v6 ? "IPv6" : "IPv4", "UDP", kind, static_cast<unsigned>(port));
        PortLock lock(s_RtpPortsInUseLock);
        (v6 ? s_UDPRtpPortsInUse_v6 : s_UDPRtpPortsInUse_v4).erase(port);
    }
}

// Returns a copy made under the lock, which the caller can read without holding it. For UDP, any
// family value other than exactly ipv6 gives the IPv4 set; for TCP the family plays no part.
std::set<std::uint16_t> CallNetworkIO::GetPortsInUse(bool tcp, ip_address_family family) {
    PortLock lock(s_RtpPortsInUseLock);
    if (tcp) {
        return s_TCPRtpPortsInUse;
    }
    return family == ip_address_family::ipv6 ? s_UDPRtpPortsInUse_v6 : s_UDPRtpPortsInUse_v4;
}

// The static state outlives every instance, so one test's bookings would otherwise reach the next.
// Sockets aren't closed by this: a channel still open is merely no longer booked.
void CallNetworkIO::ResetPortStateForTest() {
    PortLock lock(s_RtpPortsInUseLock);
    s_UDPNextPort_v4 = 0;
    s_UDPNextPort_v6 = 0;
    s_TCPNextPort = 0;
    s_UDPRtpPortsInUse_v4.clear();
    s_UDPRtpPortsInUse_v6.clear();
    s_TCPRtpPortsInUse.clear();
}

}  // namespace endpoint
