// The per-call ICE manager: phases, pair forming, provisional and final
// probing, the probe, nomination and keep-alive timers, bandwidth decisions
// and termination.

#include "endpoint/IceManager.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "IceManagerSupport.h"
#include "zor/base/Dispatcher.h"
#include "zor/base/Random.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/StringUtils.h"
#include "zor/base/Timer.h"
#include "zor/endpoint/Session.h"
#include "zor/fwt/IceCheckList.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/fwt/IceRtpGraph.h"
#include "zor/log/Category.h"
#include "zor/log/Context.h"
#include "zor/medialib/SettingKeys.h"

namespace endpoint {

using namespace endpoint::ice;
using zor::fwt::IceCandidate;
using zor::fwt::IceCandidatePair;
using zor::fwt::IceCheckList;
using zor::fwt::KDIceState;
using zor::log::Priority;

namespace {

using CallbackTimer = zor::base::function_timer<std::function<void()>>;

// Fallback for loadKnowledge; the value read there delays list completion on the controlled side
// in finalProbeCandidates.
constexpr int DEFAULT_CHECK_LIST_TIMEOUT_MS = 1000;
// The interval is re-armed after a round that served at least one completed stream.
constexpr unsigned long long KEEP_ALIVE_MS = 16000;
// Pacing per check sent: a round that probed three streams waits 30 ms before the next, so the
// average rate does not grow with the number of streams.
constexpr unsigned long long CHECK_PACING_MS = 10;
constexpr std::uint32_t PRINT_CANDIDATES_TO_CHECK = 9;
constexpr std::uint32_t PRINT_ALL = 15;

// The pair of these candidates and credentials is already in a list.
bool IsListed(const IceCheckList& list, const IceCandidate& local, const IceCandidate& remote,
              const zor::fwt::UsernamePassword& credentials) {
    // Credentials are part of the comparison, so the same two addresses under another remote user
    // count as a different pair. That matters when several users have answered and offer equal
    // candidates.
    auto same = [&](const std::shared_ptr<IceCandidatePair>& p) {
        return p && p->local == local && p->remote == remote &&
               p->remoteCredentials.username == credentials.username &&
               p->remoteCredentials.password == credentials.password;
    };
    return std::any_of(list.getCandidatePairs().begin(), list.getCandidatePairs().end(), same) ||
           std::any_of(list.getTriggeredPairs().begin(), list.getTriggeredPairs().end(), same) ||
           std::any_of(list.getValidPairs().begin(), list.getValidPairs().end(), same) ||
           std::any_of(list.getFailedPairs().begin(), list.getFailedPairs().end(), same);
}

// Failed pairs are not counted: a list holding nothing else has nothing left to probe and is
// treated as empty.
bool IsEmpty(const IceCheckList& list) {
    return list.getCandidatePairs().empty() && list.getTriggeredPairs().empty() &&
           list.getValidPairs().empty();
}

bool IsRunning(const Stream& stream) {
    const KDIceState state = StateOf(stream);
    return state == zor::fwt::KDIS_ProvisionalRunning || state == zor::fwt::KDIS_FinalRunning;
}

}  // namespace

// Pairs every local candidate (no server-reflexive ones, no RTCP ones under
// rtcp-mux) with every matching candidate of every remote user, or only of
// `onlyUser` when it is given.
void form_candidate_pairs(const std::shared_ptr<Stream>& stream, bool controlling,
                          IceCheckList& list, const std::string* onlyUser = nullptr) {
    IceStream& ice = *stream->GetIceStream();
    for (const auto& local : ice.localCandidates) {
        // Checks from a server-reflexive candidate leave from its base address, so such pairs
        // would repeat those of the host candidate.
        if (!local || local->type == zor::fwt::ICE_SRFLX_CANDIDATE) {
            continue;
        }
        if (local->component == zor::fwt::ICE_RTCP && stream->IsRtcpMuxInUse()) {
            continue;
        }
        for (const auto& entry : ice.remoteCredentials) {
            if (onlyUser != nullptr && entry.second.userFragment != *onlyUser) {
                continue;
            }
            const zor::fwt::UsernamePassword credentials = CredentialsOf(entry.second);
            for (const auto& remote : entry.second.candidates) {
                // Makes the function repeatable: a second call adds just what is new. Failed pairs
                // count as listed too, so they are not formed again with the same credentials.
                if (!remote || IsListed(list, *local, *remote, credentials)) {
                    continue;
                }
                const bool bothRelayed = remote->type == zor::fwt::ICE_RELAY_CANDIDATE &&
                                         local->type == zor::fwt::ICE_RELAY_CANDIDATE;
                // Traffic leaves from the base address, so its family must match the remote one.
                // Two relays are exempt, as the base may have another family than the relayed
                // address; the next test still requires the relayed addresses to agree.
                if (!bothRelayed && remote->address.family() != local->baseAddress.family()) {
                    continue;
                }
                if (remote->component != local->component ||
                    !zor::net::InetTransportMatch(local->transportType, remote->transportType) ||
                    remote->address.family() != local->address.family()) {
                    continue;
                }
                list.addIceCandidatePair(
                    IceCandidatePair(*local, *remote, credentials, controlling));
            }
        }
    }
}

// The tie breaker is drawn once per manager and read by each handler it creates, so all streams of
// the call present the same value.
IceManager::IceManager(std::string callId, std::shared_ptr<zor::fwt::IceFirewallTraversal> firewall,
                       bool controlling)
    : m_log(zor::log::Category::GetInstance("ice.manager")),
      m_callId(std::move(callId)),
      m_firewall(std::move(firewall)),
      m_controlling(controlling),
      m_tieBreaker(zor::base::Random::fast_64()) {}

// The liveness flag goes first so that guarded timer callbacks no longer run into this object.
// Handlers can outlive the manager, hence the detach.
IceManager::~IceManager() {
    m_safety.SetNotAlive();
    m_probeTimer.reset();
    m_nominationTimer.reset();
    for (const auto& handler : m_handlers) {
        handler->Detach();
    }
}

// The value is a delay in milliseconds and takes effect for delays started afterwards; running
// ones are not touched.
void IceManager::loadKnowledge(const zor::base::SettingsIO& settings) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_checkListTimeout = settings.ReadInt(settingkeys::MORLUND_VDI_WORKAROUND_1_ICE_CL_TIMEOUT, 100,
                                          10000, DEFAULT_CHECK_LIST_TIMEOUT_MS);
}

