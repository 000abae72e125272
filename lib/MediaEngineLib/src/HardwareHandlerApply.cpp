// Applying a negotiated session to the call's channels with the least
// disturbance: unchanged sides keep running, changed sides restart, gone
// sides stop and new sides start; transport goes to the graphs in between.

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "HardwareHandlerInternal.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "MediaEngineLib/TxChannelsHandler.h"
#include "endpoint/IEndpointBase.h"
#include "endpoint/IEndpointCall.h"
#include "zor/base/Timer.h"
#include "zor/encryption/SRTPSuites.h"
#include "zor/endpoint/Session.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SRTPProfile.h"

using hwhandler::ChannelOf;
using zor::medialib::MediaStreamType;
using SessionPtr = HardwareHandler::SessionPtr;
using TransportData = HardwareHandler::MediaSession::TransportData;

namespace {

constexpr MediaStreamType kAudio = zor::medialib::MEDIA_STREAM_AUDIO;
constexpr MediaStreamType kVideo = zor::medialib::MEDIA_STREAM_VIDEO;
constexpr MediaStreamType kPresentation = zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
constexpr MediaStreamType kApplication = zor::medialib::MEDIA_STREAM_FECC;
constexpr MediaStreamType kText = zor::medialib::MEDIA_STREAM_TEXT;

using StatisticsTimer =
    zor::base::MemberFunctionTimer<HardwareHandler, &HardwareHandler::CollectStatistics>;

// Looks at index 0 only and may return null, which callers have to check.
std::shared_ptr<TransportData> TransportOf(const HardwareHandler::MediaSession& s,
                                           MediaStreamType kind) {
    return s.transport.find(kind, 0);
}

// The member pointer picks which flag to test. Local hold overrides the flags: with is_set and
// receive_rtp both true, a held session still counts as inactive, so going on hold stops the
// streams and coming off it starts them.
bool Active(const HardwareHandler::MediaSession& s, MediaStreamType kind,
            bool TransportData::*flag) {
    const auto t = TransportOf(s, kind);
    return t && t->is_set && (*t).*flag && !s.local_hold;
}

bool RtcpActive(const HardwareHandler::MediaSession& s, MediaStreamType kind) {
    return Active(s, kind, &TransportData::rtcp);
}
bool ReceiveActive(const HardwareHandler::MediaSession& s, MediaStreamType kind) {
    return Active(s, kind, &TransportData::receive_rtp);
}
bool TransmitActive(const HardwareHandler::MediaSession& s, MediaStreamType kind) {
    return Active(s, kind, &TransportData::transmit_rtp);
}

// Kinds without a case, such as the multistream ones, count as unsupported and so never show up as
// changed.
bool Supports(const zor::medialib::StreamSupportPolicy& p, MediaStreamType kind) {
    switch (kind) {
        case kAudio:
            return p.audio;
        case kVideo:
            return p.video;
        case kPresentation:
            return p.presentation;
        case kApplication:
            return p.fecc;
        case kText:
            return p.text;
        default:
            return false;
    }
}

bool BothSupport(const HardwareHandler::MediaSession& o, const HardwareHandler::MediaSession& n,
                 MediaStreamType kind) {
    return Supports(o.policy, kind) && Supports(n.policy, kind);
}

// Answers only whether a running receiver needs a restart. A medium that one side does not support
// gives false, because its coming or going is found by comparing ReceiveActive. The at() lookups
// rely on SessionCarries having checked the records.
bool ReceiveChanged(const HardwareHandler::MediaSession& o, const HardwareHandler::MediaSession& n,
                    MediaStreamType kind) {
    if (!BothSupport(o, n, kind)) {
        return false;
    }
    switch (kind) {
        case kAudio:
            return !HardwareHandler::AreCodecSequencesEqual(o.audio.receive_codecs,
                                                            n.audio.receive_codecs);
        case kVideo:
        case kPresentation: {
            // A change in RTCP feedback alone also counts, and since the result drives the RTCP
            // conditions too, it restarts the RTCP layer along with the receiver.
            const auto& a = o.video.at(kind, 0);
            const auto& b = n.video.at(kind, 0);
            return !HardwareHandler::AreCodecSequencesEqual(a.receive_codecs, b.receive_codecs) ||
                   a.rtcp_feedback != b.rtcp_feedback;
        }
        case kApplication:
            return !HardwareHandler::AreCodecSequencesEqual(o.application.receive_codecs,
                                                            n.application.receive_codecs);
        case kText:
            return !HardwareHandler::AreCodecSequencesEqual(o.text.receive_codecs,
                                                            n.text.receive_codecs);
        default:
            return false;
    }
}

// Sending has to restart when its codec changed or when the remote address moved, even if the
// codec stayed the same. FECC compares just the H.224 payload type, and text just the codec's
// payload type.
bool TransmitChanged(const HardwareHandler::MediaSession& o, const HardwareHandler::MediaSession& n,
                     MediaStreamType kind) {
    if (!BothSupport(o, n, kind)) {
        return false;
    }
    using MS = HardwareHandler::MediaSession;
    bool codec = false;
    switch (kind) {
        case kAudio:
            codec = MS::HasTransmitCodecChanged(o.audio.transmit_codec, n.audio.transmit_codec);
            break;
        case kVideo:
        case kPresentation:
            codec = MS::HasTransmitCodecChanged(o.video.at(kind, 0).transmit_codec,
                                                n.video.at(kind, 0).transmit_codec);
            break;
        case kApplication:
            codec = o.application.h224_payload_type != n.application.h224_payload_type;
            break;
        case kText:
            codec = o.text.transmit_codec.payload_type != n.text.transmit_codec.payload_type;
            break;
        default:
            break;
    }
    return codec || HardwareHandler::HasRemoteAddressChanged(o.transport.at(kind, 0),
                                                             n.transport.at(kind, 0));
}

const char* Bool(bool b) {
    return b ? "true" : "false";
}

// Keeps key material out of the log: a present key is printed as three dots, a missing or empty
// one as pending, and a null profile as the given fallback text.
void DescribeProfile(std::ostringstream& out, const char* none, const char* label,
                     const HardwareHandler::MediaSession::SrtpProfilePtr& profile) {
    if (!profile) {
        out << none;
        return;
    }
    const bool keyed = profile->key && !profile->key->getKeyInBase64().empty();
    out << label << profile->suite << '|' << (keyed ? "..." : "Key exchange pending...");
}

// A host candidate is printed as a bare address; other types get their name appended after a
// slash.
void DescribeCandidate(std::ostringstream& out, const zor::fwt::IceCandidate& c) {
    out << c.address.to_string();
    if (c.type != zor::fwt::ICE_HOST_CANDIDATE) {
        out << '/' << zor::fwt::to_string(c.type);
    }
}

struct Medium {
    MediaStreamType kind;
    const char* name;
    const char* transportPrefix;
    const char* label;
};

// The row number is also the index into present, rxChanged and txChanged, and it is the number
// given to stopPhase and startPhase. Reordering rows means changing those places as well.
constexpr Medium kMedia[] = {
    {kAudio, "audio", "Audio transport:        ", "Audio        rx:"},
    {kVideo, "video", "Video transport:        ", "Video        rx:"},
    {kPresentation, "presentation", "Presentation transport: ", "Presentation rx:"},
    {kApplication, "application", "Application transport:  ", "Application  rx:"},
    {kText, "text", "Text transport:         ", "Text         rx:"},
};

// The records a session must carry for what the rules do with a medium;
// checked before anything stops, so a short session fails cleanly.
bool SessionCarries(const HardwareHandler::MediaSession& o, const HardwareHandler::MediaSession& n,
                    MediaStreamType kind, bool tollanPresentation) {
    const bool video = kind == kVideo || kind == kPresentation;
    // When both sides support the medium, ReceiveChanged and TransmitChanged will look up records
    // in both sessions, so both must have them.
    if (BothSupport(o, n, kind)) {
        if (!TransportOf(o, kind) || !TransportOf(n, kind)) {
            return false;
        }
        if (video && (!o.video.find(kind, 0) || !n.video.find(kind, 0))) {
            return false;
        }
    }
    // True if any part of the medium is active in the new session, whether or not it was already
    // running before.
    const bool starts = RtcpActive(n, kind) || ReceiveActive(n, kind) || TransmitActive(n, kind);
    // The RTCP layer reads both sessions' transport data.
    if (RtcpActive(n, kind) && !TransportOf(o, kind)) {
        return false;
    }
    if (starts) {
        if (video && !n.video.find(kind, 0)) {
            return false;
        }
        // The start hooks name the medium's header extensions.
        if (video && !Supports(n.policy, kind)) {
            return false;
        }
    }
    // Sending the presentation through the video channel to such a peer needs the presentation's
    // own video record as well as that of the main video.
    if (kind == kVideo && n.presentation_over_video && TransmitActive(n, kVideo) &&
        tollanPresentation && !n.video.find(kPresentation, 0)) {
        return false;
    }
    return true;
}

}  // namespace

