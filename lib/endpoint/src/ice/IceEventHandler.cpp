// The per-stream ICE event handler: gathered candidates filtered by component
// completeness and bandwidth-management policies, stored with credentials and
// priorities; probe results and peer-reflexive candidates.

#include <algorithm>

#include "IceManagerSupport.h"
#include "endpoint/IceManager.h"
#include "zor/base/StringUtils.h"
#include "zor/base/Timer.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/fwt/IceCheckList.h"
#include "zor/fwt/IceRtpGraph.h"
#include "zor/fwt/MSBandwidthConfiguration.h"
#include "zor/fwt/stun/STUN_Types.h"
#include "zor/log/Category.h"
#include "zor/log/Context.h"

namespace endpoint {

using namespace endpoint::ice;
using zor::fwt::IceCandidate;
using zor::fwt::IceCandidatePair;
using zor::fwt::IceInetAddress;
using zor::log::Priority;

namespace {

// Both isApplicationSharing and IsRdpPresentationStream compare the stream's media type with this
// value, so changing it moves both tests at once.
constexpr int MEDIA_TYPE_APPLICATION_SHARING = 6;

// A policy of the relay's answer admits its candidates when the top bit of
// its status is set (a negative status).
bool IsValid(const zor::fwt::MsRSVPResponse& policy) {
    // Because the cast makes the top bit the sign, 0x80000001 becomes negative and admits the
    // candidates, while 0x00000001 stays positive and refuses them. The remaining bits have no
    // influence on the result.
    return static_cast<std::int32_t>(policy.flags) < 0;
}

std::string PolicyLine(const zor::fwt::MsRSVPResponse& policy) {
    return zor::base::stringprintf("%s tx bw: %u kbps, rx bw: %u kbps",
                                   IsValid(policy) ? "valid," : "invalid,", policy.tx, policy.rx);
}

// The caller makes one policy per kind and side and hands the same pointer to many candidates. The
// object is const behind that pointer, so no holder can change the limits the others see.
std::shared_ptr<const zor::fwt::IceBandwidthPolicy> MakePolicy(
    const zor::fwt::MsRSVPResponse& policy, bool relay) {
    auto made = std::make_shared<zor::fwt::IceBandwidthPolicy>();
    made->maxSendBandwidth = policy.tx;
    made->maxReceiveBandwidth = policy.rx;
    made->relay = relay;
    return made;
}

// Drops every candidate of the type unless both components have one.
void KeepOnlyComplete(std::vector<IceCandidate>& candidates, zor::fwt::IceCandidateType type) {
    bool rtp = false;
    bool rtcp = false;
    for (const IceCandidate& c : candidates) {
        if (c.type == type) {
            rtp = rtp || c.component == zor::fwt::ICE_RTP;
            rtcp = rtcp || c.component == zor::fwt::ICE_RTCP;
        }
    }
    // Neither component present means there is nothing to drop, and both present means the set is
    // usable. The erase runs when exactly one is there: with a relay RTP candidate but no relay
    // RTCP one, the relay candidate goes while host candidates stay untouched.
    if ((rtp || rtcp) && !(rtp && rtcp)) {
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [type](const IceCandidate& c) { return c.type == type; }),
                         candidates.end());
    }
}

}  // namespace

// The base class is built first, which is why IsControlling can already be asked while the check
// list is being initialised. The manager is needed here for its role and tie breaker. A null
// stream is tolerated and selects the RFC 5389 form of STUN.
IceManager::IceEventHandler::IceEventHandler(
    const std::shared_ptr<IceManager>& manager,
    const std::shared_ptr<zor::fwt::IceMediaChannel>& channel,
    const std::shared_ptr<Stream>& stream)
    : IceCandidateHandlers(channel, stream, manager->IsControlling(), manager->GetTieBreaker()),
      m_manager(manager),
      m_channel(channel),
      m_checkList(std::make_shared<zor::fwt::IceCheckList>(
          IsControlling(), stream && stream->IsIceInLegacyMode() ? zor::fwt::STUN_COMPAT_LEGACY_ICE
                                                                 : zor::fwt::STUN_COMPAT_RFC5389)) {
    // The slot captures a raw this pointer, so the connection is kept in order to be cut in Detach
    // and in the destructor. Connecting at the back places this handler behind slots that are
    // already connected at that moment.
    m_finalPhaseConnection = manager->final_pairs_validated.connect([this] { onFinalPhase(); },
                                                                    boost::signals2::at_back);
}