const char* IceManager::toString(ICEProbingPhase phase) {
    switch (phase) {
        case ICE_PHASE_IDLE:
            return "ICE_PHASE_IDLE";
        case ICE_PHASE_PROVISIONAL:
            return "ICE_PHASE_PROVISIONAL";
        case ICE_PHASE_FINAL:
            return "ICE_PHASE_FINAL";
    }
    return "???";
}

// Timers run on the dispatcher of the calling thread. Without one the result is null, which is why
// the helpers below test the pointer and do nothing or answer false. The guard ties the callback
// to m_safety, so it stops working once the manager is marked as gone.
std::unique_ptr<zor::base::Timer> IceManager::MakeTimer(void (IceManager::*method)()) {
    zor::base::Dispatcher* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        return nullptr;
    }
    return std::make_unique<CallbackTimer>(
        *dispatcher, std::function<void()>(m_safety.Guard([this, method] { (this->*method)(); })));
}

void IceManager::ArmProbeTimer(unsigned long long milliseconds) {
    if (m_probeTimer) {
        m_probeTimer->expires_from_now(milliseconds);
    }
}

void IceManager::StopTimer(const std::unique_ptr<zor::base::Timer>& timer) {
    if (timer) {
        timer->stop();
    }
}

bool IceManager::IsProbeTimerStarted() const {
    return m_probeTimer && m_probeTimer->is_started();
}

