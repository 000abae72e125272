// The end of a stream's ICE run: provisional reports, the completion grace
// period, the selected pairs written into the stream, nomination by the
// controlling agent and the success and failure reports to the call.

#include "IceManagerSupport.h"
#include "endpoint/IceManager.h"
#include "zor/base/Dispatcher.h"
#include "zor/base/Timer.h"
#include "zor/endpoint/Session.h"
#include "zor/fwt/IceCheckList.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/log/Category.h"
#include "zor/log/Context.h"

namespace endpoint {

using namespace endpoint::ice;
using zor::fwt::IceCandidate;
using zor::fwt::IceCandidatePair;

namespace {

using CallbackTimer = zor::base::function_timer<std::function<void()>>;

// Time the controlled side keeps probing after every component has a completed pair, which leaves
// room for a better one to arrive.
constexpr std::uint32_t COMPLETION_GRACE_MS = 2000;
constexpr unsigned long long NOMINATION_DELAY_MS = 2000;
constexpr unsigned long long KEEP_ALIVE_MS = 16000;

// Gives an empty text when the candidate has no policy, as one side of a pair may lack it. With
// 200 kbps both ways on a relay it reads "tx bw: 200 kbps, rx bw: 200 kbps, using relay policy".
std::string PolicyText(const IceCandidate& candidate) {
    const zor::fwt::IceBandwidthPolicy* policy = candidate.bandwidthPolicy.get();
    if (policy == nullptr) {
        return {};
    }
    return "tx bw: " + std::to_string(policy->maxSendBandwidth) +
           " kbps, rx bw: " + std::to_string(policy->maxReceiveBandwidth) + " kbps, " +
           (policy->relay ? "using relay policy" : "using site policy");
}

}  // namespace

// --- Handler ---

bool IceManager::IceEventHandler::IsCompletionPending() const {
    // The timer object remains after being stopped, so its existence alone does not mean that a
    // grace period is running.
    return m_completionTimer && m_completionTimer->is_started();
}

// Before the final phase this only logs: the stream keeps its addresses and the call hears
// nothing. In the final phase the pairs are written first, so that listeners find them in the
// stream.
void IceManager::IceEventHandler::OnProvisionalProbes(const PairList& pairs) {
    std::shared_ptr<IceManager> manager = m_manager.lock();
    if (!manager) {
        return;
    }
    manager->GetCategory().Debug("provisional candidates found for %s stream",
                                 OwnName(*GetStream()).c_str());
    if (manager->GetPhase() != ICE_PHASE_FINAL) {
        return;
    }
    SetupCandidatesToStream(pairs, false);
    manager->ReportProvisional(GetStream());
}

// Reports on entry to the final phase only if OnCompletedCheckList has already run for this
// handler.
void IceManager::IceEventHandler::onFinalPhase() {
    std::shared_ptr<IceManager> manager = m_manager.lock();
    if (manager && m_validPairsReported) {
        manager->ReportProvisional(GetStream());
    }
}

// Decides how a stream may finish. A completed check list ends it at once, the controlling side
// asks the manager to nominate, and the controlled side starts the grace period. Outside the final
// phase nothing happens.
void IceManager::IceEventHandler::CompletionStep(IceManager& manager) {
    if (manager.GetPhase() != ICE_PHASE_FINAL) {
        return;
    }
    if (m_checkList->getListState() == zor::fwt::IceCheckList::ICE_LIST_COMPLETED) {
        OnCompletedCheckList();
    } else if (manager.IsControlling()) {
        if (m_checkList->are_best_pairs_validated()) {
            // Nomination is a joint decision: the manager goes ahead only when the best pairs of
            // every handler are validated, not just those of this one.
            manager.on_best_probes_valid(
                std::static_pointer_cast<IceEventHandler>(shared_from_this()));
        }
    } else if (m_checkList->has_completed_pairs_for_all_components() && !IsCompletionPending()) {
        // The pending test keeps later steps from moving the deadline. If the period starts at 0
        // ms, a step at 500 ms still leaves the end at 2000 ms.
        delayCompleteCheckList(COMPLETION_GRACE_MS);
    }
}

void IceManager::IceEventHandler::delayCompleteCheckList(std::uint32_t milliseconds) {
    // A timer needs a dispatcher on the current thread. Without one no grace period starts, and
    // the stream finishes through a completed check list instead.
    zor::base::Dispatcher* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        return;
    }
    m_completionTimer = std::make_unique<CallbackTimer>(
        *dispatcher, std::function<void()>(m_safety.Guard([this] { OnCompletedCheckList(); })));
    m_completionTimer->expires_from_now(static_cast<unsigned long long>(milliseconds));
}

