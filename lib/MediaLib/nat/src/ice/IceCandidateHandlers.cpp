// The ICE side of one media channel: requests go to the channel's RTP graph,
// outcomes come back to the handlers' dispatcher.

#include "zor/fwt/IceCandidateHandlers.h"

#include <stdexcept>
#include <utility>

#include "zor/endpoint/Stream.h"
#include "zor/fwt/IceRtpGraph.h"

namespace zor::fwt {

namespace {

// Compared with the stream's GetMediaType() in the constructor. Together with the secondary video
// kind it selects MS_STREAM_DATA and the bandwidth below.
constexpr int MEDIA_TYPE_APPLICATION_SHARING = 6;
constexpr std::uint32_t APPLICATION_SHARING_BANDWIDTH = 50000;

// The constructor passes the kind of the RTP graph, or MEDIA_STREAM_UNKNOWN when the channel or
// its graph is missing. The latter reaches the default branch and yields 16.
std::uint32_t BandwidthOfKind(zor::medialib::MediaStreamType kind) {
    switch (kind) {
        case zor::medialib::MEDIA_STREAM_AUDIO:
            return 200;
        case zor::medialib::MEDIA_STREAM_VIDEO:
        case zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO:
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO:
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO:
            return 12000;
        case zor::medialib::MEDIA_STREAM_FECC:
        case zor::medialib::MEDIA_STREAM_TEXT:
            return 5;
        default:
            return 16;
    }
}

// BFCP and unknown kinds are low-rate control traffic like FECC and text.
std::uint32_t MsStreamTypeOfKind(zor::medialib::MediaStreamType kind) {
    switch (kind) {
        case zor::medialib::MEDIA_STREAM_VIDEO:
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO:
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO:
            return MS_STREAM_VIDEO;
        case zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO:
            return MS_STREAM_SUPPLEMENTAL_VIDEO;
        default:
            return MS_STREAM_AUDIO;
    }
}

// Runs inside the constructor's initializer list, so an object made off a dispatcher thread throws
// before it exists and no handlers without a dispatcher can occur.
zor::base::Dispatcher& CurrentDispatcher() {
    zor::base::Dispatcher* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        throw std::logic_error("IceCandidateHandlers made off a dispatcher");
    }
    return *dispatcher;
}

// Reports a finished query on the owner's dispatcher.
void ReportQuery(const std::shared_ptr<IceCandidateQueryHandler>& query) {
    // The owner can be dereferenced without a test because CompleteCandidateQuery, which posts
    // this, drops queries that have none. IsActive() is not consulted here, unlike in the probe
    // and role reports further down.
    IceCandidateHandlers& owner = *query->owner;
    if (query->result != ICE_SUCCEEDED) {
        owner.OnCandidateQueryFailed(query->result);
    } else {
        owner.OnCandidateQuerySucceeded(query->candidates, query->bandwidthResponse);
    }
}

}  // namespace

IceCandidateHandlers::IceCandidateHandlers(std::weak_ptr<IceMediaChannel> channel,
                                           std::shared_ptr<endpoint::Stream> stream,
                                           bool controlling, std::uint64_t tieBreaker)
    : m_channel(std::move(channel)),
      m_dispatcher(CurrentDispatcher()),
      m_stream(std::move(stream)),
      m_controlling(controlling),
      m_tieBreaker(tieBreaker),
      m_sequence(&m_dispatcher) {
    // The bandwidth follows the graph's kind, while the stream type below follows the stream's own
    // kind. The two are read from different objects and either may be absent.
    zor::medialib::MediaStreamType kind = zor::medialib::MEDIA_STREAM_UNKNOWN;
    if (auto media = m_channel.lock()) {
        if (IceRtpGraph* graph = media->GetIceRtpGraph()) {
            kind = graph->GetIceGraphKind();
        }
    }
    m_bandwidth = BandwidthOfKind(kind);
    if (m_stream) {
        m_msStreamType = MsStreamTypeOfKind(m_stream->GetKind());
        // Runs after the general assignments because it overrides both. A secondary video stream
        // of media type 6 first gets MS_STREAM_SUPPLEMENTAL_VIDEO and the graph kind's bandwidth,
        // then ends up with MS_STREAM_DATA and 50000.
        if (m_stream->GetKind() == zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO &&
            m_stream->GetMediaType() == MEDIA_TYPE_APPLICATION_SHARING) {
            m_msStreamType = MS_STREAM_DATA;
            m_bandwidth = APPLICATION_SHARING_BANDWIDTH;
        }
    }
}