bool IceManager::IsNominationTimerStarted() const {
    return m_nominationTimer && m_nominationTimer->is_started();
}

bool IceManager::IsKeepAliveTimerStarted() const {
    return m_keepAliveTimer && m_keepAliveTimer->is_started();
}

void IceManager::setICEPhase(ICEProbingPhase phase) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Entering the same phase again must not touch m_previousPhase. After provisional and then
    // final, a second final call still leaves provisional as the previous phase, and
    // OnProbeTimerExpired picks its relay delay from that.
    if (phase == m_phase) {
        return;
    }
    m_log.Trace("Transition %s => %s", toString(m_phase), toString(phase));
    m_previousPhase = m_phase;
    m_phase = phase;
}

// Entry point for probing. The phase is set before anything else because it selects the branch
// below and is read later by the timer and by the handlers. The remote candidates reach the RTP
// graphs before the first check is sent.
void IceManager::probeCandidates(const std::shared_ptr<Session>& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    setICEPhase(session->IsProvisionalIce() ? ICE_PHASE_PROVISIONAL : ICE_PHASE_FINAL);
    apply_ice_remote_candidates(session);
    if (m_phase == ICE_PHASE_PROVISIONAL) {
        provisinalProbeCandidates(session);
    } else {
        finalProbeCandidates(session);
    }
}

void IceManager::apply_ice_remote_candidates(const std::shared_ptr<Session>& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (const auto& stream : session->GetStreams()) {
        if (!stream || !stream->GetIceStream()) {
            continue;
        }
        IceStream::CandidateList candidates;
        for (const auto& entry : stream->GetIceStream()->remoteCredentials) {
            if (Qualifies(entry.second)) {
                candidates.insert(candidates.end(), entry.second.candidates.begin(),
                                  entry.second.candidates.end());
            }
        }
        // The handler or its graph may be missing, and then the stream is skipped. A graph that
        // exists gets the list even when it is empty, so a stream without qualifying users passes
        // on no candidates.
        IceEventHandlerPtr handler = FindEventHandlerByStream(stream);
        if (zor::fwt::IceRtpGraph* graph = handler ? handler->GetRtpGraph() : nullptr) {
            graph->apply_ice_remote_candidates(candidates);
        }
    }
}

// Probes with every remote user at once, since it is not yet known which one will take the call. A
// stream that cannot start is skipped and does not hold up the others. The method can run again
// when more users answer: pairs already listed are kept and new ones are added.
void IceManager::provisinalProbeCandidates(const std::shared_ptr<Session>& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("ICE probes start in the provisional phase");
    if (!m_probeTimer) {
        m_probeTimer = MakeTimer(&IceManager::OnProbeTimerExpired);
    }
    bool timerArmed = false;
    for (const auto& stream : session->GetStreams()) {
        if (!stream || stream->IsDisabled()) {
            continue;
        }
        IceStream& ice = *stream->GetIceStream();
        if (!HasLocalCredentials(ice) || !HasQualifyingRemoteUser(ice)) {
            m_log.Trace(
                "Probing candidates is refused for the %s stream since we don't have candidates "
                "for both sides",
                TypeName(*stream));
            continue;
        }
        IceEventHandlerPtr handler = FindEventHandlerByStream(stream);
        if (!handler) {
            continue;
        }
        // The user list is refreshed on each call, while the connectivity credentials are set just
        // on the first pass, when the state is still queried. That is why the state is tested
        // before it is changed below.
        handler->updateICERemoteUsers(populateRemoteUsers(ice.remoteCredentials));
        if (StateOf(*stream) == zor::fwt::KDIS_Queried) {
            handler->SetProvisional(true);
            handler->SetConnCheckCredentials(ice.localUserFragment, ice.localPassword);
        }
        SetState(*stream, zor::fwt::KDIS_ProvisionalRunning);
        IceCheckList& list = handler->GetCheckList();
        form_candidate_pairs(stream, m_controlling, list);
        list.print(TypeName(*stream), &m_log, PRINT_CANDIDATES_TO_CHECK);
        if (IsEmpty(list)) {
            continue;
        }
        // Frozen TCP passive pairs are handed to the handler at once instead of waiting for their
        // turn on the timer.
        for (const auto& pair : list.getLocalTCPPassive(zor::fwt::ICE_PAIR_FROZEN)) {
            handler->ConnectivityProbe(pair);
        }
        // The first stream with pairs starts the clock and the timer for all of them, because one
        // timer serves the whole call. The controlled side fires after 5 ms and the controlling
        // one after 10.
        if (!timerArmed) {
            timerArmed = true;
            m_probeStart = zor::net::EngineClock::now();
            ArmProbeTimer(m_controlling ? 10 : 5);
        }
    }
}

