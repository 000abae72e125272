#pragma once

// The ICE procedures of one call: candidate queries per stream, credentials
// and foundations, pair forming, provisional and final connectivity checks
// paced by one probe timer, nomination, keep-alives, bandwidth decisions and
// termination. A per-stream IceEventHandler carries gathering and check
// outcomes back into the manager, which tells the call through its signals.
//
// Always owned by a shared pointer. Created and used on one dispatcher (the
// engine's); its timers fire there and are guarded by the manager's safety
// flag, so none outlives it.

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/endpoint/IceStream.h"
#include "zor/fwt/ICEError.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/IceEndpoint.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/net/EngineClock.h"
#include "zor/net/ip_address.h"

namespace FilterGraphs {
class MediaChannelHolder;
}
namespace zor::base {
class SettingsIO;
class Timer;
}  // namespace zor::base
namespace zor::fwt {
class IceCheckList;
class IceFirewallTraversal;
class IceMediaChannel;
class IceRtpGraph;
class MSBandwidthConfigurationResponse;
}  // namespace zor::fwt
namespace zor::log {
class Category;
}

namespace endpoint {

class Session;
class Stream;

class IceManager : public std::enable_shared_from_this<IceManager> {
public:
    enum ICEProbingPhase : std::int32_t {
        ICE_PHASE_IDLE = 0,
        ICE_PHASE_PROVISIONAL = 1,
        ICE_PHASE_FINAL = 2,
    };

    class IceEventHandler;
    using IceEventHandlerPtr = std::shared_ptr<IceEventHandler>;
    using PairList = std::vector<std::shared_ptr<zor::fwt::IceCandidatePair>>;

    // The call's media channel of a stream kind and index as ICE sees it;
    // null when there is none.
    using MediaChannelLookup = std::function<std::shared_ptr<zor::fwt::IceMediaChannel>(
        zor::medialib::MediaStreamType, int)>;
    // (candidate type, transport, base IP address)
    using FoundationKey = std::tuple<std::int32_t, std::int32_t, zor::net::ip_address>;

    IceManager(std::string callId, std::shared_ptr<zor::fwt::IceFirewallTraversal> firewall,
               bool controlling);
    // Cancels the probe and nomination timers before anything else goes.
    ~IceManager();

    IceManager(const IceManager&) = delete;
    IceManager& operator=(const IceManager&) = delete;

    // The check-list time-out ("MorlundVDIWorkaround1_ICECLTimeout_ms").
    void loadKnowledge(const zor::base::SettingsIO& settings);

    // --- Checks ---
    // Chooses the phase from the session's provisional flag, hands the remote
    // candidates to the media path and starts provisional or final probing.
    void probeCandidates(const std::shared_ptr<Session>& session);
    void setICEPhase(ICEProbingPhase phase);
    void apply_ice_remote_candidates(const std::shared_ptr<Session>& session);
    void provisinalProbeCandidates(const std::shared_ptr<Session>& session);
    void finalProbeCandidates(const std::shared_ptr<Session>& session);
    // The peer's a=remote-candidates as nominated probes.
    void UpdateWithRemoteCandidates(const std::shared_ptr<Stream>& stream);
    void OnProbeTimerExpired();
    void on_nominate();
    void OnKeepAliveTimerExpired();
    void TerminateIce(const std::shared_ptr<Stream>& stream);
    void updateMaxBandwidth(const std::shared_ptr<Stream>& stream);
    void OnIceStateChanged(zor::fwt::KDIceState state);

    // Any stream of the session, disabled ones included, is in the state.
    static bool IsAnyState(const Session& session, zor::fwt::KDIceState state);
    IceEventHandlerPtr FindEventHandlerByStream(const std::shared_ptr<Stream>& stream) const;
    // The first handler of a stream that is not disabled and is in the state.
    IceEventHandlerPtr FindEventHandlerByState(zor::fwt::KDIceState state) const;
    void EraseHandler(const IceEventHandlerPtr& handler);
    // The peer restarted ICE on the handler's stream.
    bool need_to_restart_ICE(const IceEventHandler& handler) const;
    // Called once when ICE completes; replaces a stored one.
    void AddAdditionalSuccessfulProbeCompletionFunction(std::function<void()> function);