// Callbacks are cut off before the data they use is released: first the liveness flag, then the
// completion timer and the signal connection, and last the candidates and the check list. Keep
// that order when adding a member that a callback reads.
IceManager::IceEventHandler::~IceEventHandler() {
    m_safety.SetNotAlive();
    m_completionTimer.reset();
    m_finalPhaseConnection.disconnect();
    m_bandwidthResponse.reset();
    m_localPeerReflexiveCandidates.clear();
    m_checkList.reset();
}

// The manager calls this when it drops the handler or is itself destroyed. Other owners may still
// hold the handler afterwards, so the methods below lock m_manager first and return early once it
// is empty.
void IceManager::IceEventHandler::Detach() {
    m_finalPhaseConnection.disconnect();
    m_manager.reset();
}

// A handler without a channel yields null, and IceManager::apply_ice_remote_candidates tests for
// that before it passes candidates on.
zor::fwt::IceRtpGraph* IceManager::IceEventHandler::GetRtpGraph() const {
    return m_channel ? m_channel->GetIceRtpGraph() : nullptr;
}

bool IceManager::IceEventHandler::isApplicationSharing() const {
    return GetStream() && GetStream()->GetMediaType() == MEDIA_TYPE_APPLICATION_SHARING;
}

// Both conditions must hold: a secondary video stream with another media type does not count, nor
// does application sharing of another kind. The keep-alive timer uses this test to leave such
// streams out.
bool IceManager::IceEventHandler::IsRdpPresentationStream() const {
    return GetStream() && GetStream()->GetKind() == zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO &&
           GetStream()->GetMediaType() == MEDIA_TYPE_APPLICATION_SHARING;
}

