#pragma once

// The ICE side of one media channel: gathering, connectivity checks,
// keep-alives, the selected transport, and the records that carry requests to
// the media path and outcomes back to the handlers' dispatcher.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "zor/base/Dispatcher.h"
#include "zor/base/SequenceGuard.h"
#include "zor/fwt/ICEError.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/fwt/stun/STUN_Types.h"
#include "zor/net/inet_address.h"

namespace endpoint {
class Stream;
}

namespace zor::fwt {

class IceMediaChannel;
struct MSBandwidthConfiguration;

// Derived by the ICE manager's per-stream event handler, which implements the
// outcome operations. Must be owned by a shared pointer: requests carry one.
// Created and called on one dispatcher (the constructing thread's); outcomes
// arrive there. The media path reads the members marked "any thread".
class IceCandidateHandlers : public std::enable_shared_from_this<IceCandidateHandlers> {
public:
    IceCandidateHandlers(std::weak_ptr<IceMediaChannel> channel,
                         std::shared_ptr<endpoint::Stream> stream, bool controlling,
                         std::uint64_t tieBreaker);
    virtual ~IceCandidateHandlers();

    IceCandidateHandlers(const IceCandidateHandlers&) = delete;
    IceCandidateHandlers& operator=(const IceCandidateHandlers&) = delete;

    // --- Outcomes, on the dispatcher ---

    virtual void OnCandidateQuerySucceeded(
        std::vector<IceCandidate>& candidates,
        std::shared_ptr<MSBandwidthConfigurationResponse> bandwidthResponse) = 0;
    virtual void OnCandidateQueryFailed(ICEError error) = 0;
    // An incoming check, as a pair (local: the receiving address; remote: the
    // source, the opposite transport, the check's PRIORITY; credentials: its
    // user name; nominated: USE-CANDIDATE).
    virtual void OnProbed(const IceCandidatePair& probe) = 0;
    virtual void OnProbeSucceded(std::shared_ptr<IceCandidatePair> pair,
                                 const IceInetAddress& mappedAddress) = 0;
    virtual void OnProbeFailed(std::shared_ptr<IceCandidatePair> pair, ICEError error) = 0;
    virtual bool isApplicationSharing() const = 0;
    // The media path resolved a role conflict by switching this agent's role
    // (the flag is already changed). Nothing by default.
    virtual void OnRoleSwitched(bool controlling) {}

    // --- Operations, on the dispatcher ---

    void CandidateQuery(std::shared_ptr<const MediaRelayInfoList> relays,
                        const std::shared_ptr<endpoint::Stream>& stream);
    // Stores the local credentials of checks and enables checks on the graph;
    // false (checks disabled) when the channel is gone.
    bool SetConnCheckCredentials(const std::string& userName, const std::string& password);
    bool updateICERemoteUsers(const std::unordered_set<std::string>& userNames);
    bool is_remote_user_exists(const std::string& userName) const;
    void ConnectivityProbe(const std::shared_ptr<IceCandidatePair>& pair);
    void IssueKeepAlive(const IceCandidatePair& pair);
    void SetTransport(const IceCandidatePair& pair);
    void terminateProbing(const std::string& userName);
    void terminateTURNAllocations();

    // Set by the ICE manager.
    void SetBandwidthConfiguration(std::shared_ptr<MSBandwidthConfiguration> configuration);
    void SetFilteredRemoteCandidates(std::vector<std::string> candidateIds);
    void SetFilteredLocalAddresses(std::vector<zor::net::inet_address> addresses);
    void SetProvisional(bool provisional);

    // --- Read by the media path, any thread ---

