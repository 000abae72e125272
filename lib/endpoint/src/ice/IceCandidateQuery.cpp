// The local side of ICE: candidate queries per stream with restart detection
// and the Microsoft bandwidth configuration, credentials, foundations and
// the trace of local candidates.

#include <algorithm>

#include "FilterGraphs/MediaChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/RtpGraphChannelView.h"
#include "IceManagerSupport.h"
#include "endpoint/IceManager.h"
#include "zor/base/Dispatcher.h"
#include "zor/base/Random.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/fwt/IceRtpGraph.h"
#include "zor/fwt/MSBandwidthConfiguration.h"
#include "zor/log/Category.h"

namespace endpoint {

using namespace endpoint::ice;
using zor::fwt::KDIceState;

namespace {

constexpr int MEDIA_TYPE_APPLICATION_SHARING = 6;
// Each character carries six random bits, so 7 of them give 42 bits and 23 give 138, above the ICE
// minimums of 24 bits for the fragment and 128 for the password.
constexpr std::size_t USER_FRAGMENT_LENGTH = 7;
constexpr std::size_t PASSWORD_LENGTH = 23;
// Exactly 64 characters, so the six-bit mask in RandomText covers indexes 0 to 63 and cannot reach
// the terminating null at 64. Changing the length of this set would break that mask.
constexpr char ICE_CHARACTERS[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";

// ReservationOf hands out pointers to these three objects, so they must live at namespace scope
// and not inside the function.
const zor::fwt::MsBWMReservationAmount AUDIO_RESERVATION{40, 200, 40, 200};
const zor::fwt::MsBWMReservationAmount RDP_RESERVATION{70, 12000, 70, 12000};
const zor::fwt::MsBWMReservationAmount VIDEO_RESERVATION{40, 12000, 40, 12000};

// Null for the kinds that ask no reservation.
const zor::fwt::MsBWMReservationAmount* ReservationOf(const Stream& stream) {
    switch (stream.GetKind()) {
        case zor::medialib::MEDIA_STREAM_AUDIO:
            return &AUDIO_RESERVATION;
        case zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO:
            // Secondary video serves both screen sharing and ordinary video, so the kind alone
            // does not settle the amount and the media type decides.
            return stream.GetMediaType() == MEDIA_TYPE_APPLICATION_SHARING ? &RDP_RESERVATION
                                                                           : &VIDEO_RESERVATION;
        case zor::medialib::MEDIA_STREAM_VIDEO:
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO:
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO:
            return &VIDEO_RESERVATION;
        default:
            return nullptr;
    }
}

// Fills the string with strong random bytes in place, then maps each byte to a permitted ICE
// character, so the result has exactly the requested length.
std::string RandomText(std::size_t length) {
    std::string bytes(length, '\0');
    zor::base::Random::strong(bytes.data(), static_cast<std::uint32_t>(length));
    for (char& c : bytes) {
        // 256 is a multiple of 64, so each character comes from four byte values and none is
        // favoured. Byte 0xC5, for example, masks to 5 and becomes 'f'.
        c = ICE_CHARACTERS[static_cast<unsigned char>(c) & 0x3F];
    }
    return bytes;
}

// Builds the reservation request for one stream, or returns null for a kind without a reservation.
// The stream must have at least one remote credentials entry, because the first one is
// dereferenced without a test; query_candidates calls HasQualifyingRemoteUser before coming here.
std::shared_ptr<zor::fwt::MSBandwidthConfiguration> MakeBandwidthConfiguration(
    const Stream& stream, const std::string& callId) {
    const zor::fwt::MsBWMReservationAmount* amount = ReservationOf(stream);
    if (amount == nullptr) {
        return nullptr;
    }
    auto configuration = std::make_shared<zor::fwt::MSBandwidthConfiguration>();
    const IceStream& ice = *stream.GetIceStream();
    // Only the first remote user is read, and only its RTP candidates. A later host or relay
    // candidate overwrites an earlier one, so the last of each type stands.
    for (const auto& candidate : ice.remoteCredentials.begin()->second.candidates) {
        if (!candidate || candidate->component != zor::fwt::ICE_RTP) {
            continue;
        }
        if (candidate->type == zor::fwt::ICE_HOST_CANDIDATE) {
            configuration->remoteSite = candidate->address;
        } else if (candidate->type == zor::fwt::ICE_RELAY_CANDIDATE) {
            configuration->remoteRelaySite = candidate->address;
        }
    }
    // Without a remote host candidate the site falls back to the RTP address already known for the
    // stream.
    if (!configuration->remoteSite.is_specified()) {
        configuration->remoteSite = zor::fwt::IceInetAddress(stream.GetRemoteRtpAddress(), false);
    }
    configuration->localSite.port(configuration->localSite.is_v4() ? stream.localRTPv4Port()
                                                                   : stream.localRTPv6Port());
    configuration->sipCallId = callId;
    configuration->amount = *amount;
    return configuration;
}

}  // namespace

zor::fwt::UsernamePassword IceManager::GenerateCredentials() {
    return zor::fwt::UsernamePassword{RandomText(USER_FRAGMENT_LENGTH),
                                      RandomText(PASSWORD_LENGTH)};
}

// Collects the user fragments of the qualifying remote users. Entries are keyed by fragment and
// password together, so two that differ only in password collapse into one name here.
std::unordered_set<std::string> IceManager::populateRemoteUsers(
    const IceStream::RemoteCredentialsMap& users) {
    std::unordered_set<std::string> names;
    names.max_load_factor(1.0f);
    for (const auto& entry : users) {
        if (Qualifies(entry.second)) {
            names.insert(entry.second.userFragment);
        }
    }
    return names;
}

// Adapts a channel holder to the lookup form used by the other overload. The lambda holds a shared
// reference to the holder, and a null holder or a missing channel yields null, which makes the
// query skip that stream.
void IceManager::query_candidates(const std::shared_ptr<FilterGraphs::MediaChannelHolder>& channels,
                                  const std::shared_ptr<Session>& session) {
    query_candidates(
        [channels](zor::medialib::MediaStreamType kind,
                   int index) -> std::shared_ptr<zor::fwt::IceMediaChannel> {
            std::shared_ptr<FilterGraphs::MediaChannel> channel =
                channels ? channels->GetMediaChannel(kind, index) : nullptr;
            if (!channel) {
                return nullptr;
            }
            return FilterGraphs::RtpGraphChannelView::Of(channel);
        },
        session);
}

// Works in three passes: create a handler for each enabled, idle stream that can gather, start the
// collected handlers together, then report completion at once if no stream is left querying. A
// stream that fails a test is skipped without failing the others.
void IceManager::query_candidates(const MediaChannelLookup& channels,
                                  const std::shared_ptr<Session>& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("Querying ICE candidates");
    OnIceStateChanged(zor::fwt::KDIS_Querying);
    zor::fwt::MediaRelayInfoListPtr relays;
    if (m_firewall) {
        relays =
            m_microsoftMode ? m_firewall->GetMSEdgeMediaRelays() : m_firewall->GetMediaRelays();
    }
    std::shared_ptr<IceManager> self = shared_from_this();
    // Handlers are collected first and started after the loop, since the start may have to wait
    // for the relay list.
    std::vector<IceEventHandlerPtr> started;

    for (const auto& stream : session->GetStreams()) {
        if (!stream || stream->IsDisabled()) {
            continue;
        }
        IceStream& ice = *stream->GetIceStream();
        IceEventHandlerPtr handler = FindEventHandlerByStream(stream);
        // A restart returns the stream to Idle so that it passes the state test below like a new
        // one. The old pairs must go as well: OnCompletedCheckList returns early while
        // candidatePairs is not empty, so leftovers would keep the new run from being reported.
        if (handler && need_to_restart_ICE(*handler)) {
            m_log.Debug("restart ICE for %s stream", OwnName(*stream).c_str());
            // This role belongs to the whole manager, not to the stream. While it is false,
            // neither OnValidProbes nor on_best_probes_valid nominates anything.
            m_controlling = false;
            handler->terminateProbing(std::string());
            if (zor::fwt::IceRtpGraph* graph = handler->GetRtpGraph()) {
                graph->ResetRemoteAddress();
            }
            SetState(*stream, zor::fwt::KDIS_Idle);
            ice.candidatePairs.clear();
            ice.selectedPairs.clear();
            ice.ClearLocal();
            stream->reset_remote_addresses();
        }
        const KDIceState state = StateOf(*stream);
        if (state != zor::fwt::KDIS_Idle) {
            m_log.Debug("Will not query candidates for %s stream.  In the %s state, not %s",
                        TypeName(*stream), zor::fwt::ToString(state), "IDLE");
            continue;
        }
        // An idle stream that already holds local credentials is not queried a second time.
        if (HasLocalCredentials(ice)) {
            continue;
        }
        const auto& transport = stream->GetTransportChannels();
        if (!transport || !transport->rtp_io()) {
            continue;
        }
        std::shared_ptr<zor::fwt::IceMediaChannel> channel =
            channels ? channels(stream->GetKind(), stream->GetIndex()) : nullptr;
        if (!channel) {
            m_log.Debug("No media channel is available for the %s stream", TypeName(*stream));
            continue;
        }
        // The previous handler, including one just restarted, leaves the list before its successor
        // enters, so that a lookup by stream does not find the old one.
        if (handler) {
            EraseHandler(handler);
        }
        handler = std::make_shared<IceEventHandler>(self, channel, stream);
        m_handlers.push_back(handler);
        // The order of these tests matters, as the remote user must be confirmed before the
        // configuration reads the first credentials entry. The result may still be null for a kind
        // without a reservation.
        if (m_microsoftMode && m_firewall && m_firewall->IsBandwidthManagementEnabled() &&
            HasQualifyingRemoteUser(ice)) {
            handler->SetBandwidthConfiguration(MakeBandwidthConfiguration(*stream, m_callId));
        }
        // StartCandidateQueries passes over any stream not in this state, so it has to be set
        // before the handlers are started.
        SetState(*stream, zor::fwt::KDIS_Querying);
        started.push_back(handler);
    }
    // The configured relays are built on the firewall's worker (resolving
    // their hosts): a query while a build is queued waits for its list.
    zor::base::Dispatcher* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    // When the wait is accepted, the callback posts the start back to this dispatcher, because
    // StartCandidateQueries checks the manager's sequence. It fetches the relay list again at that
    // point, since the one read above predates the build. Otherwise the handlers start right here
    // with that earlier list.
    if (!started.empty() && !m_microsoftMode && m_firewall && dispatcher != nullptr &&
        m_firewall->WhenMediaRelaysBuilt(
            [dispatcher, start = m_safety.Guard([this, started] {
                 StartCandidateQueries(started, m_firewall->GetMediaRelays());
             })] { dispatcher->Post(start); })) {
        m_log.Debug("Candidate queries wait for the media relays being built");
    } else {
        StartCandidateQueries(started, relays);
    }

    // Looks at all handlers and not just those started now, so a query still running from an
    // earlier call also holds back the completion report.
    for (const auto& handler : m_handlers) {
        const std::shared_ptr<Stream>& stream = handler->GetStream();
        if (stream && !stream->IsDisabled() && StateOf(*stream) == zor::fwt::KDIS_Querying) {
            return;
        }
    }
    for (const auto& stream : session->GetStreams()) {
        if (stream && !stream->IsDisabled()) {
            printLocalCandidates(stream);
        }
    }
    m_log.Debug("ICE Candidate queries have finished (QueryCandidates)");
    // This point is also reached when no stream needed a query, so listeners can receive the
    // finished signal before query_candidates returns.
    OnIceStateChanged(zor::fwt::KDIS_Completed);
    candidate_queries_finished();
}

void IceManager::StartCandidateQueries(const std::vector<IceEventHandlerPtr>& handlers,
                                       const std::shared_ptr<const zor::fwt::MediaRelayInfoList>& relays) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (const auto& handler : handlers) {
        // Replaced, terminated or restarted meanwhile: not this query's.
        const std::shared_ptr<Stream>& stream = handler->GetStream();
        // The state alone is not enough. If handler A waits for relays and a restart puts B in its
        // place, the stream is querying again on behalf of B; only the search in the list shows
        // that A is obsolete.
        if (std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end() ||
            !stream || StateOf(*stream) != zor::fwt::KDIS_Querying) {
            continue;
        }
        handler->CandidateQuery(relays, stream);
    }
}

void IceManager::assign_foundations(const std::shared_ptr<Session>& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (const auto& stream : session->GetStreams()) {
        if (!stream || stream->IsDisabled()) {
            continue;
        }
        IceStream& ice = *stream->GetIceStream();
        // Streams without a complete local fragment and password are left as they are, neither
        // labelled nor sorted.
        if (ice.localUserFragment.empty() || ice.localPassword.empty()) {
            continue;
        }
        for (const auto& candidate : ice.localCandidates) {
            // The component is not part of the key, so RTP and RTCP candidates with the same type,
            // transport and base IP address share a foundation, as ICE expects.
            candidate->foundation = Foundation(FoundationKey(
                candidate->type, candidate->transportType, candidate->baseAddress.ip_address()));
        }
        // Highest priority first: 100, 300, 200 becomes 300, 200, 100. The sort is not stable, so
        // candidates of equal priority may end up in either order.
        std::sort(ice.localCandidates.begin(), ice.localCandidates.end(),
                  [](const auto& a, const auto& b) { return a->priority > b->priority; });
    }
}

void IceManager::printLocalCandidates(const std::shared_ptr<Stream>& stream) {
    // Leaves early so that the address strings are not built when tracing is off.
    if (!m_log.IsEnabledFor(zor::log::Priority::Trace)) {
        return;
    }
    m_log.Trace("Local ICE candidates for %s:", TypeName(*stream));
    for (const auto& candidate : stream->GetIceStream()->localCandidates) {
        m_log.Trace(
            "{%s} (%s) %s %s/%s", candidate->foundation.c_str(),
            zor::fwt::to_string(candidate->component), zor::net::ToString(candidate->transportType),
            candidate->baseAddress.to_string().c_str(), zor::fwt::to_string(candidate->type));
    }
}

}  // namespace endpoint