// Ends the stream's run, reached either from a completed check list or from the grace timer. It
// takes effect once per run, because the final setup fills candidatePairs and a second call then
// stops at the test for it.
void IceManager::IceEventHandler::OnCompletedCheckList() {
    if (m_completionTimer) {
        // Completion may come from the check list while the grace period is still running, so the
        // timer is stopped first.
        m_completionTimer->stop();
    }
    m_validPairsReported = true;
    std::shared_ptr<IceManager> manager = m_manager.lock();
    const std::shared_ptr<Stream>& stream = GetStream();
    if (!manager || !stream->GetIceStream()->candidatePairs.empty()) {
        return;
    }
    // Keeps the handler alive to the end of this method, even if the manager's reports drop it
    // from the list.
    auto self = shared_from_this();
    manager->GetCategory().Debug("Probes completed for the %s stream", TypeName(*stream));
    terminateProbing(std::string());
    // Must precede OnIceProbeSucceeded, which looks for streams still in the final run and would
    // otherwise count this one and never finish the call.
    SetState(*stream, zor::fwt::KDIS_Completed);
    m_localPeerReflexiveCandidates.clear();
    SetupCandidatesToStream(m_checkList->get_best_completed_pairs(), true);
    manager->OnIceProbeSucceeded(std::static_pointer_cast<IceEventHandler>(self));
}

// Provisional pairs only update the remote addresses and the current RTP and RTCP pairs. Final
// pairs also replace the gathered local candidates with the chosen ones and record the pairs and
// the remote users behind them.
void IceManager::IceEventHandler::SetupCandidatesToStream(const PairList& pairs, bool final) {
    std::shared_ptr<IceManager> manager = m_manager.lock();
    const std::shared_ptr<Stream>& stream = GetStream();
    IceStream& ice = *stream->GetIceStream();
    if (final) {
        ice.localCandidates.clear();
        if (!ice.remoteCredentials.empty()) {
            ice.remoteCredentials.begin()->second.candidates.clear();
        }
    }
    for (const auto& pair : pairs) {
        if (final) {
            ice.candidatePairs.push_back(*pair);
            auto local = std::make_shared<IceCandidate>(pair->local);
            ice.localCandidates.push_back(local);
            const IceStream::CredentialsKey key(pair->remoteCredentials.username,
                                                pair->remoteCredentials.password);
            // Creates the user if its credentials are new, otherwise adds to the existing entry.
            // RTP and RTCP pairs with the same credentials therefore give one user with two
            // candidates.
            IceStream::RemoteCredentials& user = ice.remoteCredentials[key];
            user.userFragment = key.first;
            user.password = key.second;
            user.candidates.push_back(std::make_shared<IceCandidate>(pair->remote));
            // The selected pair shares the candidate object just placed in localCandidates, so a
            // change made through one is visible through the other.
            ice.selectedPairs.push_back(
                IceStream::SelectedPair{pair->local.component, local, pair->remote.address});
            // With RTCP multiplexing one pair carries both components, so a copy marked as RTCP is
            // recorded beside it. One RTP pair thus gives two entries in candidatePairs but one
            // selected pair, and the check list's own pair stays unchanged.
            if (stream->IsRtcpMuxInUse()) {
                IceCandidatePair rtcp = *pair;
                rtcp.local.component = zor::fwt::ICE_RTCP;
                rtcp.remote.component = zor::fwt::ICE_RTCP;
                ice.candidatePairs.push_back(rtcp);
            }
        }
        if (manager && pair->hasMSBandwidthManagementPolicy()) {
            zor::log::Category& log = manager->GetCategory();
            if (log.IsEnabledFor(zor::log::Priority::Info)) {
                log.Info("Local bwm policy for %s:  %s", TypeName(*stream),
                         PolicyText(pair->local).c_str());
                log.Info("Remote bwm policy for %s: %s", TypeName(*stream),
                         PolicyText(pair->remote).c_str());
            }
        }
        // Runs for provisional and final pairs alike, so a final pair overwrites what a
        // provisional one set for its component.
        if (pair->remote.component == zor::fwt::ICE_RTCP) {
            stream->SetRemoteRtcpAddress(pair->remote.address);
            stream->SetIceRtcpPair(*pair);
        } else if (pair->remote.component == zor::fwt::ICE_RTP) {
            stream->SetRemoteRtpAddress(pair->remote.address);
            stream->SetIceRtpPair(*pair);
        }
    }
}

