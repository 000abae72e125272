#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/dummy_mutex.hpp>
#include <boost/signals2/signal_type.hpp>

#include "zor/base/DispatcherTimer.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/turn/Allocation.h"

namespace zor::log {
class Category;
}

namespace zor::medialib::turn {

// The client side of one RFC 5766 TURN allocation over UDP, TCP straight to
// the relay or TCP through an HTTP CONNECT proxy.
//
// It sends unauthenticated Allocate requests to every usable relay at once,
// keeps the first relay that challenges with a 401, allocates with the
// relay's long-term credentials, reports the result to its owner, refreshes
// at two thirds of the lifetime, installs permissions for the remote
// candidates, binds one channel to the active destination and carries media
// both ways as Send/Data indications or ChannelData.
class IETF_Allocation : public zor::base::DispatcherTimer, public Allocation {
public:
    enum Phase : std::uint32_t {
        TCP_CONNECT = 0,
        HTTP_CONNECT = 1,
        INITIAL_REQ = 2,
        ALLOC_REQ = 3,
        ALLOCATED = 4,
        PERMISSION_REQ = 5,
        CHANNEL_BINDING = 6,
        CHANNEL_BINDED = 7,
        INOP = 8,
    };
    static const char* phase2str(std::uint32_t phase);

    using ChannelSignal = boost::signals2::signal_type<
        void(std::uint16_t),
        boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;

    // Fills `holder` with the new allocation and starts it. Any thread.
    static void Create(std::shared_ptr<Allocation>& holder, RelayListPtr relays,
                       std::uint8_t transports, zor::base::Dispatcher& dispatcher,
                       AllocationOwner* owner, zor::fwt::MsStreamType streamType,
                       ResultCallback callback);

    ~IETF_Allocation() override;

    // Allocation
    void loadKnowledge(const zor::base::SettingsIO& settings) override;
    void onCommand(TURN_Command::Code code) override;
    void localBwCommit(bool) override {}
    void setBandwidth(const zor::fwt::MsBWMReservationAmount&) override {}
    void onSetBandwidth(const zor::fwt::MsBWMReservationAmount&) override {}
    void setPermissions(const std::set<zor::net::inet_address>& peers) override;
    void setDestination(const zor::net::inet_address& peer, bool relay) override;
    Error sendTURNData(void* data, std::size_t length,
                       const zor::net::ConnectionDesc& desc) override;
    Error OnData(void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& desc) override;
    void onTcpFailed(TCP* connection) override;
    void onTcpConnected(TCP* connection) override;
    void onTcpHangup(TCP* connection) override;
    bool isTCP() const override { return m_transports > 1; }
    bool gotMessage(zor::fwt::STUN_Message& message, zor::fwt::STUN_ErrorCode code,
                    const zor::net::inet_address& from, const zor::net::inet_address& to) override;
    Error userDataOut(void* data, std::size_t length,
                      const zor::net::inet_address& sender) const override;
    bool IsOperative() const override;
    bool isAllocated() const override;
    void terminate() override;
    void terminate_blocking(std::shared_ptr<Allocation>& holder) override;
    void onSocketClosed() override;

    // The bound channel number as it changes (0: none); the TCP de-framer
    // listens. Dispatcher thread.
    ChannelSignal& channelSignal() { return m_channelSignal; }

    // Views for tests and the TCP code; dispatcher thread.
    Phase phase() const { return static_cast<Phase>(m_phase.load()); }
    std::uint16_t channelNumber() const { return m_channel; }
    std::uint64_t lifetimeSeconds() const { return m_lifetime; }
    std::uint8_t transports() const { return m_transports; }
    bool nonceRenewed() const { return m_nonceRenewed; }
    const RelayListPtr& relays() const { return m_relays; }
    std::uint16_t generate_random_channel_number() const;

    static bool is_good_turn_relay(const zor::fwt::MediaRelayInfo& relay);

protected:
    void OnExpired() override;

private:
    IETF_Allocation(RelayListPtr relays, std::uint8_t transports, zor::base::Dispatcher& dispatcher,
                    AllocationOwner* owner, zor::fwt::MsStreamType streamType,
                    ResultCallback callback);
    void start();

    using TransactionId = std::array<std::uint8_t, 16>;
    struct RefreshTimer;

