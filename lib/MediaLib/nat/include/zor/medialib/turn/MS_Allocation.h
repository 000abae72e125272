#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "zor/base/DispatcherTimer.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/fwt/MSBandwidthConfiguration.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/turn/Allocation.h"
#include "zor/medialib/turn/TCP.h"

namespace zor::log {
class Category;
}

namespace zor::medialib::turn {

// The client side of one MS-TURN allocation on a Microsoft edge relay, over
// UDP, TCP straight to the relay (optionally with the pseudo-TLS opening) or
// TCP through an HTTP CONNECT proxy, with bandwidth management.
//
// It sends an unauthenticated Allocate to every address of every usable
// relay at once (each copy's id stamped with its destination), keeps the
// relay whose 401 comes back first, allocates with the relay's long-term
// credentials, reports the result, optionally commits a bandwidth
// reservation, sets the active destination and relays media as Send
// requests, raw datagrams or MS-TURN data frames. Without bandwidth
// management the allocation is refreshed at two thirds of its lifetime; with
// it, Updates every 19 s refresh it.
class MS_Allocation : public zor::base::DispatcherTimer, public Allocation {
public:
    enum Phase : std::uint32_t {
        INITIAL_REQ = 0,
        ALLOC_REQ = 1,
        ALLOCATED = 2,
        BW_COMMIT = 3,
        SETTING_DST = 4,
        DST_SET = 5,
        LOCAL_BW_COMMIT = 6,
        LOCAL_BW_KEEP = 7,
        INOP = 8,
        TCP_CONNECT = 9,
        HTTP_CONNECT = 10,
    };
    static const char* phase2str(std::uint32_t phase);

    static constexpr unsigned kUdpRetransmitMs = 400;
    static constexpr unsigned kTcpRetransmitMs = 5000;
    static constexpr unsigned kUpdateIntervalMs = 19000;
    static constexpr unsigned kConnectTimeoutMs = 5000;
    static constexpr unsigned kStartSpreadMs = 200;
    // Data frames are not queued behind more than this.
    static constexpr std::size_t kTcpQueueLimit = 5000;

    // Fills `slot` with the new allocation and starts it. Any thread.
    static void Create(std::shared_ptr<Allocation>& slot, RelayListPtr relays,
                       std::uint8_t transports, zor::base::Dispatcher& dispatcher,
                       AllocationOwner* owner, std::uint32_t bandwidth,
                       zor::fwt::MsStreamType streamType,
                       std::shared_ptr<zor::fwt::MSBandwidthConfiguration> bandwidthConfiguration,
                       ResultCallback callback);

    ~MS_Allocation() override;

    // Allocation
    void loadKnowledge(const zor::base::SettingsIO& settings) override;
    void onCommand(TURN_Command::Code code) override;
    void localBwCommit(bool remoteRelay) override;
    void setBandwidth(const zor::fwt::MsBWMReservationAmount& amount) override;
    void onSetBandwidth(const zor::fwt::MsBWMReservationAmount& amount) override;
    void setPermissions(const std::set<zor::net::inet_address>&) override {}
    void setDestination(const zor::net::inet_address& peer, bool remoteRelay) override;
    Error sendTURNData(void* data, std::size_t length,
                       const zor::net::ConnectionDesc& desc) override;
    Error OnData(void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& desc) override;
    void onTcpFailed(TCP* connection) override;
    void onTcpConnected(TCP* connection) override;
    void onTcpHangup(TCP* connection) override;
    bool isTCP() const override {
        return (m_transports & (TRANSPORT_TCP | TRANSPORT_HTTP_PROXY)) != 0;
    }
    bool gotMessage(zor::fwt::STUN_Message& message, zor::fwt::STUN_ErrorCode code,
                    const zor::net::inet_address& from, const zor::net::inet_address& to) override;
    Error userDataOut(void* data, std::size_t length,
                      const zor::net::inet_address& sender) const override;
    bool IsOperative() const override;
    bool isAllocated() const override;
    void terminate() override;
    void terminate_blocking(std::shared_ptr<Allocation>& holder) override;
    void onSocketClosed() override;

    // MS-TURN framing over TCP: a data frame (RTP or RTCP) and a control
    // frame (one STUN message).
    Error sendRtpOverTcp(const void* data, std::size_t length, bool immediate);
    Error sendTcp(const void* message, std::size_t length);

    // Views for tests and the TCP code; dispatcher thread.
    Phase phase() const { return static_cast<Phase>(m_phase.load()); }
    std::uint64_t lifetimeSeconds() const { return m_lifetime; }
    std::int32_t serverVersion() const { return m_serverVersion; }
    std::uint32_t bandwidth() const { return m_bandwidth; }
    std::uint8_t transports() const { return m_transports; }
    // The random delay of the first round over UDP.
    std::uint32_t startDelayMsForTest() const { return m_startDelayMs; }
    const RelayListPtr& relays() const { return m_relays; }
    const std::shared_ptr<zor::fwt::MSBandwidthConfiguration>& bandwidthConfiguration() const {
        return m_bwConfig;
    }
    const std::array<std::uint8_t, 16>& reservationId() const { return m_reservationId; }

    static bool usable_over_udp(const zor::fwt::MediaRelayInfo& relay);
    static bool usable_over_tcp(const zor::fwt::MediaRelayInfo& relay);

protected:
    void OnExpired() override;

private:
    MS_Allocation(RelayListPtr relays, std::uint8_t transports, zor::base::Dispatcher& dispatcher,
                  AllocationOwner* owner, std::uint32_t bandwidth,
                  zor::fwt::MsStreamType streamType,
                  std::shared_ptr<zor::fwt::MSBandwidthConfiguration> bandwidthConfiguration,
                  ResultCallback callback);
    void start();