IceCandidateHandlers::~IceCandidateHandlers() = default;

// Host candidates are gathered at once on this thread. STUN and TURN candidates are asked of the
// graph only when there is at least one host candidate and a relay list. On that path the graph
// takes over the query, otherwise it is completed here.
void IceCandidateHandlers::CandidateQuery(std::shared_ptr<const MediaRelayInfoList> relays,
                                          const std::shared_ptr<endpoint::Stream>& stream) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // shared_from_this() needs the handlers to be owned by a shared_ptr already, here and in the
    // other requests. The query's owner pointer then keeps them alive while the query is under
    // way.
    auto query = std::make_unique<IceCandidateQueryHandler>(shared_from_this(), relays);
    std::shared_ptr<IceMediaChannel> media = m_channel.lock();
    IceRtpGraph* graph = media ? media->GetIceRtpGraph() : nullptr;
    if (graph != nullptr && stream) {
        stream->QueryIceHostCandidates(*query);
        if (!query->candidates.empty() && relays) {
            graph->ObtainStunTurnCandidates(std::move(query));
            return;
        }
    }
    // Having no relays is not a failure: two host candidates and a null list report success with
    // those two. No host candidates means ICE_NO_CANDIDATES_AVAILABLE, even if relays were given.
    query->result = query->candidates.empty() ? ICE_NO_CANDIDATES_AVAILABLE : ICE_SUCCEEDED;
    CompleteCandidateQuery(std::move(query));
}

void IceCandidateHandlers::CompleteCandidateQuery(std::unique_ptr<IceCandidateQueryHandler> query) {
    if (!query || !query->owner) {
        return;
    }
    // The dispatcher is fetched before the query is moved from, since `query` is null after the
    // next line. The posted lambda shares the query, and through it the owner, until the report
    // has run.
    zor::base::Dispatcher& dispatcher = query->owner->GetDispatcher();
    std::shared_ptr<IceCandidateQueryHandler> shared(std::move(query));
    dispatcher.Post([shared] { ReportQuery(shared); });
}

// The credentials are stored even when there is no graph and the result is false. The lock covers
// the assignment alone, so it is not held while the graph is called and GetConnCheckCredentials
// can be used from there.
bool IceCandidateHandlers::SetConnCheckCredentials(const std::string& userName,
                                                   const std::string& password) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    {
        std::lock_guard lock(m_mutex);
        m_checkCredentials.username = userName;
        m_checkCredentials.password = password;
    }
    std::shared_ptr<IceMediaChannel> media = m_channel.lock();
    IceRtpGraph* graph = media ? media->GetIceRtpGraph() : nullptr;
    if (graph == nullptr) {
        // Also takes back an earlier enabling, so that the flag does not stay set once the graph
        // has gone.
        m_checksEnabled.store(false, std::memory_order_release);
        return false;
    }
    std::shared_ptr<IceCandidateHandlers> self = shared_from_this();
    graph->EnableIceLegacyMode(m_stream && m_stream->IsIceInLegacyMode());
    // Enabled before the filters copy the state, so that their first report
    // is not dropped.
    m_checksEnabled.store(true, std::memory_order_release);
    graph->EnableIceConnChecks(std::move(self));
    return true;
}