    void post(TURN_Command::Code code);
    void on_refresh();
    void switch_phase(Phase phase);
    bool send_stun_message(const zor::fwt::STUN_Message& message, unsigned timeoutMs,
                           const zor::net::inet_address& to);
    zor::fwt::STUN_Message make_message(std::uint16_t method, std::uint8_t msgClass,
                                        const std::uint8_t* tid) const;
    void send_initial_allocation_request(const zor::net::inet_address& to);
    bool send_initial_requests_to_all_relays();
    void send_allocate(unsigned timeoutMs);
    void send_refesh_request(bool zeroLifetime);
    const zor::fwt::MediaRelayInfo* match_relay_by_address(
        const zor::net::inet_address& from) const;
    bool try_alternate_server(const zor::net::inet_address& alternate,
                              const zor::net::inet_address& from);
    void handle_stale_nonce(const zor::fwt::STUN_Message& message);
    bool on_allocate_message(const zor::fwt::STUN_Message& message,
                             const zor::net::inet_address& from, const zor::net::inet_address& to);
    bool on_refresh_message(const zor::fwt::STUN_Message& message,
                            const zor::net::inet_address& to);
    void notify_allocation_failed();
    void notify_initial_request_callback(const RelayListPtr& relays);
    void relay_failed(const char* reason);
    void stop_timers();
    // An address an outstanding request of this allocation went to.
    bool is_request_target(const zor::net::inet_address& from) const;
    bool alternate_of(const zor::fwt::STUN_Message& message, zor::net::inet_address& out) const;

    // Permissions, channel and data.
    void on_set_permissions_command();
    void on_set_dst_command();
    void start_permissions();
    void start_channel_binding();
    void send_permission_requests();
    bool on_permission_message(const zor::fwt::STUN_Message& message);
    void send_channel_binding();
    bool on_chnl_binding_message(const zor::fwt::STUN_Message& message);
    Error send_indication(void* data, std::size_t length, const zor::net::ConnectionDesc& desc);
    Error send_channel(void* data, std::size_t length, const zor::net::ConnectionDesc& desc);
    Error sendUdp(void* data, std::size_t length, const zor::net::inet_address& to, bool control);
    Error deliver_relayed(void* data, std::size_t length, const packet_ext_info& info,
                          const zor::net::ConnectionDesc& desc);
    bool on_data_message(const zor::fwt::STUN_Message& message, const zor::net::inet_address& from,
                         const zor::net::inet_address& to);
    zor::net::inet_address local_for_peer(const zor::net::inet_address& peer) const;
    static void write_channel_header(std::uint8_t* out, std::uint16_t channel, std::size_t length);

    // TCP and proxy connection set-up.
    void start_tcp_connect();
    void start_http_connect();
    void destroy_candidates();

    zor::log::Category& m_log;
    ChannelSignal m_channelSignal;
    TransactionId m_tid{};
    TransactionId m_refreshTid{};
    std::vector<TransactionId> m_permissionIds;
    std::unique_ptr<RefreshTimer> m_refreshTimer;
    std::uint32_t m_attempt = 1;
    std::uint32_t m_refreshAttempts = 0;
    std::uint32_t m_maxRetries = 3;
    std::uint32_t m_maxInitialAttempts = 3;
    // Failed CreatePermission rounds in a row.
    std::uint32_t m_permissionFailures = 0;
    std::atomic<std::uint32_t> m_phase{INITIAL_REQ};
    zor::net::inet_address m_tcpLocal = zor::net::inet_address::v4_any(0);
    std::string m_nonce;
    std::string m_realm;
    std::string m_userName;
    std::string m_key;
    std::uint64_t m_lifetime = 0;
    bool m_nonceRenewed = false;
    std::vector<std::unique_ptr<TCP>> m_candidates;
    RelayListPtr m_relays;
    ResultCallback m_callback;
    const zor::fwt::MsStreamType m_streamType;
    // Written by setPermissions on any thread before the command is posted;
    // the command reads them on the dispatcher.
    mutable std::mutex m_peersMutex;
    std::set<zor::net::inet_address> m_peers;
    std::atomic<bool> m_destinationSet{false};
    bool m_deferredPermissions = false;
    bool m_deferredDestination = false;
    std::uint16_t m_channel = 0;
    const std::uint8_t m_transports;
    // Addresses the outstanding requests went to (initial batch, server).
    std::vector<zor::net::inet_address> m_requestTargets;
    // Composed relayed media; dispatcher thread.
    std::vector<std::uint8_t> m_sendBuffer;
    // While OnData runs: the receive time of its datagram (the epoch when
    // none is known).
    std::chrono::steady_clock::time_point m_datagramReceived{};
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;
};

}  // namespace zor::medialib::turn