// Makes a new object each time, so the session held in m_session stays intact for comparison. Null
// means nothing has been negotiated, which DoApplyMediaSession answers with 3.
SessionPtr HardwareHandler::BuildMediaSession(endpoint::IEndpointCall& call,
                                              endpoint::IEndpointBase& endpoint) {
    const auto negotiated = call.getMediaSession();
    if (!negotiated) {
        return nullptr;
    }
    return std::make_shared<MediaSession>(endpoint.GetStreamSupportPolicy(),
                                          call.GetNetworkDispatcher(), *negotiated);
}

// Applies a renegotiated session without a state change of its own; a failed start can still move
// the state through FailStart.
int HardwareHandler::OnUpdatedMediaSession() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return DoApplyMediaSession();
}

// Order and length both count: the same two codecs in swapped order are unequal and make the
// receiver restart. Only class, payload type and flags are compared.
bool HardwareHandler::AreCodecSequencesEqual(const std::vector<zor::medialib::Codec>& a,
                                             const std::vector<zor::medialib::Codec>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.payload_class == y.payload_class && x.payload_type == y.payload_type &&
               x.flags == y.flags;
    });
}

// Switching between ICE and plain transport always counts as a change. Otherwise only the remote
// RTP address in use is compared, so a move of the RTCP address alone does not restart sending.
bool HardwareHandler::HasRemoteAddressChanged(const TransportData& a, const TransportData& b) {
    if (a.ice != b.ice) {
        return true;
    }
    if (a.ice) {
        return !(a.ice_rtp_pair.remote.address == b.ice_rtp_pair.remote.address);
    }
    return !(a.remote_rtp_address == b.remote_rtp_address);
}