// Narrows each stream to one remote user and drives it towards a final pair. What happens depends
// on the state the stream had on entry, which is saved in a local because SetState overwrites it
// halfway through.
void IceManager::finalProbeCandidates(const std::shared_ptr<Session>& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("ICE probes start in the final phase");
    bool probeStartSet = false;
    for (const auto& stream : session->GetStreams()) {
        if (!stream || stream->IsDisabled()) {
            continue;
        }
        IceStream& ice = *stream->GetIceStream();
        const KDIceState state = StateOf(*stream);
        const bool running =
            state == zor::fwt::KDIS_ProvisionalRunning || state == zor::fwt::KDIS_FinalRunning;
        // The peer has already named its choice, so the pairs are not formed again; the selection
        // is fed in as if it were a received check.
        if (running && !ice.remoteCandidates.empty()) {
            m_log.Trace("Updating with candidates that the remote side selected");
            UpdateWithRemoteCandidates(stream);
            continue;
        }
        IceEventHandlerPtr handler = FindEventHandlerByStream(stream);
        // Queried and provisional streams go on. A stream already running its final probes is let
        // through when the remote user changed, which is what marks a restart; other states are
        // refused.
        if (state != zor::fwt::KDIS_Queried && state != zor::fwt::KDIS_ProvisionalRunning) {
            if (state != zor::fwt::KDIS_FinalRunning || !handler ||
                !need_to_restart_ICE(*handler)) {
                m_log.Debug(
                    "Probing candidates are refused for the %s stream while not in the "
                    "ISS_QUERIED state and ICE restart is not detected",
                    TypeName(*stream));
                continue;
            }
        }
        if (!HasLocalCredentials(ice) || !HasQualifyingRemoteUser(ice)) {
            m_log.Debug(
                "Probing candidates are refused for the %s stream since we don't have candidates "
                "for both sides",
                TypeName(*stream));
            continue;
        }
        if (!handler) {
            continue;
        }
        // The first entry is the user that final probing deals with. The empty case has been
        // excluded by the qualifying-user test above, so reading begin is valid.
        const std::string user = ice.remoteCredentials.begin()->second.userFragment;
        handler->updateICERemoteUsers({user});
        handler->terminateProbing(user);
        handler->SetProvisional(false);
        if (state == zor::fwt::KDIS_Queried) {
            handler->SetConnCheckCredentials(ice.localUserFragment, ice.localPassword);
        }
        SetState(*stream, zor::fwt::KDIS_FinalRunning);
        IceCheckList& list = handler->GetCheckList();
        // The list is cleaned before forming, since pairs that are still listed would be skipped
        // by form_candidate_pairs.
        list.eraseIceCandidatePair(user);
        // The other parties' pairs stay dropped.
        form_candidate_pairs(stream, m_controlling, list, &user);
        list.print(TypeName(*stream), &m_log, PRINT_CANDIDATES_TO_CHECK);

        // A stream without pairs cannot connect, so it is marked as failed and reported, and the
        // method returns without looking at the streams after it.
        if (IsEmpty(list)) {
            m_log.Error("We did not wind up with any candidate pairs for the %s stream",
                        TypeName(*stream));
            SetState(*stream, zor::fwt::KDIS_Failed);
            OnIceStateChanged(zor::fwt::KDIS_Failed);
            OnIceProbeFailure(stream, zor::fwt::ICE_NO_CANDIDATE_PAIRS);
            return;
        }
        if (!m_probeTimer) {
            m_probeTimer = MakeTimer(&IceManager::OnProbeTimerExpired);
        }
        for (const auto& pair : list.getLocalTCPPassive(zor::fwt::ICE_PAIR_FROZEN)) {
            handler->ConnectivityProbe(pair);
        }
        // Provisional probing may have finished the work already. In that case the validated pairs
        // are applied right away instead of waiting for new answers.
        if (state == zor::fwt::KDIS_ProvisionalRunning && list.hasValidPairsForAllComponents()) {
            // The stream's pair is filled while it is still in its initial frozen state, so the
            // first validated pair of each component is taken and later ones do not replace it.
            if (list.getCompatibility() == 0) {
                for (const auto& pair : list.getValidPairs()) {
                    if (pair->state != zor::fwt::ICE_PAIR_VALIDATED) {
                        continue;
                    }
                    if (pair->local.component == zor::fwt::ICE_RTP &&
                        stream->GetIceRtpPair().state == zor::fwt::ICE_PAIR_FROZEN) {
                        stream->SetRemoteRtpAddress(pair->remote.address);
                        stream->SetIceRtpPair(*pair);
                    } else if (pair->local.component == zor::fwt::ICE_RTCP &&
                               stream->GetIceRtcpPair().state == zor::fwt::ICE_PAIR_FROZEN) {
                        stream->SetRemoteRtcpAddress(pair->remote.address);
                        stream->SetIceRtcpPair(*pair);
                    }
                }
            }
            if (!list.isNominating()) {
                OnValidProbes(handler);
            }
            // The controlled side gives the peer time to nominate before the list completes. With
            // compatibility 0 the delay is 2000 ms and starts once all components have completed
            // pairs; otherwise it is the configured timeout and starts at once.
            if (!m_controlling) {
                if (list.getCompatibility() != 0) {
                    handler->delayCompleteCheckList(static_cast<std::uint32_t>(m_checkListTimeout));
                } else if (list.has_completed_pairs_for_all_components()) {
                    handler->delayCompleteCheckList(2000);
                }
            }
            // Each handler is connected to this signal through its onFinalPhase slot.
            final_pairs_validated();
        }
        if (!probeStartSet) {
            probeStartSet = true;
            // The relay delay and the overall timeout in OnProbeTimerExpired are counted from this
            // moment, so it is set once per call of this method rather than for each stream.
            m_probeStart = zor::net::EngineClock::now();
            if (state == zor::fwt::KDIS_Queried || state == zor::fwt::KDIS_ProvisionalRunning) {
                ArmProbeTimer(m_controlling ? 10 : 5);
            }
        }
    }
}