// --- Manager ---

void IceManager::ReportProvisional(const std::shared_ptr<Stream>& stream) {
    // The bandwidth is updated before the signal, so listeners that read it see the new limit.
    updateMaxBandwidth(stream);
    provisional_candidates_ready(stream);
}

// Unlike the handler's method of the same name, this one neither tests the phase nor writes pairs
// to the stream.
void IceManager::OnProvisionalProbes(
    const std::shared_ptr<zor::fwt::IceCandidateHandlers>& handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (handler && handler->GetStream()) {
        ReportProvisional(handler->GetStream());
    }
}

// Lets media use the first validated pair of each component without waiting for completion. Only a
// frozen current pair is replaced, so once a validated pair is stored, a later one does not
// displace it. A completed check list is left alone, which protects the final choice.
void IceManager::OnIceProbeValidated(
    const std::shared_ptr<const IceCandidatePair>& pair,
    const std::shared_ptr<zor::fwt::IceCandidateHandlers>& handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    auto eventHandler = std::dynamic_pointer_cast<IceEventHandler>(handler);
    if (!eventHandler || !pair || pair->state != zor::fwt::ICE_PAIR_VALIDATED ||
        eventHandler->GetCheckList().getListState() == zor::fwt::IceCheckList::ICE_LIST_COMPLETED) {
        return;
    }
    const std::shared_ptr<Stream>& stream = eventHandler->GetStream();
    if (pair->remote.component == zor::fwt::ICE_RTCP &&
        stream->GetIceRtcpPair().state == zor::fwt::ICE_PAIR_FROZEN) {
        stream->SetRemoteRtcpAddress(pair->remote.address);
        stream->SetIceRtcpPair(*pair);
    } else if (pair->remote.component == zor::fwt::ICE_RTP &&
               stream->GetIceRtpPair().state == zor::fwt::ICE_PAIR_FROZEN) {
        stream->SetRemoteRtpAddress(pair->remote.address);
        stream->SetIceRtpPair(*pair);
    }
}

// Shares the valid pairs of one stream with the check lists of the others, then schedules
// nomination if those all had valid pairs of their own. Streams outside the final run or already
// completed do not hold it back.
void IceManager::OnValidProbes(const IceEventHandlerPtr& handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    bool allValid = true;
    // Iterates over a copy, so the loop stays valid if the handler list changes during the
    // updates.
    for (const auto& other : std::vector<IceEventHandlerPtr>(m_handlers)) {
        if (other == handler) {
            continue;
        }
        const std::shared_ptr<Stream>& stream = other->GetStream();
        if (!stream || StateOf(*stream) != zor::fwt::KDIS_FinalRunning ||
            other->GetCheckList().getListState() == zor::fwt::IceCheckList::ICE_LIST_COMPLETED) {
            continue;
        }
        zor::log::Context context{std::string(TypeName(*stream))};
        // Read before the update below, so whatever the shared pairs change in this list counts
        // only from the next call on.
        const bool valid = static_cast<bool>(other->GetCheckList().hasValidPairsForAllComponents());
        other->GetCheckList().updatePairStatesFromValidList(
            handler->GetCheckList().getValidPairs());
        if (!valid) {
            // The loop goes on after a negative answer, because the remaining lists still need the
            // shared pairs.
            allValid = false;
        }
    }
    if (!allValid || !m_controlling) {
        return;
    }
    m_log.Debug("All streams have some valid pairs.  Will nominate pairs in %u ms",
                static_cast<unsigned>(NOMINATION_DELAY_MS));
    // Each qualifying call sets up a new timer with the full delay: one at 0 ms and another at 500
    // ms put the latest deadline at 2500 ms.
    m_nominationTimer = MakeTimer(&IceManager::on_nominate);
    if (m_nominationTimer) {
        m_nominationTimer->expires_from_now(NOMINATION_DELAY_MS);
    }
}

