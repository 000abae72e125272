#pragma once

// The RTP and RTCP sockets of one call. The object takes a socket thread
// from the CallNetworkIODispatcherPool for its whole life and does all of its
// socket work there: creation and the destructor's clean-up run there while
// the caller waits (at once when the caller is that thread), deferred
// deletions run there on timers. Ports come from the configured ranges and
// are booked process-wide, shared by all calls.
//
// Threads: the public operations belong to the call's thread (checked); the
// channel table is touched only on the socket thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "endpoint/EndpointNetworking.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/net/InetTransportType.h"
#include "zor/net/ip_address_family.h"

namespace zor::base {
class BinarySemaphore;
class Timer;
}  // namespace zor::base
namespace zor::log {
class Category;
}
namespace zor::net {
class IOChannelDispatcher;
class RTPacketIO;
class UdpIOChannel;
}  // namespace zor::net

namespace endpoint {

// IP TOS bytes of a call's sockets (IPv6: the traffic class).
struct rtp_socket_settings {
    std::uint8_t video_tos = 0;
    std::uint8_t audio_tos = 0;
    std::uint8_t rtcp_tos = 0;
};

class CallNetworkIO {
public:
    // What createRTPOverUDP / createRTPOverTCP return on failure (0: success).
    static constexpr int kCreateFailed = 9;
    // Deferred deletions: sockets of a stream, their address family.
    static constexpr unsigned kStreamDeleteDelayMs = 1000;
    static constexpr unsigned kFamilyDeleteDelayMs = 5000;
    static constexpr std::uint32_t kVideoReceiveBufferSize = 262144;

    // The key of the channel table: by type, then index, then RTP before RTCP.
    struct ChannelIndex {
        zor::medialib::MediaStreamType type;
        std::int32_t index;
        bool rtp;
        bool operator<(const ChannelIndex& other) const {
            if (type != other.type) {
                return type < other.type;
            }
            if (index != other.index) {
                return index < other.index;
            }
            return rtp && !other.rtp;
        }
    };
    using ChannelTable = std::map<ChannelIndex, std::shared_ptr<zor::net::RTPacketIO>>;

    // Takes a dispatcher from the pool; throws DispatcherPoolException "The
    // pool is not initialized" (-2) without one.
    explicit CallNetworkIO(const rtp_socket_settings& settings);
    // Cancels pending deletions, releases every port and returns the
    // dispatcher to the pool. Sockets still held by stream records close
    // when those let them go.
    ~CallNetworkIO();

    CallNetworkIO(const CallNetworkIO&) = delete;
    CallNetworkIO& operator=(const CallNetworkIO&) = delete;

    // The sockets of stream (type, index): the existing ones, else new ones
    // from `range`. Cancels the stream's pending deletions. Null (logged) when
    // the RTP socket, or the RTCP socket unless `rtcpMux`, cannot be had;
    // sockets made before the failure stay until deleteRTTransport. TCP is
    // passive IPv4 only: TCP asked with IPv6 gives no sockets either.
    std::unique_ptr<StreamTransportChannels> getRTPTransport(zor::net::InetTransportType transport,
                                                             zor::net::ip_address_family family,
                                                             const port_range& range,
                                                             zor::medialib::MediaStreamType type,
                                                             int index, bool rtcpMux);

    // Make the sockets of a stream into the table (existing entries stay);
    // 0 on success, kCreateFailed otherwise. TCP throws
    // zor::net::address_family_exception when `family` holds IPv6.
    int createRTPOverUDP(zor::medialib::MediaStreamType type, int index, bool rtcpMux,
                         const port_range& range, zor::net::ip_address_family family);
    int createRTPOverTCP(zor::medialib::MediaStreamType type, int index, bool rtcpMux, bool passive,
                         const port_range& range, zor::net::ip_address_family family);

    // Deferred releases, returning at once: both sockets of the stream and
    // their ports after 1000 ms; its RTCP socket after 1000 ms; one address
    // family of its UDP sockets after 5000 ms (an entry left without a
    // channel goes).
    void deleteRTTransport(zor::medialib::MediaStreamType type, int index);
    void deleteRtcpChannel(zor::medialib::MediaStreamType type, int index);
    void deleteRTAddressFamily(zor::medialib::MediaStreamType type, int index,
                               zor::net::ip_address_family family);