// Turns the peer's final selection into nominated pairs and passes them to OnProbed. The local
// address comes from the selection, the remote one from the stream's current remote address for
// that component. No user name or foundation is filled in, so the TCP lookup there does not apply.
void IceManager::UpdateWithRemoteCandidates(const std::shared_ptr<Stream>& stream) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    IceEventHandlerPtr handler = FindEventHandlerByStream(stream);
    if (!handler) {
        return;
    }
    for (const IceStream::RemoteCandidate& selection : stream->GetIceStream()->remoteCandidates) {
        IceCandidatePair pair;
        pair.nominated = true;
        pair.local.address = zor::fwt::IceInetAddress(selection.address, false);
        pair.local.component = static_cast<zor::fwt::IceComponentType>(selection.component);
        pair.remote.component = static_cast<zor::fwt::IceComponentType>(selection.component);
        if (selection.component == zor::fwt::ICE_RTP) {
            pair.remote.address = zor::fwt::IceInetAddress(stream->GetRemoteRtpAddress(), false);
        } else if (selection.component == zor::fwt::ICE_RTCP) {
            pair.remote.address = zor::fwt::IceInetAddress(stream->GetRemoteRtcpAddress(), false);
        }
        handler->OnProbed(pair);
    }
}

// Sends at most one check per running stream in each round and then decides when to run next. A
// round that sent something is followed quickly; an idle round waits, or ends in a timeout during
// the final phase.
void IceManager::OnProbeTimerExpired() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("OnProbeTimerExpired");
    if (!m_probeTimer) {
        return;
    }
    const zor::net::EngineClock::time_point due = m_probeTimer->get_expiration_time();
    // Relay pairs are held back to give direct ones a chance. After a provisional phase much of
    // that time has already passed, so 200 ms is enough; otherwise it is 2000 ms.
    const std::chrono::milliseconds relayDelay =
        m_phase != ICE_PHASE_PROVISIONAL && m_previousPhase == ICE_PHASE_PROVISIONAL
            ? std::chrono::milliseconds(200)
            : std::chrono::milliseconds(2000);
    unsigned long long sent = 0;
    // The loops use a copy because a probe or a failure report can lead to EraseHandler, which
    // would invalidate iterators into m_handlers. The copy also keeps the handlers alive.
    const std::vector<IceEventHandlerPtr> handlers = m_handlers;
    for (const auto& handler : handlers) {
        const std::shared_ptr<Stream>& stream = handler->GetStream();
        if (!stream || !IsRunning(*stream)) {
            continue;
        }
        zor::log::Context context(zor::base::stringprintf("tmr - %s", TypeName(*stream)));
        IceCheckList& list = handler->GetCheckList();
        // Triggered pairs come first, as they answer a check from the peer. Next is any ordinary
        // pair of an active list, and the last try below is limited by candidate type.
        std::shared_ptr<IceCandidatePair> pair = list.getNextTriggeredPair();
        if (!pair && list.isActive()) {
            pair = list.getNextOrdinaryPair(zor::fwt::ICE_ALL_CANDIDATE_TYPES);
        }
        if (!pair) {
            std::uint32_t mask = zor::fwt::ICE_UNRELAYED_CANDIDATE_TYPES;
            // Relay pairs join in when some component still lacks a valid pair and the delay is
            // over. With a start at 0 and a delay of 2000 ms, a timer due at 2000 still excludes
            // them and one due at 2010 lets them in.
            if (!list.hasValidPairsForAllComponents() && m_probeStart + relayDelay < due) {
                mask = zor::fwt::ICE_ALL_CANDIDATE_TYPES;
            }
            pair = list.getNextOrdinaryPair(mask);
        }
        if (pair) {
            handler->ConnectivityProbe(pair);
            ++sent;
        }
    }
    if (sent > 0) {
        ArmProbeTimer(CHECK_PACING_MS * sent);
        return;
    }
    // The provisional phase has no time limit here. It polls once a second, so pairs added in the
    // meantime are picked up.
    if (m_phase != ICE_PHASE_FINAL) {
        ArmProbeTimer(1000);
        return;
    }
    // The controlled side waits 10 seconds longer, so the controlling side, which nominates, is
    // normally the first to give up. Until the limit is passed an idle round repeats after 10 ms.
    const unsigned seconds = m_controlling ? 30 : 40;
    if (!(m_probeStart + std::chrono::seconds(seconds) < due)) {
        ArmProbeTimer(CHECK_PACING_MS);
        return;
    }
    m_log.Info(
        "ICE Probes have been ongoing for the last %u seconds, but we're unable to converge on an "
        "acceptable pair of RTP/RTCP probes.  Timing out our probe session",
        seconds);
    for (const auto& handler : handlers) {
        if (const auto& stream = handler->GetStream()) {
            handler->GetCheckList().print(TypeName(*stream), &m_log, PRINT_ALL);
        }
    }
    // Streams that have valid pairs for all components are spared. The first one without them is
    // reported, and the method returns without arming the timer again.
    for (const auto& handler : handlers) {
        const std::shared_ptr<Stream> stream = handler->GetStream();
        if (stream && IsRunning(*stream) &&
            !handler->GetCheckList().hasValidPairsForAllComponents()) {
            OnIceProbeFailure(stream, zor::fwt::ICE_PROBE_TIMEOUT);
            return;
        }
    }
    ArmProbeTimer(CHECK_PACING_MS);
}