// Works in three steps: incomplete candidate types are removed, the relay's bandwidth answer, if
// there is one, restricts both sides, and what is left goes to the manager. The candidates vector
// is edited in place, so the caller sees the reduced list. Without a response no policy is
// attached and no filter is set here.
void IceManager::IceEventHandler::OnCandidateQuerySucceeded(
    std::vector<IceCandidate>& candidates,
    std::shared_ptr<zor::fwt::MSBandwidthConfigurationResponse> response) {
    std::shared_ptr<IceManager> manager = m_manager.lock();
    if (!manager) {
        return;
    }
    const std::shared_ptr<Stream>& stream = GetStream();
    zor::log::Category& log = manager->GetCategory();
    // With RTP and RTCP multiplexed one component is enough, so completeness matters just for
    // streams that use two. Host candidates are not checked here.
    if (!stream->IsRtcpMuxInUse()) {
        KeepOnlyComplete(candidates, zor::fwt::ICE_RELAY_CANDIDATE);
        KeepOnlyComplete(candidates, zor::fwt::ICE_SRFLX_CANDIDATE);
    }
    if (response) {
        m_bandwidthResponse = response;
        {
            zor::log::Context context(
                zor::base::stringprintf("IceCandidateQuerySucceeded - %s", TypeName(*stream)));
            if (log.IsEnabledFor(Priority::Trace)) {
                log.Trace("Local site policy:   %s", PolicyLine(response->localSite).c_str());
                log.Trace("Local relay policy:  %s", PolicyLine(response->localRelaySite).c_str());
                log.Trace("Remote site policy:  %s", PolicyLine(response->remoteSite).c_str());
                log.Trace("Remote relay policy: %s", PolicyLine(response->remoteRelaySite).c_str());
            }
        }
        // Each side needs at least one usable route, by site or by relay. If remoteSite is refused
        // but remoteRelaySite is valid, the remote side passes; if both local policies are
        // refused, the query is reported as failed even when the remote side is fully admitted.
        // This comes before the filters, so a refused stream leaves them unchanged.
        if ((!IsValid(response->remoteSite) && !IsValid(response->remoteRelaySite)) ||
            (!IsValid(response->localSite) && !IsValid(response->localRelaySite))) {
            OnCandidateQueryFailed(zor::fwt::ICE_LOCAL_CANDIDATE_DISABLED);
            return;
        }
        // The peer's candidates.
        for (auto& entry : stream->GetIceStream()->remoteCredentials) {
            auto relayPolicy = MakePolicy(response->remoteRelaySite, true);
            auto sitePolicy = MakePolicy(response->remoteSite, false);
            for (const auto& candidate : entry.second.candidates) {
                if (!candidate || candidate->component != zor::fwt::ICE_RTP) {
                    continue;
                }
                const bool relay = candidate->type == zor::fwt::ICE_RELAY_CANDIDATE;
                candidate->bandwidthPolicy = relay ? relayPolicy : sitePolicy;
                if (!IsValid(relay ? response->remoteRelaySite : response->remoteSite)) {
                    m_filteredRemoteFoundations.push_back(candidate->foundation);
                }
            }
        }
        if (!IsValid(response->remoteRelaySite)) {
            log.Trace(
                "Bandwidth management has prevented us from using the peer's relays for the %s "
                "stream -- deleting all of their relay candidates",
                TypeName(*stream));
            // OnProbeFailed reads this flag to report ICE_BWM_CANDIDATES_DISABLED instead of the
            // plain probe error, so each refused policy sets it, on either side.
            m_bandwidthRestricted = true;
        }
        if (!IsValid(response->remoteSite)) {
            log.Trace(
                "Bandwidth management has prevented us from using the peer's 'site' candidates "
                "for the %s stream -- deleting all of their non-relay candidates",
                TypeName(*stream));
            m_bandwidthRestricted = true;
        }
        SetFilteredRemoteCandidates(m_filteredRemoteFoundations);
        // Ours.
        if (!IsValid(response->localRelaySite)) {
            log.Trace(
                "Bandwidth management has prevented us from using our relays for the %s stream "
                "-- deleting all of our relay candidates",
                TypeName(*stream));
            // Unlike the peer's candidates, our own relay ones are really removed, so they do not
            // reach the manager and are not stored in the stream.
            candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                            [](const IceCandidate& c) {
                                                return c.type == zor::fwt::ICE_RELAY_CANDIDATE;
                                            }),
                             candidates.end());
            m_bandwidthRestricted = true;
        }
        std::vector<zor::net::inet_address> filtered;
        // Refused non-relay candidates stay in the list and only their base addresses go to the
        // filter. When the local site is admitted the vector stays empty, and setting it below
        // replaces whatever an earlier response had put there.
        if (!IsValid(response->localSite)) {
            log.Trace(
                "Bandwidth management has prevented us from using our non-relay candidates %s "
                "stream -- adding those to a filter",
                TypeName(*stream));
            for (const IceCandidate& c : candidates) {
                if (c.type != zor::fwt::ICE_RELAY_CANDIDATE) {
                    filtered.push_back(c.baseAddress);
                }
            }
            m_bandwidthRestricted = true;
        }
        // The member takes a copy before the vector is moved into the setter; swapping these two
        // lines would leave the member with a moved-from vector.
        m_filteredLocalAddresses = filtered;
        SetFilteredLocalAddresses(std::move(filtered));
        auto relayPolicy = MakePolicy(response->localRelaySite, true);
        auto sitePolicy = MakePolicy(response->localSite, false);
        // This runs after the relay erase, so a policy is attached to surviving candidates. A
        // host, reflexive or other non-relay RTP candidate gets the site limits.
        for (IceCandidate& c : candidates) {
            if (c.component == zor::fwt::ICE_RTP) {
                c.bandwidthPolicy =
                    c.type == zor::fwt::ICE_RELAY_CANDIDATE ? relayPolicy : sitePolicy;
            }
        }
    }
    // Success is passed even if the filtering emptied the list; OnCandidateQueryFinished treats an
    // empty list as a failure itself.
    manager->OnCandidateQueryFinished(stream, candidates, zor::fwt::ICE_SUCCEEDED);
}