void IceManager::on_best_probes_valid(const IceEventHandlerPtr& /*handler*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_controlling) {
        return;
    }
    // A single handler that is not ready ends the attempt. Each handler asks again from its own
    // CompletionStep, so the last one to become ready gets through.
    for (const auto& handler : m_handlers) {
        if (!handler->GetCheckList().are_best_pairs_validated()) {
            return;
        }
    }
    m_log.Debug("ICE validate best route for all streams, nominate pairs for each stream");
    // The delayed nomination is no longer needed and would otherwise nominate a second time.
    StopTimer(m_nominationTimer);
    NominateFinalRunningStreams(m_handlers, m_log);
}

// Called once for each finished stream, but the call as a whole succeeds only when no enabled
// stream is still in its final run. With audio done and video running, only the bandwidth is
// updated.
void IceManager::OnIceProbeSucceeded(const IceEventHandlerPtr& handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Stream>& stream = handler->GetStream();
    m_log.Info("ICE probes succeeded for the %s stream", TypeName(*stream));
    updateMaxBandwidth(stream);
    for (const auto& other : m_handlers) {
        const std::shared_ptr<Stream>& s = other->GetStream();
        if (s && !s->IsDisabled() && StateOf(*s) == zor::fwt::KDIS_FinalRunning) {
            return;
        }
    }
    StopTimer(m_probeTimer);
    StopTimer(m_nominationTimer);
    // Created once and kept, so a later success, for instance after a restart, does not set up a
    // second timer.
    if (!m_keepAliveTimer) {
        if (auto* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher()) {
            m_keepAliveTimer = std::make_shared<CallbackTimer>(
                *dispatcher,
                std::function<void()>(m_safety.Guard([this] { OnKeepAliveTimerExpired(); })));
            m_keepAliveTimer->expires_from_now(KEEP_ALIVE_MS);
        }
    }
    // A listener may destroy the manager during this signal, so the token is taken beforehand and
    // checked before any member is used again.
    auto alive = m_safety.GetToken();
    probing_completed(zor::fwt::ICE_SUCCEEDED);
    if (!alive.IsAlive()) {
        return;
    }
    // Completed is not announced while the firewall state says that candidates are still being
    // queried.
    if (!m_firewall || m_firewall->GetIceState() != zor::fwt::KDIS_Querying) {
        OnIceStateChanged(zor::fwt::KDIS_Completed);
    }
    if (m_completion) {
        // Moved out and cleared before it runs, so it fires once and may itself install a new
        // completion. The explicit null is needed because a moved-from function has an unspecified
        // value.
        std::function<void()> completion = std::move(m_completion);
        m_completion = nullptr;
        completion();
    }
}

// The failure of one stream ends ICE for all of them: both timers stop and every handler is
// terminated and detached before the error is reported.
void IceManager::OnIceProbeFailure(const std::shared_ptr<Stream>& stream,
                                   zor::fwt::ICEError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Warn("ICE probes failure for the %s stream", TypeName(*stream));
    StopTimer(m_probeTimer);
    StopTimer(m_nominationTimer);
    // Each handler leaves the list before it is terminated, and the loop tests the list afresh
    // each time, so it holds no iterator that a change to the list could invalidate.
    while (!m_handlers.empty()) {
        IceEventHandlerPtr handler = m_handlers.back();
        m_handlers.pop_back();
        handler->terminateProbing(std::string());
        handler->Detach();
    }
    // The stored completion belongs to success only, so it is dropped without being run.
    m_completion = nullptr;
    probing_completed(error);
}

}  // namespace endpoint