// True says that the set was handed to the graph, false that there is no graph to take it.
bool IceCandidateHandlers::updateICERemoteUsers(const std::unordered_set<std::string>& userNames) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::shared_ptr<IceMediaChannel> media = m_channel.lock();
    IceRtpGraph* graph = media ? media->GetIceRtpGraph() : nullptr;
    if (graph == nullptr) {
        return false;
    }
    graph->updateICERemoteUsers(userNames);
    return true;
}

// A missing graph also gives false, so the answer alone does not tell an unknown user from a
// closed channel.
bool IceCandidateHandlers::is_remote_user_exists(const std::string& userName) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::shared_ptr<IceMediaChannel> media = m_channel.lock();
    IceRtpGraph* graph = media ? media->GetIceRtpGraph() : nullptr;
    return graph != nullptr && graph->is_ice_user_exists(userName);
}

void IceCandidateHandlers::ConnectivityProbe(const std::shared_ptr<IceCandidatePair>& pair) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Made before the graph is looked up so that both outcomes have a probe to report on. Without
    // a graph the failure takes the same posted route through Complete as other results, instead
    // of calling OnProbeFailed from here.
    auto probe = std::make_unique<IceConnectivityProbeHandler>(shared_from_this(), pair);
    std::shared_ptr<IceMediaChannel> media = m_channel.lock();
    IceRtpGraph* graph = media ? media->GetIceRtpGraph() : nullptr;
    if (graph != nullptr) {
        graph->start_ice_probe(std::move(probe));
        return;
    }
    probe->result = ICE_NO_MEDIA_CHANNEL;
    IceConnectivityProbeHandler::Complete(std::move(probe));
}

void IceCandidateHandlers::IssueKeepAlive(const IceCandidatePair& pair) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::shared_ptr<IceMediaChannel> media = m_channel.lock();
    // Built before the graph is tested, so an expired channel is passed on as a null pointer. In
    // that case the keep-alive is simply dropped and nobody is told.
    auto keepAlive = std::make_shared<IceKeepAlive>(shared_from_this(), pair, media);
    if (IceRtpGraph* graph = media ? media->GetIceRtpGraph() : nullptr) {
        graph->SubmitIceKeepAlive(std::move(keepAlive));
    }
}

// Without a graph the request has no effect and the caller gets no sign of it. The same holds for
// terminateProbing and terminateTURNAllocations.
void IceCandidateHandlers::SetTransport(const IceCandidatePair& pair) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::shared_ptr<IceMediaChannel> media = m_channel.lock();
    if (IceRtpGraph* graph = media ? media->GetIceRtpGraph() : nullptr) {
        graph->SetTransportAddresses(pair);
    }
}

void IceCandidateHandlers::terminateProbing(const std::string& userName) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::shared_ptr<IceMediaChannel> media = m_channel.lock();
    if (IceRtpGraph* graph = media ? media->GetIceRtpGraph() : nullptr) {
        graph->StopIceProbes(userName);
    }
}

void IceCandidateHandlers::terminateTURNAllocations() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::shared_ptr<IceMediaChannel> media = m_channel.lock();
    if (IceRtpGraph* graph = media ? media->GetIceRtpGraph() : nullptr) {
        graph->TerminateTURNAllocations();
    }
}

// This setter, the two after it and the matching getters rely on m_mutex instead of the sequence
// check, so they may be called from threads other than the dispatcher's.
void IceCandidateHandlers::SetBandwidthConfiguration(
    std::shared_ptr<MSBandwidthConfiguration> configuration) {
    std::lock_guard lock(m_mutex);
    m_bandwidthConfiguration = std::move(configuration);
}

void IceCandidateHandlers::SetFilteredRemoteCandidates(std::vector<std::string> candidateIds) {
    std::lock_guard lock(m_mutex);
    m_filteredRemoteCandidates = std::move(candidateIds);
}