    const std::shared_ptr<zor::net::IOChannelDispatcher>& GetDispatcher() const {
        return m_dispatcher;
    }
    // Deletion requests whose timers have not fired.
    std::size_t GetPendingDeletionCount();

    // A copy of the ports booked now: UDP per family (ipv4, ipv6), TCP with
    // `tcp`.
    static std::set<std::uint16_t> GetPortsInUse(bool tcp, zor::net::ip_address_family family);
    // Clears the counters and in-use sets (no socket may be open).
    static void ResetPortStateForTest();

private:
    struct Deletion {
        zor::medialib::MediaStreamType type;
        int index;
        std::unique_ptr<zor::base::Timer> timer;
    };
    using ChannelPair =
        std::pair<std::unique_ptr<zor::net::UdpIOChannel>, std::unique_ptr<zor::net::UdpIOChannel>>;

    // Socket thread.
    bool CreateRTPOverUDP(zor::medialib::MediaStreamType type, int index, bool rtcpMux,
                          const port_range& range, zor::net::ip_address_family family);
    bool CreateRTPOverTCP(zor::medialib::MediaStreamType type, int index, bool rtcpMux,
                          bool passive, const port_range& range,
                          zor::net::ip_address_family family);
    ChannelPair tryCreateRTPOverUDP(zor::medialib::MediaStreamType type, int index, bool rtcpMux,
                                    unsigned first, unsigned last,
                                    zor::net::ip_address_family family);
    // Searches [first, last] for a port to listen on; false when none is left.
    bool ListenTcp(const std::shared_ptr<zor::net::RTPacketIO>& io,
                   zor::medialib::MediaStreamType type, int index, bool rtp, unsigned first,
                   unsigned last);
    bool DestroyRTP(zor::medialib::MediaStreamType type, int index);
    bool DestroyRTCP(zor::medialib::MediaStreamType type, int index);
    bool DeleteRTAddressFamily(zor::medialib::MediaStreamType type, int index,
                               zor::net::ip_address_family family);
    bool DestroyAllRTP();
    // Releases the ports of the object's channels of `family`; closes nothing.
    void Destroy(const ChannelIndex& key, const std::shared_ptr<zor::net::RTPacketIO>& object,
                 zor::net::ip_address_family family);
    // Keeps an existing entry: the new object is dropped then.
    void Insert(const ChannelIndex& key, std::shared_ptr<zor::net::RTPacketIO> object);
    std::shared_ptr<zor::net::RTPacketIO> Find(const ChannelIndex& key) const;
    // Stops the stream's pending deletions (call's thread waiting).
    void CancelDeletions(zor::medialib::MediaStreamType type, int index);
    // Call's thread.
    void ScheduleDeletion(zor::medialib::MediaStreamType type, int index, unsigned delayMs,
                          std::function<void()> work);
    void PruneFiredDeletions();
    // Runs on the socket thread, the caller waiting; rethrows there.
    template <class F>
    auto OnSocketThread(F&& f);

    std::shared_ptr<zor::net::IOChannelDispatcher> m_dispatcher;
    zor::log::Category& m_category;
    ChannelTable m_channels;            // socket thread
    std::vector<Deletion> m_deletions;  // call's thread, or socket thread while it waits
    const rtp_socket_settings m_settings;
    zor::base::SequenceGuard m_sequence;
    zor::base::SequenceGuard m_socketSequence;
    zor::base::SafetyFlag m_safety;

    // Process-wide port bookkeeping, guarded by s_RtpPortsInUseLock (never
    // held with the pool's lock).
    static std::uint32_t s_UDPNextPort_v4;
    static std::uint32_t s_UDPNextPort_v6;
    static std::uint32_t s_TCPNextPort;
    static std::set<std::uint16_t> s_UDPRtpPortsInUse_v4;
    static std::set<std::uint16_t> s_UDPRtpPortsInUse_v6;
    static std::set<std::uint16_t> s_TCPRtpPortsInUse;
    static zor::base::BinarySemaphore s_RtpPortsInUseLock;
};

}  // namespace endpoint