// Decides whether a send that is about to start should be held until OnMediaAcknowledged.
// Unencrypted sending never waits. For example, if the old transport neither sent nor received and
// had no profile, and the new one does both with SRTP, the last line gives true; had receiving
// been on already, it would give false.
bool HardwareHandler::ShouldWaitForTransmit(const TransportData* old, const TransportData* next) {
    if (old == nullptr || next == nullptr || !next->transmit_srtp) {
        return false;
    }
    // Encrypted sending that replaces a running stream waits whatever the profiles say.
    if (old->transmit_rtp) {
        return true;
    }
    if (old->transmit_srtp) {
        if (!zor::encryption::AreSRTPProfilesEquivalent(*old->transmit_srtp,
                                                        *next->transmit_srtp)) {
            return true;
        }
        const auto& a = old->transmit_srtcp;
        const auto& b = next->transmit_srtcp;
        // Compares presence only: SRTCP appearing or disappearing is treated like a changed
        // profile, while two null profiles fall through to the receive check.
        if (static_cast<bool>(a) != static_cast<bool>(b)) {
            return true;
        }
        if (a && b && !zor::encryption::AreSRTPProfilesEquivalent(*a, *b)) {
            return true;
        }
    }
    return next->receive_rtp && !old->receive_rtp;
}