// The timer is stopped before nominating, so one expiry leads to one round of nomination over the
// streams in final probing.
void IceManager::on_nominate() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("ICE nominate timer - will now nominate pairs from each stream");
    StopTimer(m_nominationTimer);
    NominateFinalRunningStreams(m_handlers, m_log);
}

// Keeps the selected paths of completed streams open. RTCP gets its own keep-alive when it has a
// separate path. If no stream qualifies the timer is not re-armed, and something else has to start
// it again.
void IceManager::OnKeepAliveTimerExpired() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    bool served = false;
    for (const auto& handler : std::vector<IceEventHandlerPtr>(m_handlers)) {
        const std::shared_ptr<Stream>& stream = handler->GetStream();
        if (!stream || StateOf(*stream) != zor::fwt::KDIS_Completed ||
            handler->IsRdpPresentationStream()) {
            continue;
        }
        handler->IssueKeepAlive(stream->GetIceRtpPair());
        if (!stream->IsRtcpMuxInUse()) {
            handler->IssueKeepAlive(stream->GetIceRtcpPair());
        }
        served = true;
    }
    if (served && m_keepAliveTimer) {
        m_keepAliveTimer->expires_from_now(KEEP_ALIVE_MS);
    }
}

// Announces the limits of the selected RTP pair, less a margin that depends on the kind of stream
// and is taken from each direction separately. A pair without a bandwidth policy raises no signal,
// so listeners keep what they had.
void IceManager::updateMaxBandwidth(const std::shared_ptr<Stream>& stream) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const IceCandidatePair& pair = stream->GetIceRtpPair();
    if (!pair.hasMSBandwidthManagementPolicy()) {
        return;
    }
    zor::fwt::MaxBandwidth limits = pair.getBandwidthPolicy();
    const std::uint32_t margin = BandwidthMargin(stream->GetKind());
    limits.receive = LessMargin(limits.receive, margin);
    limits.send = LessMargin(limits.send, margin);
    bandwidth_decision(stream, limits);
}