// An empty candidate list goes along with the error, so both outcomes of a query end in the same
// manager method. OnCandidateQuerySucceeded also comes here when policy rules out a whole side.
void IceManager::IceEventHandler::OnCandidateQueryFailed(zor::fwt::ICEError error) {
    std::shared_ptr<IceManager> manager = m_manager.lock();
    if (!manager) {
        return;
    }
    manager->OnCandidateQueryFinished(GetStream(), {}, error);
}

// Turns the result of one stream's query into stored state. On success the candidates, fresh
// credentials and priorities are all in place before the state becomes queried, because probing
// starts from that state and needs them.
void IceManager::OnCandidateQueryFinished(const std::shared_ptr<Stream>& stream,
                                          const std::vector<IceCandidate>& candidates,
                                          zor::fwt::ICEError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (error != zor::fwt::ICE_SUCCEEDED || candidates.empty()) {
        m_log.Info("Unable to receive candidates for the %s stream.  Error: %s",
                   OwnName(*stream).c_str(), zor::fwt::iceError2str(error));
        TerminateIce(stream);
        bandwidth_allocation_failed(stream);
        return;
    }
    IceStream& ice = *stream->GetIceStream();
    const auto& channels = stream->GetTransportChannels();
    const bool fecc = stream->GetKind() == zor::medialib::MEDIA_STREAM_FECC;
    for (const IceCandidate& candidate : candidates) {
        // A far-end camera control stream may lack a transport for one or both components.
        // Candidates of a component without a socket are skipped, since nothing could send or
        // receive on them; other kinds of stream are not tested.
        if (fecc && candidate.component == zor::fwt::ICE_RTCP &&
            !(channels && channels->rtcp_io())) {
            continue;
        }
        if (fecc && candidate.component == zor::fwt::ICE_RTP && !(channels && channels->rtp_io())) {
            continue;
        }
        ice.localCandidates.push_back(std::make_shared<IceCandidate>(candidate));
    }
    const zor::fwt::UsernamePassword credentials = GenerateCredentials();
    ice.localUserFragment = credentials.username;
    ice.localPassword = credentials.password;
    // Priorities are computed over the whole stored list, since the rank of an address depends on
    // the candidates before it.
    ComputePriorities(ice.localCandidates);
    SetState(*stream, zor::fwt::KDIS_Queried);
    OnIceStateChanged(zor::fwt::KDIS_Queried);
    printLocalCandidates(stream);
    // The finished signal belongs to the call as a whole. With three enabled streams, the first
    // two successes return here because another is still querying, and the third one finds none
    // and raises the signal. Disabled streams do not hold it back.
    for (const auto& handler : m_handlers) {
        const std::shared_ptr<Stream>& other = handler->GetStream();
        if (other && !other->IsDisabled() && StateOf(*other) == zor::fwt::KDIS_Querying) {
            return;
        }
    }
    m_log.Debug("ICE Candidate queries have finished");
    candidate_queries_finished();
}

