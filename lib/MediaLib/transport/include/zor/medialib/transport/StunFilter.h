#pragma once

#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/stun/STUN_Types.h"
#include "zor/log/Category.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/data_filter.h"
#include "zor/net/ConnectionDesc.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace zor::base {
class SettingsIO;
class abstract_priority_queue;
class high_priority_queue;
}  // namespace zor::base

namespace zor::net {
class IOChannelDispatcher;
}  // namespace zor::net

namespace zor::fwt {
class IceCandidateHandlers;
class IceConnectivityProbeHandler;
class IceKeepAlive;
class STUN_Message;
class STUN_TURN_AllocDone;
struct FWT_Addresses;
struct MediaRelayInfo;
using MediaRelayInfoList = std::vector<MediaRelayInfo>;
}  // namespace zor::fwt

namespace zor::medialib {

class AuthenticatedSourceListener;
class STUNFilterRx;
class STUN_Probe;
class STUN_AllocProbe;
class MSKeepAlive_Probe;
class H46019KeepAlive_Probe;

// The 44-byte MS keep-alive datagram: a fixed RFC 3489-style Binding request
// whose MESSAGE-INTEGRITY is all zero.
extern const std::array<std::uint8_t, 44> kMSKeepAliveDatagram;
// The 12-byte H.460.19 keep-alive: RTP version 2, marker, payload type 126,
// all other fields zero.
extern const std::array<std::uint8_t, 12> kH46019KeepAliveDatagram;

// Send side of a media path's STUN handling: passes outgoing media on and is
// where the receive filter injects its answers, probes and keep-alives, ahead
// of the TURN and symmetric-RTP send filters.
class STUNFilterTx : public data_filter {
public:
    explicit STUNFilterTx(const std::string& filterName);
    ~STUNFilterTx() override;

    const char* GetFilterName() const override { return m_name.c_str(); }

    // Keep-alives are taken from construction on. Stopping, on the
    // dispatcher their timers run on (or while none runs), drops the pending
    // ones; one submitted or due afterwards sends nothing, also after a later
    // start. The owner stops them before the filters below this one go.
    void startKeepAlives();
    void stopKeepAlives();
    // What a keep-alive timer holds: alive while keep-alives are taken and
    // not stopped since; a dead token while stopped.
    zor::base::SafetyFlag::Token keepAliveToken() const;

    // At most one pending timer each; filled and emptied by compare-and-swap.
    std::atomic<MSKeepAlive_Probe*> ms_keep_alive{nullptr};
    std::atomic<H46019KeepAlive_Probe*> h46019_keep_alive{nullptr};

private:
    std::string m_name;
    mutable std::mutex m_keepAliveMutex;
    // Null while stopped; a new flag at each start.
    std::unique_ptr<zor::base::SafetyFlag> m_keepAlives;  // guarded by m_keepAliveMutex
};

// Receive side: drops MS keep-alives, answers ICE connectivity checks, routes
// responses to the probes of this path, runs binding discovery and passes
// everything else on unchanged.
//
// Threads. OnData may come on any thread; media passes inline. STUN that the
// filter consumes is handled on the filter's dispatcher (copied and posted
// when OnData is elsewhere), as are the probes, discovery and keep-alive
// timers. The ICE configuration (enable, disable, remote users, compatibility)
// is written by the ICE layer's thread under m_mutex. `probe` only pushes onto
// the lock-free probe queue; `disable` waits for the dispatcher.
class STUNFilterRx : public Filter, public IReceivedDataPinOwner {
public:
    // Traces of checks end 10 s after the first nomination seen or sent,
    // unless "PrintSTUNKeepAlive" is set.
    struct print_keep_alive_info {
        static constexpr std::int64_t period_after_use_candidate_sec = 10;
        static constexpr std::int64_t kUnset = std::numeric_limits<std::int64_t>::min();

        bool print = true;
        bool print_always = false;
        std::int64_t first_nomination_us = kUnset;
        std::int64_t print_until_us = std::numeric_limits<std::int64_t>::max();