void IceCandidateHandlers::SetFilteredLocalAddresses(
    std::vector<zor::net::inet_address> addresses) {
    std::lock_guard lock(m_mutex);
    m_filteredLocalAddresses = std::move(addresses);
}

void IceCandidateHandlers::SetProvisional(bool provisional) {
    m_provisional.store(provisional, std::memory_order_release);
}

UsernamePassword IceCandidateHandlers::GetConnCheckCredentials() const {
    std::lock_guard lock(m_mutex);
    return m_checkCredentials;
}

// The lock protects the pointer only. The caller shares the configuration object itself with these
// handlers, whereas the list getters below return copies.
std::shared_ptr<MSBandwidthConfiguration> IceCandidateHandlers::GetBandwidthConfiguration() const {
    std::lock_guard lock(m_mutex);
    return m_bandwidthConfiguration;
}

std::vector<std::string> IceCandidateHandlers::GetFilteredRemoteCandidates() const {
    std::lock_guard lock(m_mutex);
    return m_filteredRemoteCandidates;
}

std::vector<zor::net::inet_address> IceCandidateHandlers::GetFilteredLocalAddresses() const {
    std::lock_guard lock(m_mutex);
    return m_filteredLocalAddresses;
}

void IceCandidateHandlers::SwitchRole(bool controlling) {
    // The exchange makes one step of reading the old role and setting the new one, so just the
    // call that really changes it posts a report. From controlling, two calls with false post
    // once: the first gets true back, the second gets false and returns.
    if (m_controlling.exchange(controlling, std::memory_order_acq_rel) == controlling) {
        return;
    }
    std::shared_ptr<IceCandidateHandlers> self = shared_from_this();
    // Activity is tested when the task runs, not when it is posted, so handlers that became
    // inactive in between hear nothing. The new role travels in the lambda, so a later switch
    // cannot alter this report.
    m_dispatcher.Post([self, controlling] {
        if (self->IsActive()) {
            self->OnRoleSwitched(controlling);
        }
    });
}

IceConnectivityProbeHandler::IceConnectivityProbeHandler(
    std::shared_ptr<IceCandidateHandlers> probeOwner, std::shared_ptr<IceCandidatePair> probePair)
    : owner(std::move(probeOwner)),
      pair(std::move(probePair)),
      mappedAddress(zor::net::inet_address::v4_any(0), false) {}

// Takes ownership of the probe. A null probe, or one without an owner, has nobody to report to and
// is discarded.
void IceConnectivityProbeHandler::Complete(std::unique_ptr<IceConnectivityProbeHandler> probe) {
    if (!probe || !probe->owner) {
        return;
    }
    // Fetched first because the move below empties `probe`. The shared probe holds its owner until
    // the task is done, so `handlers` stays valid in the lambda.
    zor::base::Dispatcher& dispatcher = probe->owner->GetDispatcher();
    std::shared_ptr<IceConnectivityProbeHandler> shared(std::move(probe));
    dispatcher.Post([shared] {
        IceCandidateHandlers& handlers = *shared->owner;
        if (!handlers.IsActive()) {
            return;
        }
        if (shared->result == ICE_SUCCEEDED) {
            handlers.OnProbeSucceded(shared->pair, shared->mappedAddress);
        } else {
            handlers.OnProbeFailed(shared->pair, shared->result);
        }
    });
}

void IceOnProbedNotification::Post(std::shared_ptr<IceCandidateHandlers> handlers,
                                   const IceCandidatePair& probe) {
    if (!handlers) {
        return;
    }
    // The reference must be obtained before `handlers` is moved into the notification. The null
    // test above is also what lets operator() dereference m_handlers unchecked.
    zor::base::Dispatcher& dispatcher = handlers->GetDispatcher();
    dispatcher.Post(IceOnProbedNotification(std::move(handlers), probe));
}

void IceOnProbedNotification::operator()() const {
    if (m_handlers->IsActive()) {
        m_handlers->OnProbed(m_probe);
    }
}

}  // namespace zor::fwt