// Turns the result of a start into the error code given to the cleanup. For example 13 becomes
// 40008, 37 to 42 share 20024, and an unlisted 5 becomes SessionSetupFailure. It is meant for
// failures only, since 0 would end in the default as well.
KDTError HardwareHandler::MapStartFailure(int r) {
    switch (r) {
        case 9:
            return KDTError(40006);
        case 12:
            return KDTError(40003);
        case 13:
            return KDTError(40008);
        case 16:
        case 17:
            return KDTError(10007);
        case 37:
        case 38:
        case 39:
        case 40:
        case 41:
        case 42:
            return KDTError(20024);
        case 45:
            return KDTError(40005);
        default:
            // Also -1: a failed start is never reported as success.
            return KDTError::SessionSetupFailure;
    }
}

// Builds the log line for one transport. Receiving only, without ICE or encryption, it reads
// "+RxRTP -TxRTP to", then the RTP and RTCP addresses with a slash between, then " no Tx
// encryption no Rx encryption".
std::string HardwareHandler::DescribeTransport(const TransportData& t) {
    std::ostringstream out;
    out << (t.receive_rtp ? "+RxRTP " : "-RxRTP ") << (t.transmit_rtp ? "+TxRTP " : "-TxRTP ");
    if (t.ice) {
        out << "ICE rtp(";
        DescribeCandidate(out, t.ice_rtp_pair.local);
        out << "->";
        DescribeCandidate(out, t.ice_rtp_pair.remote);
        out << ") rtcp(" << t.ice_rtcp_pair.local.address.to_string() << "->"
            << t.ice_rtcp_pair.remote.address.to_string() << ")";
    } else {
        out << "to " << t.remote_rtp_address.to_string() << "/"
            << t.remote_rtcp_address.to_string();
    }
    DescribeProfile(out, " no Tx encryption", " Tx:", t.transmit_srtp);
    DescribeProfile(out, " no Rx encryption", " Rx:", t.receive_srtp);
    return out.str();
}

// Later tests override earlier ones, so their order matters. Video with a presentation beside it
// gives first MainVideoOnly, then DualVideo; presentation_over_video replaces either; a
// presentation sent without video wins last. If none of the tests match, the previous mode stays.
void HardwareHandler::UpdateVideoMode(const MediaSessionState& state) {
    if (state.current == nullptr) {
        return;
    }
    const auto& n = *state.current;
    const bool video = TransmitActive(n, kVideo);
    const bool presentation = TransmitActive(n, kPresentation);
    const auto pt = TransportOf(n, kPresentation);
    if (video) {
        m_dualVideoMode = MainVideoOnly;
        if (pt && pt->is_set && pt->transmit_rtp) {
            m_dualVideoMode = DualVideo;
        }
    }
    if (n.presentation_over_video) {
        m_dualVideoMode = PresentationOverVideo;
    }
    if (!video && presentation) {
        m_dualVideoMode = PresentationOnly;
    }
}

// The timer is made on first use and dropped when media ends. With now false, a running timer is
// left alone, so repeated applies do not keep pushing back the next collection.
void HardwareHandler::UpdateStatistics(bool now) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_statisticsTimer) {
        m_statisticsTimer = std::make_unique<StatisticsTimer>(
            *zor::net::IOChannelDispatcher::GetCurrentDispatcher(), this);
    }
    if (now) {
        m_statisticsTimer->expires_now();
    } else if (!m_statisticsTimer->is_started()) {
        m_statisticsTimer->Start(m_statisticsPeriod);
    }
}

// Reports only the step from unconfirmed to confirmed, so applying a session with the same
// confirmed path again does not notify the channel twice. A missing session or record counts as
// unconfirmed.
void HardwareHandler::FinalApplying(const SessionPtr& old, const SessionPtr& next,
                                    FilterGraphs::MediaChannel& channel) {
    const MediaStreamType kind = channel.GetRTPGraph()->stream_type();
    const auto p = old ? TransportOf(*old, kind) : nullptr;
    const auto t = next ? TransportOf(*next, kind) : nullptr;
    const bool was = p && p->is_set && p->media_path_confirmed;
    const bool is = t && t->is_set && t->media_path_confirmed;
    if (!was && is) {
        channel.OnRemoteAddressesKnown();
    }
}