        void reset();
        // A nomination was answered or sent at `now_us`.
        void on_nomination(std::int64_t now_us);
        // After an answered request.
        void on_answered(std::int64_t now_us);
    };

    STUNFilterRx(const std::string& filterName, STUNFilterTx* transmitter,
                 zor::fwt::IceComponentType component, STUNFilterRx* partner);
    ~STUNFilterRx() override;

    const char* GetFilterName() const override { return m_name.c_str(); }

    // "PrintSTUNKeepAlive" of the ICE settings subkey.
    void loadKnowledge(const zor::base::SettingsIO& settings);
    // Probes, discovery and keep-alives need one. Empty: drops the probe queue
    // and the handlers.
    void SetDispatcher(std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher);
    // Written by the graph before `enable`; ignored once enabled.
    void setCompatibility(zor::fwt::STUN_Compatibility compatibility);
    zor::fwt::STUN_Compatibility compatibility() const;

    void enable(std::shared_ptr<zor::fwt::IceCandidateHandlers> handlers);
    // Empty user: stops all probing and discovery; else ends the probes of
    // other remote users. Checks are still answered afterwards.
    void disable(const std::string& remoteUser);
    bool isEnabled() const;

    void updateICERemoteUsers(const std::unordered_set<std::string>& users);
    bool isICEUserExists(const std::string& user) const;
    bool isRemoteCandidateFiltered(const std::string& candidateId) const;
    bool isLocalAddressFiltered(const zor::net::inet_address& address) const;

    // Told of every check whose integrity verified (symmetric RTP learns from
    // it); may be null. Not owned; set while no datagrams flow.
    void setAuthenticatedSourceListener(AuthenticatedSourceListener* listener);

    // Datagrams with ICE, media from the selected pair's remote address only:
    // once set, media (not STUN) from any other source is dropped and
    // counted. An unspecified address lifts the check.
    void setExpectedSource(const zor::net::inet_address& remote);
    std::uint64_t droppedFromUnexpectedSource() const {
        return m_unexpectedDrops.load(std::memory_order_relaxed);
    }

    Error OnData(IReceivedDataPin* pin, void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& connection) override;

    // --- sending (probes and keep-alives) ---

    // Any thread. Refusals come back to ICE as OnProbeFailed.
    void probe(std::unique_ptr<zor::fwt::IceConnectivityProbeHandler> handler);
    // Binding discovery against the first usable STUN server of `relays`
    // (flags bit 0 UDP, bit 1 TCP); the result reaches `done` once, on the
    // dispatcher. A second call while one runs cancels the first silently.
    void allocateChannel(zor::fwt::STUN_TURN_AllocDone* done,
                         std::shared_ptr<const zor::fwt::MediaRelayInfoList> relays,
                         unsigned flags);
    bool submitKeepAlive(const std::shared_ptr<zor::fwt::IceKeepAlive>& keepAlive);
    bool submitKeepAlive(zor::net::InetTransportType transport, const zor::net::inet_address& local,
                         const zor::net::inet_address& remote);
    bool submitH46019KeepAlive(zor::net::InetTransportType transport,
                               const zor::net::inet_address& local,
                               const zor::net::inet_address& remote);

    // For tests: probes of this filter and whether discovery runs.
    std::size_t probeCountForTest() const;
    bool discoveringForTest() const;

private:
    friend class STUN_Probe;
    friend class STUN_AllocProbe;

    // Binding discovery state; on the dispatcher only.
    struct alloc_struct {
        std::int16_t pending = 0;
        zor::fwt::STUN_TURN_AllocDone* done = nullptr;
        std::shared_ptr<const zor::fwt::MediaRelayInfoList> relays;
        std::shared_ptr<STUN_AllocProbe> udp;
        std::shared_ptr<STUN_AllocProbe> tcp;

        void onAllocDone(STUNFilterRx& filter);
        void reset();
    };

    // What OnData needs of the ICE configuration, copied under the mutex.
    struct IceConfig;