// Builds each priority from bit fields: transport and candidate type from bit 24 up, address
// family and address rank in the middle, component in the low byte. For a UDP host candidate on
// the first IPv4 address with a UDP carrier and component 1 this gives 0x1E000000 | 0x00800000 |
// 0x001FFF00 | 0xFF = 0x1E9FFFFF.
void IceManager::ComputePriorities(IceStream::CandidateList& candidates) {
    std::vector<zor::net::inet_address> addresses;
    for (const auto& candidate : candidates) {
        zor::net::inet_address address = candidate->address;
        // With the port cleared, two candidates on the same address but different ports, such as
        // RTP and RTCP, share one rank.
        address.port(0);
        auto found = std::find(addresses.begin(), addresses.end(), address);
        // The index is taken before the push, so a new address gets the old size of the list,
        // which is the position it is about to occupy.
        const auto index = static_cast<std::uint32_t>(found - addresses.begin());
        if (found == addresses.end()) {
            addresses.push_back(address);
        }
        std::uint32_t type = 0;
        // The transport outweighs the rest: a TCP candidate reaches at most 0x01 + 0x08 + 0x06 =
        // 0x0F in the top byte, while one in the default branch starts at 0x10. Within one
        // transport and carrier the order is host, peer-reflexive, server-reflexive, relay.
        switch (candidate->transportType) {
            case zor::net::ITT_TCP_PASSIVE:
                break;
            case zor::net::ITT_TCP_ACTIVE:
                type = 0x01000000;
                break;
            default:
                type = 0x10000000;
                break;
        }
        if (candidate->carrierTransport == zor::net::ITT_UDP) {
            type += 0x08000000;
        }
        switch (candidate->type) {
            case zor::fwt::ICE_SRFLX_CANDIDATE:
                type += 0x02000000;
                break;
            case zor::fwt::ICE_PRFLX_CANDIDATE:
                type += 0x04000000;
                break;
            case zor::fwt::ICE_RELAY_CANDIDATE:
                break;
            default:
                type += 0x06000000;
                break;
        }
        const std::uint32_t family = candidate->address.is_v4()   ? 0x00800000u
                                     : candidate->address.is_v6() ? 0x00600000u
                                                                  : 0u;
        // Inverting the index makes earlier addresses rank higher: index 0 gives 0x1FFF and index
        // 1 gives 0x1FFE. The mask keeps 13 bits, so the rank on its own stays below the family
        // bits once shifted by 8.
        std::uint32_t local = ~index & 0x1FFFu;
        if (candidate->transportType == zor::net::ITT_TCP_PASSIVE) {
            local |= 0x8000u;
        } else if (candidate->transportType == zor::net::ITT_TCP_ACTIVE) {
            local |= 0xC000u;
        }
        // A lower component number yields a higher value, so component 1 gives 255 and component 2
        // gives 254, and RTP wins over RTCP when all else is equal.
        const std::uint32_t component = 256u - static_cast<std::uint32_t>(candidate->component);
        candidate->priority = type | family | (local << 8) | component;
    }
}

// --- Probe results ---

void IceManager::IceEventHandler::ReportFirstValidPairs() {
    // The flag makes the report a one-time event for this handler, although both probe directions
    // call the method after their work. It is set just when a full set of valid pairs exists, so
    // earlier calls leave it open for a later try.
    if (m_validPairsReported) {
        return;
    }
    std::shared_ptr<IceCandidatePair> best = m_checkList->hasValidPairsForAllComponents();
    if (!best) {
        return;
    }
    m_validPairsReported = true;
    PairList pairs;
    // Valid pairs may come from several routes. Matching both foundations with the best pair keeps
    // the components that belong to one route together, so RTP and RTCP are not reported from
    // different paths.
    for (const auto& pair : m_checkList->getValidPairs()) {
        if (pair->local.foundation == best->local.foundation &&
            pair->remote.foundation == best->remote.foundation) {
            pairs.push_back(pair);
        }
    }
    OnProvisionalProbes(pairs);
}

// Handles a check that arrived from the peer. The check list is tried first; a pair it does not
// know may become a peer-reflexive one. UpdateWithRemoteCandidates also calls this, with a pair
// built from signalling instead of a received check.
void IceManager::IceEventHandler::OnProbed(const IceCandidatePair& received) {
    std::shared_ptr<IceManager> manager = m_manager.lock();
    if (!manager) {
        return;
    }
    // Holds the handler alive to the end of the method, since the calls below can reach the
    // manager, which may drop its own reference.
    auto self = shared_from_this();
    const std::shared_ptr<Stream>& stream = GetStream();
    IceCandidatePair probe = received;
    const bool tcp = probe.local.transportType == zor::net::ITT_TCP_PASSIVE ||
                     probe.local.transportType == zor::net::ITT_TCP_ACTIVE;
    // For TCP the transport of both ends is taken from the signalled candidate: the remote end
    // gets its transport and the local end the opposite one. A probe that names a user and
    // foundation must match a signalled candidate or it is dropped; one lacking either skips the
    // lookup.
    if (tcp && !probe.remote.foundation.empty() && !probe.remoteCredentials.username.empty()) {
        std::shared_ptr<IceCandidate> remote =
            find_remote_candidate(probe.remoteCredentials.username, probe.remote.foundation);
        if (!remote) {
            manager->GetCategory().Warn(
                "rejecting pair (%s<--%s) due to unknown username/foundation",
                probe.local.baseAddress.to_string().c_str(),
                probe.remote.address.to_string().c_str());
            return;
        }
        probe.remote.transportType = remote->transportType;
        probe.local.transportType = zor::net::InetOppositeTransport(remote->transportType);
    }
    {
        zor::log::Context context(zor::base::stringprintf(
            "rmt - %s/%s", TypeName(*stream), zor::fwt::to_string(probe.local.component)));
        if (!m_checkList->candidatePairProbed(probe)) {
            OnNewRemotePeerReflexiveCandidate(probe);
        }
    }
    if (m_checkList->getListState() != zor::fwt::IceCheckList::ICE_LIST_COMPLETED) {
        ReportFirstValidPairs();
    }
    CompletionStep(*manager);
}