// Passes the mapped code to the cleanup but returns the raw result to the caller. The cleanup runs
// right here and clears m_session and m_channelHolder, so the caller must return at once.
int HardwareHandler::FailStart(int r) {
    const KDTError code = MapStartFailure(r);
    m_category.Error("Hardware failure detected, error code = %u",
                     static_cast<unsigned>(code.GetCode()));
    if (m_state == State::MediaInitializing || m_state == State::MediaReady ||
        m_state == State::MediaActive) {
        MediaCleanup(code, FailureCleanup);
    } else if (m_state == State::Inactive || m_state == State::HardwareReady) {
        HardwareInit(code, true);
    }
    return r;
}

// Compares the old and new session per medium, then stops across all media, hands over the
// transport and starts across all media. Returns 0 on success, 3 when a prerequisite is missing
// and media was left as it was, or the failing result after FailStart has cleaned up.
int HardwareHandler::DoApplyMediaSession() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Debug("Applying the media session");
    auto* call = GetCurrentCall();
    auto* endpoint = GetEndpoint();
    if (call == nullptr || endpoint == nullptr) {
        // Nothing to build the session from: media stays as it is.
        m_category.Error("Applying the media session without %s",
                         call == nullptr ? "a call" : "an endpoint");
        return 3;
    }
    if (!m_channelHolder) {
        // Media is not initialised (or was cleaned up after a failure): a
        // session adopted now would start statistics and watchdogs over
        // no channels.
        m_category.Error("Applying the media session without call media");
        return 3;
    }
    const SessionPtr next = BuildMediaSession(*call, *endpoint);
    if (!next) {
        m_category.Error("Applying the media session without a negotiated session");
        return 3;
    }
    // Without an earlier session, an empty one stands in as the old side. It takes the new policy
    // so that it has blank records for the same media, which SessionCarries and the comparisons
    // need.
    const SessionPtr old = m_session ? m_session : std::make_shared<MediaSession>(next->policy);
    const MediaSession& o = *old;
    const MediaSession& n = *next;

    const auto& h = m_channelHolder;
    // These shared pointers keep the channels alive through the whole apply, even if a failure
    // clears m_channelHolder on the way.
    const auto audio = ChannelOf<FilterGraphs::AudioChannel>(h, kAudio);
    const auto video = ChannelOf<FilterGraphs::VideoChannel>(h, kVideo);
    const auto presentation = ChannelOf<FilterGraphs::PresentationChannel>(h, kPresentation);
    const auto application = ChannelOf<FilterGraphs::FECCChannel>(h, kApplication);
    const auto text = ChannelOf<FilterGraphs::TextChannel>(h, kText);
    const bool present[] = {audio != nullptr, video != nullptr, presentation != nullptr,
                            application != nullptr, text != nullptr};

    for (std::size_t i = 0; i < std::size(kMedia); ++i) {
        if (!present[i]) {
            continue;
        }
        if (!SessionCarries(o, n, kMedia[i].kind, call->isTollanPresentationPeer())) {
            m_category.Error("The negotiated session lacks the %s records it needs",
                             kMedia[i].name);
            // Nothing has been stopped at this point, but the gap still ends the media, because
            // FailStart runs a failure cleanup.
            return FailStart(static_cast<int>(zor::medialib::Error::NotConfigured));
        }
    }

    // Worked out once, before anything stops, and used by both phases, so that whatever was
    // stopped because of a change is started again. The present test comes first because media
    // without a channel skipped the SessionCarries check.
    bool rxChanged[5];
    bool txChanged[5];
    for (std::size_t i = 0; i < std::size(kMedia); ++i) {
        rxChanged[i] = present[i] && ReceiveChanged(o, n, kMedia[i].kind);
        txChanged[i] = present[i] && TransmitChanged(o, n, kMedia[i].kind);
        if (present[i]) {
            if (const auto t = TransportOf(n, kMedia[i].kind)) {
                m_category.Info("%s%s", kMedia[i].transportPrefix, DescribeTransport(*t).c_str());
            }
        }
    }
    for (std::size_t i = 0; i < std::size(kMedia); ++i) {
        if (!present[i]) {
            continue;
        }
        const auto k = kMedia[i].kind;
        std::string line = std::string(kMedia[i].label) + Bool(ReceiveActive(o, k)) + "=>" +
                           Bool(ReceiveActive(n, k)) + ", tx:" + Bool(TransmitActive(o, k)) + "=>" +
                           Bool(TransmitActive(n, k)) +
                           ", session changed rx/tx:" + Bool(rxChanged[i]) + "/" +
                           Bool(txChanged[i]);
        if (k == kVideo) {
            line += std::string(", presentation over video tx:") + Bool(o.presentation_over_video) +
                    "=>" + Bool(n.presentation_over_video);
        }
        m_category.Info("%s", line.c_str());
    }

    // Done ahead of the stop and start hooks, so they already find the new mode.
    UpdateVideoMode({&o, &n});

    // Video: an RTCP layer that ran without media restarts when media comes.
    const auto videoGainsMedia = [&] {
        // For example, video with RTCP only that now begins to receive gives true: RTCP is active
        // on both sides, yet its layer is stopped and started again.
        const auto p = TransportOf(o, kVideo);
        const auto t = TransportOf(n, kVideo);
        return RtcpActive(o, kVideo) && RtcpActive(n, kVideo) && p && t &&
               !(p->receive_rtp || p->transmit_rtp) && (t->receive_rtp || t->transmit_rtp);
    };

    // --- stop phase ---
    auto stopPhase = [&](std::size_t i, auto& channel) {
        const auto k = kMedia[i].kind;
        // A part is stopped when the new session no longer has it or when it must restart. A
        // receiver active on both sides with equal codecs and feedback passes through untouched.
        if (RtcpActive(o, k) &&
            (!RtcpActive(n, k) || rxChanged[i] || (k == kVideo && videoGainsMedia()))) {
            StopRtcpLayer(old, next, *channel);
        }
        if (ReceiveActive(o, k) && (!ReceiveActive(n, k) || rxChanged[i])) {
            StopReceiving(channel, next);
        }
        if (TransmitActive(o, k)) {
            const bool stop = !TransmitActive(n, k) || txChanged[i];
            using C = typename std::decay_t<decltype(channel)>::element_type;
            if constexpr (std::is_same_v<C, FilterGraphs::VideoChannel>) {
                if (stop) {
                    // The old session tells what the channel is sending now, and so which of the
                    // two stops fits.
                    if (o.presentation_over_video) {
                        stopSendingPresentationOverVideo(channel, next);
                    } else {
                        StopSending(channel, next);
                    }
                } else if (n.presentation_over_video) {
                    // The camera stream gives way to the presentation.
                    StopSending(channel, next);
                } else if (o.presentation_over_video) {
                    // Video stays active and unchanged but the presentation leaves its channel;
                    // the start phase then brings the camera stream back.
                    stopSendingPresentationOverVideo(channel, next);
                }
            } else if (stop) {
                StopSending(channel, next);
            }
        }
    };
    if (audio)
        stopPhase(0, audio);
    if (video)
        stopPhase(1, video);
    if (presentation)
        stopPhase(2, presentation);
    if (application)
        stopPhase(3, application);
    if (text)
        stopPhase(4, text);

    // --- transport ---
    if (audio)
        apply_rtp_transport(old, next, *audio);
    // Called for each channel that exists, changed or not, with both sessions so that they can be
    // compared.
    if (video)
        apply_rtp_transport(old, next, *video);
    if (presentation)
        apply_rtp_transport(old, next, *presentation);
    if (application)
        apply_rtp_transport(old, next, *application);
    if (text)
        apply_rtp_transport(old, next, *text);

    // --- start phase ---
    int failure = 0;
    auto startPhase = [&](std::size_t i, auto& channel) {
        const auto k = kMedia[i].kind;
        using C = typename std::decay_t<decltype(channel)>::element_type;
        constexpr bool isVideo = std::is_same_v<C, FilterGraphs::VideoChannel>;
        // Mirrors the stop condition with old and new swapped, so an RTCP layer stopped for a
        // restart is started again here.
        if (RtcpActive(n, k) &&
            (!RtcpActive(o, k) || rxChanged[i] || (k == kVideo && videoGainsMedia()))) {
            if constexpr (std::is_same_v<C, FilterGraphs::PresentationChannel>) {
                StartRtcpLayer(old, next, static_cast<FilterGraphs::VideoChannel&>(*channel));
            } else {
                StartRtcpLayer(old, next, *channel);
            }
        }
        if (ReceiveActive(n, k) && (!ReceiveActive(o, k) || rxChanged[i])) {
            // The first failure is kept and false returned, which ends the || chain below, so
            // later media are not started.
            if (const int r = StartReceiving(channel, next); r != 0) {
                failure = r;
                return false;
            }
        }
        if (TransmitActive(n, k)) {
            bool start = !TransmitActive(o, k) || txChanged[i];
            if constexpr (isVideo) {
                // The stop phase ended video sending if a presentation used the channel before or
                // uses it now, so it has to start again even though nothing else changed.
                start = start || o.presentation_over_video || n.presentation_over_video;
            }
            if (start) {
                // Either transport may be null here; ShouldWaitForTransmit then answers false and
                // sending starts at once.
                const bool wait =
                    ShouldWaitForTransmit(TransportOf(o, k).get(), TransportOf(n, k).get());
                if (const int r = m_txChannelsHandler->StartSending(channel, next, wait); r != 0) {
                    failure = r;
                    return false;
                }
            } else if constexpr (isVideo) {
                // The stream runs on, so a new limit goes to the live channel. For example a
                // ceiling of 2000000 with a negotiated 1000000 calls
                // SetNegotiatedBitRate(1000000), while an equal value changes nothing.
                const auto bitrate = n.video.at(kVideo, 0).transmit_codec.bitrate;
                if (channel->transmit_ceiling() != bitrate) {
                    channel->SetNegotiatedBitRate(bitrate);
                }
            }
        }
        return true;
    };
    if ((audio && !startPhase(0, audio)) || (video && !startPhase(1, video)) ||
        (presentation && !startPhase(2, presentation)) ||
        (application && !startPhase(3, application)) || (text && !startPhase(4, text))) {
        return FailStart(failure);
    }

    // --- every channel of the holder: remote addresses known ---
    if (h) {
        // Goes over the stream type values 0 to 8, including kinds the phases above do not handle.
        for (int type = 0; type <= 8; ++type) {
            const auto kind = static_cast<MediaStreamType>(type);
            int count = 1;
            if (kind == zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO ||
                kind == zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO) {
                // Both multistream kinds are probed up to the larger of the two counts. With 3
                // incoming and 1 outgoing, indices 0 to 2 are tried; the leading 1 keeps index 0
                // covered when both are zero, and empty slots are skipped.
                count = static_cast<int>(
                    std::max<std::uint32_t>({1u, n.policy.multistream_incoming_video,
                                             n.policy.multistream_outgoing_video}));
            }
            for (int index = 0; index < count; ++index) {
                if (const auto channel = h->GetMediaChannel(kind, index)) {
                    FinalApplying(old, next, *channel);
                }
            }
        }
    }

    // Only audio, video and presentation count, so a session with just FECC or text drops the
    // timer. So does local hold, which makes each of these tests false.
    const bool anyActive = ReceiveActive(n, kAudio) || TransmitActive(n, kAudio) ||
                           ReceiveActive(n, kVideo) || TransmitActive(n, kVideo) ||
                           ReceiveActive(n, kPresentation) || TransmitActive(n, kPresentation);
    if (anyActive) {
        UpdateStatistics(false);
    } else {
        m_statisticsTimer.reset();
    }

    const bool anyTx =
        TransmitActive(n, kAudio) || TransmitActive(n, kVideo) || TransmitActive(n, kPresentation);
    const bool anyRx =
        ReceiveActive(n, kAudio) || ReceiveActive(n, kVideo) || ReceiveActive(n, kPresentation);
    // The watchdogs need both directions, but not within one medium: sending audio while receiving
    // video is enough. Receive-only audio keeps the statistics running and stops the watchdogs.
    if (anyTx && anyRx) {
        m_watchdogManager->Start();
    } else {
        m_watchdogManager->Stop();
    }

    // Replaced only once everything has started; until then m_session still describes the old
    // state. After a failed start this is not reached, and the cleanup has dropped the old
    // session.
    m_session = next;
    return 0;
}