    zor::base::Dispatcher& GetDispatcher() const { return m_dispatcher; }
    const std::shared_ptr<endpoint::Stream>& GetStream() const { return m_stream; }
    // Checks enabled: outcomes are reported only while true.
    bool IsActive() const { return m_checksEnabled.load(std::memory_order_acquire); }
    bool IsControlling() const { return m_controlling.load(std::memory_order_acquire); }
    std::uint64_t GetTieBreaker() const { return m_tieBreaker; }
    // kbps asked of TURN allocations.
    std::uint32_t GetBandwidth() const { return m_bandwidth; }
    // MS_STREAM_AUDIO ... MS_STREAM_DATA.
    std::uint32_t GetMsStreamType() const { return m_msStreamType; }
    UsernamePassword GetConnCheckCredentials() const;
    std::shared_ptr<MSBandwidthConfiguration> GetBandwidthConfiguration() const;
    std::vector<std::string> GetFilteredRemoteCandidates() const;
    std::vector<zor::net::inet_address> GetFilteredLocalAddresses() const;
    bool IsProvisional() const { return m_provisional.load(std::memory_order_acquire); }

    // Any thread: the media path switches the role after a role conflict; the
    // flag changes at once and OnRoleSwitched follows on the dispatcher.
    void SwitchRole(bool controlling);

    // Any thread: reports the query's result on its owner's dispatcher and
    // destroys it there.
    static void CompleteCandidateQuery(std::unique_ptr<IceCandidateQueryHandler> query);

private:
    std::weak_ptr<IceMediaChannel> m_channel;
    zor::base::Dispatcher& m_dispatcher;
    const std::shared_ptr<endpoint::Stream> m_stream;
    std::uint32_t m_msStreamType = MS_STREAM_AUDIO;
    std::atomic<bool> m_checksEnabled{false};
    std::atomic<bool> m_controlling;
    const std::uint64_t m_tieBreaker;
    std::uint32_t m_bandwidth = 16;
    mutable std::mutex m_mutex;  // the strings, lists and configuration below
    UsernamePassword m_checkCredentials;
    std::shared_ptr<MSBandwidthConfiguration> m_bandwidthConfiguration;
    std::vector<std::string> m_filteredRemoteCandidates;
    std::vector<zor::net::inet_address> m_filteredLocalAddresses;
    std::atomic<bool> m_provisional{true};
    zor::base::SequenceGuard m_sequence;
};

// One outstanding connectivity check, owned by whoever runs it.
class IceConnectivityProbeHandler {
public:
    IceConnectivityProbeHandler(std::shared_ptr<IceCandidateHandlers> probeOwner,
                                std::shared_ptr<IceCandidatePair> probePair);

    // Any thread: posts the outcome to the owner's dispatcher. There, while
    // the owner is active, ICE_SUCCEEDED reports OnProbeSucceded(pair, mapped
    // address) and any other result OnProbeFailed(pair, result).
    static void Complete(std::unique_ptr<IceConnectivityProbeHandler> probe);

    std::shared_ptr<IceCandidateHandlers> owner;
    ICEError result = ICE_NOT_COMPLETED;
    std::shared_ptr<IceCandidatePair> pair;
    // Filled from the check's response; IPv4 any, port 0 at creation.
    IceInetAddress mappedAddress;
};

// One keep-alive request.
class IceKeepAlive {
public:
    IceKeepAlive(std::shared_ptr<IceCandidateHandlers> keepAliveOwner,
                 const IceCandidatePair& keepAlivePair,
                 std::shared_ptr<IceMediaChannel> keepAliveChannel)
        : owner(std::move(keepAliveOwner)),
          pair(keepAlivePair),
          mediaChannel(std::move(keepAliveChannel)) {}

    std::shared_ptr<IceCandidateHandlers> owner;
    IceCandidatePair pair;
    // May be empty.
    std::shared_ptr<IceMediaChannel> mediaChannel;
};

// An incoming check on its way to the handlers' dispatcher.
class IceOnProbedNotification {
public:
    IceOnProbedNotification(std::shared_ptr<IceCandidateHandlers> handlers,
                            const IceCandidatePair& probe)
        : m_handlers(std::move(handlers)), m_probe(probe) {}

    // Any thread: posts the notification; OnProbed(probe) runs on the
    // dispatcher while the handlers are active.
    static void Post(std::shared_ptr<IceCandidateHandlers> handlers, const IceCandidatePair& probe);

    // On the dispatcher.
    void operator()() const;

private:
    std::shared_ptr<IceCandidateHandlers> m_handlers;
    IceCandidatePair m_probe;
};

}  // namespace zor::fwt