    using TransactionId = std::array<std::uint8_t, 16>;

    void post(TURN_Command::Code code);
    void new_tid();
    unsigned retransmit_ms() const { return isTCP() ? kTcpRetransmitMs : kUdpRetransmitMs; }
    zor::fwt::STUN_Message make_message(zor::fwt::STUN_MsgMethod method) const;
    bool sendStunMessage(const zor::fwt::STUN_Message& message, unsigned retransmitMs,
                         const zor::net::inet_address& to);
    Error sendUdp(void* data, std::size_t length, const zor::net::inet_address& to);
    zor::fwt::STUN_Message initial_allocate(const std::string& userName) const;
    void sendInitialAllocationRequest(const std::string& userName, unsigned retransmitMs);
    bool send_initial_round();
    void sendAllocReq(zor::fwt::MsBWMMessageType type, unsigned retransmitMs, bool zeroLifetime);
    void sendSetDst();
    void start_set_destination();
    const zor::fwt::MediaRelayInfo* match_relay_by_address(
        const zor::net::inet_address& from) const;
    bool tryAlternateServer(const zor::net::inet_address& alternate,
                            const zor::net::inet_address& from);
    void handleStaleNonce();
    void notifyInitialRequestCallback(const RelayListPtr& relays);
    void notifyAllocationFailed();
    void relay_failed(const char* reason);
    void fail_and_terminate(const char* reason);
    // An answer the allocation cannot go on with: a relay failure once
    // allocated, else the allocation failed.
    void fail_answer(bool wasAllocated, const char* reason);
    // Logs a refused Bandwidth Commit; bandwidth management ends.
    void bandwidth_refused(const zor::fwt::STUN_Message& message);
    bool is_request_target(const zor::net::inet_address& from) const;
    void arm_refresh();
    bool count_attempt();

    void on_challenge(const zor::fwt::STUN_Message& message, const zor::net::inet_address& from);
    void on_allocate_answer(const zor::fwt::STUN_Message& message,
                            const zor::net::inet_address& from, const zor::net::inet_address& to);
    void on_set_dst_answer(const zor::fwt::STUN_Message& message);
    void on_bandwidth_answer(const zor::fwt::STUN_Message& message);
    bool renew_nonce(const zor::fwt::STUN_Message& message);
    bool answer_acceptable(const zor::fwt::STUN_Message& message) const;

    // Media side.
    void on_data_indication(const zor::fwt::STUN_Message& message,
                            const zor::net::inet_address& to);
    Error send_request(void* data, std::size_t length, const zor::net::ConnectionDesc& desc);
    Error source_check(void* data, std::size_t length, const packet_ext_info& info,
                       const zor::net::ConnectionDesc& desc);
    Error discard(const zor::net::ConnectionDesc& desc, std::size_t length, const char* reason);
    zor::net::inet_address local_for_peer(const zor::net::inet_address& peer) const;

    // TCP and proxy set-up.
    void StartTcp();
    void start_http();
    void destroy_pending();

    zor::log::Category& m_log;
    std::uint32_t m_bandwidth;
    std::uint32_t m_attempt = 1;
    std::uint32_t m_connectRetries = 3;
    std::atomic<std::uint32_t> m_phase{INITIAL_REQ};
    TransactionId m_tid{};
    zor::net::inet_address m_localAddress = zor::net::inet_address::v4_any(0);
    std::string m_nonce;
    std::string m_realm;
    std::string m_userName;
    std::string m_key;
    // The relay's password, for keys bound to a renewed nonce; never logged.
    std::string m_password;
    std::uint64_t m_lifetime = 0;
    // When the allocation must next be refreshed (without bandwidth
    // management).
    std::chrono::steady_clock::time_point m_refreshDue{};
    // A refresh without bandwidth management is out.
    bool m_refreshing = false;
    // Updates sent without an answer since the last answered one.
    std::uint32_t m_unansweredUpdates = 0;
    bool m_deferredDestination = false;
    std::atomic<bool> m_destinationSet{false};
    bool m_sequenceNumbering = false;
    std::array<std::uint8_t, 20> m_connectionId{};
    std::uint32_t m_sequenceNumber = 0;
    bool m_relayLocation = false;
    std::atomic<bool> m_remoteRelay{true};
    std::uint8_t m_dataCounter = 0;
    std::vector<std::unique_ptr<TCP>> m_pending;
    std::shared_ptr<zor::fwt::MSBandwidthConfiguration> m_bwConfig;
    std::array<std::uint8_t, 16> m_reservationId{};
    const zor::fwt::MsStreamType m_streamType;
    RelayListPtr m_relays;
    // Lists replaced by redirections; connections may still point into them.
    std::vector<RelayListPtr> m_oldRelays;
    ResultCallback m_callback;
    std::int32_t m_serverVersion = 0;
    const std::uint8_t m_transports;
    bool m_staleNonce = false;
    std::uint32_t m_startDelayMs = 0;
    // Addresses the outstanding requests went to.
    std::vector<zor::net::inet_address> m_requestTargets;
    // While OnData runs: the receive time of its datagram (the epoch when
    // none is known).
    std::chrono::steady_clock::time_point m_datagramReceived{};
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;
};

}  // namespace zor::medialib::turn