    // --- Candidates, credentials, foundations ---
    void query_candidates(const std::shared_ptr<FilterGraphs::MediaChannelHolder>& channels,
                          const std::shared_ptr<Session>& session);
    void query_candidates(const MediaChannelLookup& channels,
                          const std::shared_ptr<Session>& session);
    // A 7-character user fragment and a 23-character password from the
    // strong random source.
    static zor::fwt::UsernamePassword GenerateCredentials();
    void assign_foundations(const std::shared_ptr<Session>& session);
    void printLocalCandidates(const std::shared_ptr<Stream>& stream);
    // The user names of the remote users with name, password and candidates.
    static std::unordered_set<std::string> populateRemoteUsers(
        const IceStream::RemoteCredentialsMap& users);
    // The end of one stream's gathering.
    void OnCandidateQueryFinished(const std::shared_ptr<Stream>& stream,
                                  const std::vector<zor::fwt::IceCandidate>& candidates,
                                  zor::fwt::ICEError error);
    // Candidate priorities in list order (type, family, address index,
    // component).
    static void ComputePriorities(IceStream::CandidateList& candidates);

    // --- Completion ---
    void OnProvisionalProbes(const std::shared_ptr<zor::fwt::IceCandidateHandlers>& handler);
    void OnIceProbeValidated(const std::shared_ptr<const zor::fwt::IceCandidatePair>& pair,
                             const std::shared_ptr<zor::fwt::IceCandidateHandlers>& handler);
    void OnValidProbes(const IceEventHandlerPtr& handler);
    void on_best_probes_valid(const IceEventHandlerPtr& handler);
    void OnIceProbeSucceeded(const IceEventHandlerPtr& handler);
    void OnIceProbeFailure(const std::shared_ptr<Stream>& stream, zor::fwt::ICEError error);
    static const char* toString(ICEProbingPhase phase);

    // --- State ---
    bool IsControlling() const { return m_controlling; }
    // The side that sends the next offer controls; the handlers' check lists
    // switch with it.
    void SetControlling(bool controlling);
    bool IsMicrosoftMode() const { return m_microsoftMode; }
    void SetMicrosoftMode(bool on) { m_microsoftMode = on; }
    ICEProbingPhase GetPhase() const { return m_phase; }
    ICEProbingPhase GetPreviousPhase() const { return m_previousPhase; }
    int GetCheckListTimeout() const { return m_checkListTimeout; }
    std::uint64_t GetTieBreaker() const { return m_tieBreaker; }
    const std::string& GetCallId() const { return m_callId; }
    const std::vector<IceEventHandlerPtr>& GetHandlers() const { return m_handlers; }
    const std::map<FoundationKey, std::string>& GetFoundations() const { return m_foundations; }
    // Adds the key with the next number unless it is there; its foundation.
    const std::string& Foundation(const FoundationKey& key);
    zor::log::Category& GetCategory() const { return m_log; }
    bool IsProbeTimerStarted() const;
    bool IsNominationTimerStarted() const;
    bool IsKeepAliveTimerStarted() const;
    bool HasCompletionFunction() const { return static_cast<bool>(m_completion); }

    // --- Signals (connected by the call, the last by every handler) ---
    boost::signals2::signal<void()> candidate_queries_finished;
    boost::signals2::signal<void(const std::shared_ptr<Stream>&)> bandwidth_allocation_failed;
    boost::signals2::signal<void(const std::shared_ptr<Stream>&, zor::fwt::MaxBandwidth)>
        bandwidth_decision;
    boost::signals2::signal<void(zor::fwt::ICEError)> probing_completed;
    boost::signals2::signal<void(const std::shared_ptr<Stream>&)> provisional_candidates_ready;
    boost::signals2::signal<void()> final_pairs_validated;

private:
    friend class IceEventHandler;

    // Null off a dispatcher.
    std::unique_ptr<zor::base::Timer> MakeTimer(void (IceManager::*method)());
    void ArmProbeTimer(unsigned long long milliseconds);
    void StopTimer(const std::unique_ptr<zor::base::Timer>& timer);
    void ReportProvisional(const std::shared_ptr<Stream>& stream);
    // The gathering of the handlers whose streams are still querying.
    void StartCandidateQueries(const std::vector<IceEventHandlerPtr>& handlers,
                               const std::shared_ptr<const zor::fwt::MediaRelayInfoList>& relays);