    // The STUN part of OnData, on the dispatcher (or inline without one).
    // Returns true when the datagram was consumed.
    bool processStun(const std::uint8_t* data, std::size_t length,
                     const zor::net::ConnectionDesc& connection, bool discoveryOnly);
    bool routeDiscoveryReply(zor::fwt::STUN_Message& message,
                             const zor::net::ConnectionDesc& connection);
    void routeReply(zor::fwt::STUN_Message& message, const zor::net::ConnectionDesc& connection);
    void answerCheck(zor::fwt::STUN_Message& message, const zor::net::ConnectionDesc& connection);
    void sendAnswer(zor::fwt::STUN_Message& answer, const zor::net::ConnectionDesc& connection,
                    std::uint32_t implVersion, bool print);
    void notifyOnProbed(zor::net::InetTransportType transport, zor::fwt::IceComponentType component,
                        std::uint32_t priority, const std::string& candidateId, bool useCandidate,
                        const zor::net::ConnectionDesc& connection, const std::string& remoteUser,
                        const std::shared_ptr<zor::fwt::IceCandidateHandlers>& handlers);
    STUN_Probe* find_probe_handler(const std::uint8_t* tid) const;
    bool tidInUse(const std::uint8_t* tid) const;

    // Probes (Part of the sending side), on the dispatcher.
    int send_probe(zor::fwt::IceConnectivityProbeHandler& handler, STUN_Probe* probe,
                   const std::uint8_t* tid);
    int sendAllocProbe(STUN_AllocProbe* probe, const zor::net::ConnectionDesc& connection);
    void undeferProbes(const zor::net::ConnectionDesc& connection, const std::string& user);
    void register_probe(std::unique_ptr<STUN_Probe> probe);
    void unregister_probe(STUN_Probe* probe);
    void createProbe(std::unique_ptr<zor::fwt::IceConnectivityProbeHandler> handler);
    void disableOnDispatcher(const std::string& remoteUser);
    void startDiscovery(zor::fwt::STUN_TURN_AllocDone* done,
                        std::shared_ptr<const zor::fwt::MediaRelayInfoList> relays, unsigned flags);
    void noteNomination();
    std::shared_ptr<zor::fwt::IceCandidateHandlers> handlers() const;
    bool onDispatcher() const;

    const std::string m_name;
    ReceivedDataPin m_in;
    ReceivedDataOutputPin m_out;
    STUNFilterTx* const m_tx;
    STUNFilterRx* const m_partner;
    const zor::fwt::IceComponentType m_component;
    zor::log::Category m_log;
    zor::log::Category& m_packetLog;

    // The ICE configuration; written by ICE's thread, read by OnData.
    mutable std::mutex m_mutex;
    bool m_enabled = false;
    zor::fwt::STUN_Compatibility m_compatibility = zor::fwt::STUN_COMPAT_RFC5389;
    std::string m_localUser;
    std::string m_localPassword;
    std::shared_ptr<zor::fwt::IceCandidateHandlers> m_handlers;
    std::vector<std::string> m_filteredRemoteCandidates;
    std::vector<zor::net::inet_address> m_disabledLocalAddresses;
    std::unordered_set<std::string> m_remoteUsers;
    print_keep_alive_info m_print;
    std::shared_ptr<zor::net::IOChannelDispatcher> m_dispatcher;
    std::shared_ptr<zor::base::high_priority_queue> m_probeQueue;
    std::atomic<bool> m_enabledFlag{false};

    // Media source check; the address under m_mutex.
    std::atomic<bool> m_checkSource{false};
    zor::net::inet_address m_expectedSource;
    std::atomic<std::uint64_t> m_unexpectedDrops{0};

    AuthenticatedSourceListener* m_sourceListener = nullptr;

    // On the dispatcher only.
    std::vector<std::unique_ptr<STUN_Probe>> m_probes;
    alloc_struct m_alloc;
    std::atomic<bool> m_discovering{false};
    zor::base::SequenceGuard m_sequence;

    zor::base::SafetyFlag m_safety;
};

}  // namespace zor::medialib