// The lookup goes by user name first and by foundation second. Once the user is found the search
// ends, so a foundation known from another user is not accepted in its place.
std::shared_ptr<IceCandidate> IceManager::IceEventHandler::find_remote_candidate(
    const std::string& userName, const std::string& foundation) const {
    for (const auto& entry : GetStream()->GetIceStream()->remoteCredentials) {
        if (entry.first.first != userName) {
            continue;
        }
        for (const auto& candidate : entry.second.candidates) {
            if (candidate && candidate->foundation == foundation) {
                return candidate;
            }
        }
        return nullptr;
    }
    return nullptr;
}

// Adds a pair for a remote address that signalling did not mention. The local end must match a
// stored candidate by component, transport and address, and the stored candidate is used for the
// pair, so it brings its own priority and base address.
void IceManager::IceEventHandler::OnNewRemotePeerReflexiveCandidate(const IceCandidatePair& probe) {
    std::shared_ptr<IceManager> manager = m_manager.lock();
    if (!manager) {
        return;
    }
    zor::log::Category& log = manager->GetCategory();
    const std::shared_ptr<Stream>& stream = GetStream();
    const IceStream& ice = *stream->GetIceStream();
    if (ice.localCandidates.empty()) {
        log.Info(
            "Received an incoming peer reflex candidate, but we don't have any local candidates");
        return;
    }
    std::shared_ptr<IceCandidate> local;
    for (const auto& candidate : ice.localCandidates) {
        if (candidate->component == probe.local.component &&
            candidate->transportType == probe.local.transportType &&
            candidate->address == probe.local.address) {
            local = candidate;
            break;
        }
    }
    if (!local) {
        log.Info("Incoming peer reflex probe %s -- unknown local address",
                 probe.toString().c_str());
        return;
    }
    // Only a signalled remote user may add a pair: the check's user name must
    // be one the peer gave us, and its password comes from that signalling.
    const IceStream::RemoteCredentials* user = nullptr;
    for (const auto& entry : ice.remoteCredentials) {
        if (entry.second.userFragment == probe.remoteCredentials.username) {
            user = &entry.second;
            break;
        }
    }
    if (user == nullptr) {
        log.Info("Incoming peer reflex probe %s -- unknown remote user", probe.toString().c_str());
        return;
    }
    IceCandidatePair pair(*local, probe.remote, CredentialsOf(*user), IsControlling());
    // The pair starts as waiting rather than frozen, and its remote type is overwritten because
    // the probe's own type says nothing about how the address was learned.
    pair.state = zor::fwt::ICE_PAIR_WAITING;
    pair.remote.type = zor::fwt::ICE_PRFLX_CANDIDATE;
    if (log.IsEnabledFor(Priority::Debug)) {
        log.Debug("Adding %s remote prflx pair %s\n... based on probe %s", TypeName(*stream),
                  pair.toString().c_str(), probe.toString().c_str());
    }
    m_checkList->addIceCandidatePair(std::make_shared<IceCandidatePair>(pair));
}