    zor::log::Category& m_log;
    std::vector<IceEventHandlerPtr> m_handlers;
    std::unique_ptr<zor::base::Timer> m_probeTimer;
    std::unique_ptr<zor::base::Timer> m_nominationTimer;
    zor::net::EngineClock::time_point m_probeStart{};
    std::shared_ptr<zor::base::Timer> m_keepAliveTimer;
    std::map<FoundationKey, std::string> m_foundations;
    std::function<void()> m_completion;
    std::string m_callId;
    std::shared_ptr<zor::fwt::IceFirewallTraversal> m_firewall;
    bool m_controlling;
    std::uint64_t m_tieBreaker;
    bool m_microsoftMode = false;
    ICEProbingPhase m_phase = ICE_PHASE_IDLE;
    ICEProbingPhase m_previousPhase = ICE_PHASE_IDLE;
    std::int32_t m_checkListTimeout = 500;
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;
};

// The ICE side of one stream: its check list, the bandwidth policies of a
// Microsoft relay, probe outcomes turned into pair states, peer-reflexive
// candidates and nominations, and the outcome written into the stream. Holds
// its manager weakly: once the manager is gone every operation does nothing.
class IceManager::IceEventHandler : public zor::fwt::IceCandidateHandlers {
public:
    // `channel` is kept for the handler's life (the base holds it weakly).
    IceEventHandler(const std::shared_ptr<IceManager>& manager,
                    const std::shared_ptr<zor::fwt::IceMediaChannel>& channel,
                    const std::shared_ptr<Stream>& stream);
    ~IceEventHandler() override;

    // --- zor::fwt::IceCandidateHandlers ---
    void OnCandidateQuerySucceeded(
        std::vector<zor::fwt::IceCandidate>& candidates,
        std::shared_ptr<zor::fwt::MSBandwidthConfigurationResponse> response) override;
    void OnCandidateQueryFailed(zor::fwt::ICEError error) override;
    void OnProbed(const zor::fwt::IceCandidatePair& probe) override;
    void OnProbeSucceded(std::shared_ptr<zor::fwt::IceCandidatePair> pair,
                         const zor::fwt::IceInetAddress& mapped) override;
    void OnProbeFailed(std::shared_ptr<zor::fwt::IceCandidatePair> pair,
                       zor::fwt::ICEError error) override;
    bool isApplicationSharing() const override;

    // --- Completion ---
    void OnProvisionalProbes(const PairList& pairs);
    void onFinalPhase();
    void OnCompletedCheckList();
    void delayCompleteCheckList(std::uint32_t milliseconds);
    void SetupCandidatesToStream(const PairList& pairs, bool final);

    // --- Peer-reflexive candidates ---
    std::shared_ptr<zor::fwt::IceCandidate> find_remote_candidate(
        const std::string& userName, const std::string& foundation) const;
    void OnNewRemotePeerReflexiveCandidate(const zor::fwt::IceCandidatePair& probe);
    std::shared_ptr<zor::fwt::IceCandidate> CreateLocalPeerReflexiveCandidate(
        const zor::fwt::IceCandidate& local, const zor::fwt::IceInetAddress& mapped);

    bool IsRdpPresentationStream() const;
    zor::fwt::IceCheckList& GetCheckList() const { return *m_checkList; }
    // Null once the channel or its graph is gone.
    zor::fwt::IceRtpGraph* GetRtpGraph() const;
    bool IsBandwidthRestricted() const { return m_bandwidthRestricted; }
    bool AreValidPairsReported() const { return m_validPairsReported; }
    bool IsCompletionPending() const;
    const std::vector<std::string>& GetFilteredRemoteFoundations() const {
        return m_filteredRemoteFoundations;
    }
    const std::vector<zor::net::inet_address>& GetFilteredLocalAddresses() const {
        return m_filteredLocalAddresses;
    }
    const IceStream::CandidateList& GetLocalPeerReflexiveCandidates() const {
        return m_localPeerReflexiveCandidates;
    }
    const std::shared_ptr<zor::fwt::MSBandwidthConfigurationResponse>& GetBandwidthResponse()
        const {
        return m_bandwidthResponse;
    }

private:
    friend class IceManager;

    // Disconnects from the manager (its EraseHandler).
    void Detach();
    // The first valid pairs that cover every component, once.
    void ReportFirstValidPairs();
    // After every probe result, in the final phase.
    void CompletionStep(IceManager& manager);

    std::weak_ptr<IceManager> m_manager;
    std::shared_ptr<zor::fwt::IceMediaChannel> m_channel;
    std::shared_ptr<zor::fwt::IceCheckList> m_checkList;
    IceStream::CandidateList m_localPeerReflexiveCandidates;
    std::shared_ptr<zor::fwt::MSBandwidthConfigurationResponse> m_bandwidthResponse;
    bool m_bandwidthRestricted = false;
    bool m_validPairsReported = false;
    boost::signals2::connection m_finalPhaseConnection;
    std::unique_ptr<zor::base::Timer> m_completionTimer;
    std::vector<std::string> m_filteredRemoteFoundations;
    std::vector<zor::net::inet_address> m_filteredLocalAddresses;
    zor::base::SafetyFlag m_safety;
};

}  // namespace endpoint