// Ends ICE for one stream and leaves the others running. The state change is announced first, then
// the local data, pairs and selections are cleared, and the handler goes last because it is needed
// to stop probing and release the TURN allocations. The remote credentials are not cleared here.
void IceManager::TerminateIce(const std::shared_ptr<Stream>& stream) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("Terminating ICE for the %s stream", TypeName(*stream));
    SetState(*stream, zor::fwt::KDIS_Failed);
    OnIceStateChanged(zor::fwt::KDIS_Failed);
    IceStream& ice = *stream->GetIceStream();
    ice.ClearLocal();
    ice.candidatePairs.clear();
    ice.selectedPairs.clear();
    ice.remoteCandidates.clear();
    IceEventHandlerPtr handler = FindEventHandlerByStream(stream);
    if (!handler) {
        return;
    }
    // The trace line above already covers the trace level; this one appears at debug level alone,
    // so the message is not logged twice.
    if (m_log.IsEnabledFor(Priority::Debug) && !m_log.IsEnabledFor(Priority::Trace)) {
        m_log.Debug("Terminating ICE for the %s stream", TypeName(*stream));
    }
    handler->terminateProbing(std::string());
    handler->terminateTURNAllocations();
    EraseHandler(handler);
    // The timers and the completion function serve the whole call, so they are released when the
    // last handler is gone and not before.
    if (m_handlers.empty()) {
        m_probeTimer.reset();
        m_nominationTimer.reset();
        m_keepAliveTimer.reset();
        m_completion = nullptr;
    }
}