// Returns a candidate for the address the peer saw us come from, or null when the response should
// be ignored. The caller must test for null, and it is the caller that adds the result to
// m_localPeerReflexiveCandidates.
std::shared_ptr<IceCandidate> IceManager::IceEventHandler::CreateLocalPeerReflexiveCandidate(
    const IceCandidate& local, const IceInetAddress& mapped) {
    for (const auto& candidate : m_localPeerReflexiveCandidates) {
        if (candidate->transportType == local.transportType &&
            candidate->baseAddress == local.baseAddress && candidate->address == local.address) {
            return candidate;
        }
    }
    // A mapped address that is one of the peer's host candidates: the
    // response was misrouted.
    for (const auto& entry : GetStream()->GetIceStream()->remoteCredentials) {
        for (const auto& candidate : entry.second.candidates) {
            if (candidate && candidate->type == zor::fwt::ICE_HOST_CANDIDATE &&
                zor::net::InetTransportMatch(local.transportType, candidate->transportType) &&
                candidate->address == mapped) {
                return nullptr;
            }
        }
    }
    // The copy keeps the component, transport and base address of the local candidate; the mapped
    // address becomes its public one and the base is recorded as the related address.
    auto made = std::make_shared<IceCandidate>(local);
    made->type = zor::fwt::ICE_PRFLX_CANDIDATE;
    made->address = mapped;
    made->relatedAddress = local.baseAddress;
    if (std::shared_ptr<IceManager> manager = m_manager.lock()) {
        manager->Foundation(IceManager::FoundationKey(
            zor::fwt::ICE_PRFLX_CANDIDATE, local.transportType, local.baseAddress.ip_address()));
    }
    return made;
}

// Handles the answer to a check we sent. The mapped address decides the path: a relay twin that
// owns that address, a new peer-reflexive pair in place of the probed one, or plain success. The
// pair is taken by value, so it stays usable after being erased from the list.
void IceManager::IceEventHandler::OnProbeSucceded(std::shared_ptr<IceCandidatePair> pair,
                                                  const IceInetAddress& mapped) {
    std::shared_ptr<IceManager> manager = m_manager.lock();
    if (!manager || !pair) {
        return;
    }
    auto self = shared_from_this();
    zor::log::Category& log = manager->GetCategory();
    const std::shared_ptr<Stream>& stream = GetStream();
    {
        zor::log::Context context(zor::base::stringprintf(
            "lcl - %s/%s", TypeName(*stream), zor::fwt::to_string(pair->local.component)));
        // Between two relays the mapped address can be that of another relay candidate of ours. If
        // the list already has a pair with that local address and the same remote end, it is
        // credited too, and no peer-reflexive candidate is made. The search can also find the
        // probed pair itself.
        std::shared_ptr<IceCandidatePair> twin;
        if (pair->local.type == zor::fwt::ICE_RELAY_CANDIDATE &&
            pair->remote.type == zor::fwt::ICE_RELAY_CANDIDATE) {
            for (const auto& other : m_checkList->getCandidatePairs()) {
                if (other->local.address == mapped &&
                    other->local.component == pair->local.component &&
                    other->local.transportType == pair->local.transportType &&
                    other->local.type == zor::fwt::ICE_RELAY_CANDIDATE &&
                    other->remote == pair->remote) {
                    twin = other;
                    break;
                }
            }
        }
        std::shared_ptr<IceCandidatePair> replacement;
        // An unspecified mapped address carries no information, and one equal to our own address
        // means nothing translated it; both fall through to the ordinary cases.
        if (!twin && mapped.is_address_specified() && mapped != pair->local.address) {
            // Without this test a late answer would bring a failed pair back under a new address.
            if (pair->state == zor::fwt::ICE_PAIR_FAILED) {
                log.Trace(
                    "Got probe response for %s with mapped addr %s, but for already failed pair.",
                    pair->toString().c_str(), mapped.to_string().c_str());
                return;
            }
            std::shared_ptr<IceCandidate> local =
                CreateLocalPeerReflexiveCandidate(pair->local, mapped);
            if (!local) {
                log.Trace("Dropping likely response on misrouted probe %s with mapped addr %s",
                          pair->toString().c_str(), mapped.to_string().c_str());
                return;
            }
            replacement = std::make_shared<IceCandidatePair>(
                *local, pair->remote, pair->remoteCredentials, IsControlling());
            // A repeated answer would build the same replacement again, so it is dropped before
            // anything is stored.
            if (m_checkList->isCandidatePairInCheckList(*replacement)) {
                log.Trace("Dropping likely duplicate response on %s with mapped addr %s",
                          pair->toString().c_str(), mapped.to_string().c_str());
                return;
            }
            replacement->state = zor::fwt::ICE_PAIR_WAITING;
            // On the controlled side the peer may already have begun to nominate the old pair. The
            // old pair is erased below, so that mark is carried over or it would be lost.
            if (!IsControlling() && pair->state == zor::fwt::ICE_PAIR_NOMINATING) {
                replacement->state = zor::fwt::ICE_PAIR_NOMINATING;
            }
            m_localPeerReflexiveCandidates.push_back(local);
            if (log.IsEnabledFor(Priority::Debug)) {
                log.Debug("Replacing %s pair %s\n ...with local peer reflex %s", TypeName(*stream),
                          pair->toString().c_str(), replacement->toString().c_str());
            }
            m_checkList->addIceCandidatePair(replacement);
            m_checkList->eraseIceCandidatePair(pair);
        } else if (pair->state == zor::fwt::ICE_PAIR_FAILED) {
            log.Trace("Received successful probe response for %s, but it is no longer tracked",
                      pair->toString().c_str());
        } else {
            log.Debug("Processing successful probe %s", pair->toString().c_str());
            m_checkList->candidatePairSucceeded(pair);
            // The twin may be the probed pair, which must not be counted twice. A frozen twin
            // first takes the state the probed pair has after its own success, then is processed
            // as successful itself.
            if (twin && twin != pair) {
                if (twin->state == zor::fwt::ICE_PAIR_FROZEN) {
                    twin->state = pair->state;
                }
                log.Debug("Processing successful probe %s", twin->toString().c_str());
                m_checkList->candidatePairSucceeded(twin);
            }
        }
    }
    // This looks at the pair that was probed, not at a replacement, which starts as waiting or
    // nominating and has not been validated.
    if (manager->GetPhase() == ICE_PHASE_FINAL && pair->state == zor::fwt::ICE_PAIR_VALIDATED) {
        manager->OnIceProbeValidated(pair, self);
    }
    if (m_checkList->hasValidPairsForAllComponents()) {
        manager->OnValidProbes(std::static_pointer_cast<IceEventHandler>(self));
    }
    CompletionStep(*manager);
    ReportFirstValidPairs();
}