// Handlers created later read the new role from the manager, while existing ones are switched
// here. A handler that already has the role is left alone, so its list is not disturbed.
void IceManager::SetControlling(bool controlling) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_controlling == controlling) {
        return;
    }
    m_controlling = controlling;
    for (const auto& handler : m_handlers) {
        if (handler->IsControlling() != controlling) {
            handler->SwitchRole(controlling);
        }
    }
}

void IceManager::OnIceStateChanged(KDIceState state) {
    if (m_firewall) {
        m_firewall->OnIceStateChanged(state);
    }
}

// Disabled streams count here, unlike in FindEventHandlerByState, which skips them. Null entries
// are ignored.
bool IceManager::IsAnyState(const Session& session, KDIceState state) {
    return std::any_of(session.GetStreams().begin(), session.GetStreams().end(),
                       [state](const std::shared_ptr<Stream>& stream) {
                           return stream && StateOf(*stream) == state;
                       });
}

IceManager::IceEventHandlerPtr IceManager::FindEventHandlerByStream(
    const std::shared_ptr<Stream>& stream) const {
    for (const auto& handler : m_handlers) {
        if (handler->GetStream() == stream) {
            return handler;
        }
    }
    return nullptr;
}

IceManager::IceEventHandlerPtr IceManager::FindEventHandlerByState(KDIceState state) const {
    for (const auto& handler : m_handlers) {
        const std::shared_ptr<Stream>& stream = handler->GetStream();
        if (stream && !stream->IsDisabled() && StateOf(*stream) == state) {
            return handler;
        }
    }
    return nullptr;
}

// An unknown handler is ignored, so a second call for the same one does no harm.
void IceManager::EraseHandler(const IceEventHandlerPtr& handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    auto it = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (it == m_handlers.end()) {
        return;
    }
    // The parameter may refer to the very element being erased, so this copy holds the handler
    // until the method returns. Detaching first cuts its link to the manager before it leaves the
    // list.
    IceEventHandlerPtr keep = *it;
    keep->Detach();
    m_handlers.erase(it);
}

// A restart shows as a user fragment that the handler has not seen. It counts just for states from
// provisional running up to failed, so a stream that has not begun probing is not restarted. The
// range test relies on the order of the state values.
bool IceManager::need_to_restart_ICE(const IceEventHandler& handler) const {
    const std::shared_ptr<Stream>& stream = handler.GetStream();
    if (!stream || stream->GetIceStream()->remoteCredentials.empty()) {
        return false;
    }
    const std::string& user =
        stream->GetIceStream()->remoteCredentials.begin()->second.userFragment;
    if (handler.is_remote_user_exists(user)) {
        return false;
    }
    const KDIceState state = StateOf(*stream);
    return state >= zor::fwt::KDIS_ProvisionalRunning && state <= zor::fwt::KDIS_Failed;
}

// Replaces any function set before, so there is one at a time; TerminateIce clears it with the
// last handler.
void IceManager::AddAdditionalSuccessfulProbeCompletionFunction(std::function<void()> function) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_completion = std::move(function);
}

// Equal keys get the same text, which is what makes candidates of one origin recognisable as a
// group. New keys are numbered from the size of the map: the first gets "1", the second "2".
// Erasing entries would make numbers repeat.
const std::string& IceManager::Foundation(const FoundationKey& key) {
    auto it = m_foundations.find(key);
    if (it == m_foundations.end()) {
        it = m_foundations.emplace(key, std::to_string(m_foundations.size() + 1)).first;
    }
    return it->second;
}

}  // namespace endpoint