// A failed pair matters to the manager just when it leaves the list dead; otherwise the list
// records it and the completion step runs as usual.
void IceManager::IceEventHandler::OnProbeFailed(std::shared_ptr<IceCandidatePair> pair,
                                                zor::fwt::ICEError error) {
    std::shared_ptr<IceManager> manager = m_manager.lock();
    if (!manager || !pair) {
        return;
    }
    auto self = shared_from_this();
    zor::log::Category& log = manager->GetCategory();
    const std::shared_ptr<Stream> stream = GetStream();
    bool dead = false;
    {
        zor::log::Context context(zor::base::stringprintf(
            "lcl - %s/%s", TypeName(*stream), zor::fwt::to_string(pair->local.component)));
        // Once the list has completed, leftover checks may still time out. Returning here keeps
        // them from changing a result that is already settled.
        if (m_checkList->getListState() == zor::fwt::IceCheckList::ICE_LIST_COMPLETED) {
            log.Trace(
                "Probe for pair %s failed with error %s, but the checklist has completed, so "
                "we don't care",
                pair->toString().c_str(), zor::fwt::iceError2str(error));
            return;
        }
        log.Trace("Probe for pair %s failed with error %s", pair->toString().c_str(),
                  zor::fwt::iceError2str(error));
        m_checkList->candidatePairFailed(pair, error);
        dead = m_checkList->getListState() == zor::fwt::IceCheckList::ICE_LIST_FAILED ||
               !m_checkList->isAlive();
    }
    // If bandwidth policy had removed routes, that is reported as the cause in place of the last
    // probe's error. The completion step is skipped because the stream has failed.
    if (dead) {
        manager->OnIceProbeFailure(
            stream, m_bandwidthRestricted ? zor::fwt::ICE_BWM_CANDIDATES_DISABLED : error);
        return;
    }
    CompletionStep(*manager);
}

}  // namespace endpoint
