// Applying a remote SDP to the call: which local streams the session holds
// for an offer (ours or the peer's), the translator's match of the peer's
// descriptions, and what follows it: unmatched streams, bandwidth and the
// audio codec choice, the statistics records, ICE and BFCP follow-up and the
// media session controller.

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/IceManager.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/RemotePeerIdentification.h"
#include "endpoint/SessionTranslator.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/BfcpApplicationStream.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/Payload.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/IceEndpoint.h"
#include "zor/log/Category.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SdpValues.h"

using zor::medialib::MediaStreamType;
using zor::sip::SdpMediaChannel;

namespace {

// The WebRTC main call and the WebRTC presentation call count alike here; updateStreams uses this
// to keep FECC off both.
bool IsWebRtcKind(zor::sip::SIPSubType kind) {
    return kind == zor::sip::SIP_WEBRTC || kind == zor::sip::SIP_WEBRTC_PRESENATION;
}

bool HasTransport(const SdpMediaChannel& description, std::initializer_list<const char*> names) {
    // The comparison uses the transport's text form, so the names passed in must be spelled as
    // ToString writes them.
    const std::string transport = zor::sip::ToString(description.m_nTransportType);
    return std::any_of(names.begin(), names.end(),
                       [&](const char* name) { return transport == name; });
}

const zor::sip::SdpContentAttribute* ContentOf(const SdpMediaChannel& description) {
    return description.FindContentAttribute();
}

bool FirstContentIs(const SdpMediaChannel& description, const char* value) {
    // Only the first value counts: an attribute listing slides and then main is not main.
    const auto* content = ContentOf(description);
    return content != nullptr && !content->GetValues().empty() &&
           content->GetValues().front() == value;
}

// "ensure": the mode as KDMediaMode.
KDMediaMode Mode(int bits) {
    return static_cast<KDMediaMode>(bits);
}

// kbit/s to bit/s, saturating.
std::uint32_t KbpsToBps(std::uint32_t kbps) {
    constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    // The test comes before the multiplication because 32 bits would wrap. 4294967 kbit/s still
    // converts, to 4294967000, while 4294968 gives the maximum. An unlimited value thus stays
    // unlimited.
    return kbps > most / 1000U ? most : kbps * 1000U;
}

// ICE counts as used when at least one set of remote credentials is complete: user fragment,
// password and a candidate. For a peer's offer, a stream that was matched to no media line, and so
// has a negative channel number, does not use it.
bool UsesIce(const endpoint::Stream& stream, bool remoteOffer) {
    const auto& ice = stream.GetIceStream();
    if (ice == nullptr || (remoteOffer && stream.GetChannelNumber() < 0)) {
        return false;
    }
    return std::any_of(ice->remoteCredentials.begin(), ice->remoteCredentials.end(),
                       [](const auto& entry) {
                           const auto& remote = entry.second;
                           return !remote.userFragment.empty() && !remote.password.empty() &&
                                  !remote.candidates.empty();
                       });
}

}  // namespace

// ---- the facts of a remote SDP

const char* EndpointCall::RemoteSdpFacts::PresentationKind() const {
    // If several kinds are present, the first in this order is named: dual video, RDP, WebRTC.
    if (IsDual()) {
        return "dual";
    }
    if (HasApplicationSharing()) {
        return "RDP";
    }
    return webrtcSlides ? "WebRTC" : "none";
}

bool EndpointCall::HasRtcpMux(const SdpMediaChannel* description) {
    // Null is accepted so that callers can pass a description pointer from the facts without
    // testing whether the line was found.
    return description != nullptr &&
           description->FindAttribute(zor::sip::SdpAttribute::RTCP_MUX) != nullptr;
}

// Reduces the SDP to the facts the stream update needs, in one pass over its media lines. The
// result holds raw pointers into the SDP and must not outlive it. A null SDP gives empty facts.
EndpointCall::RemoteSdpFacts EndpointCall::ReadRemoteSdpFacts(const zor::sip::SdpSession* sdp,
                                                              zor::sip::SIPSubType kind) {
    RemoteSdpFacts facts;
    if (sdp == nullptr) {
        return facts;
    }
    bool slidesSeen = false;
    for (const auto& line : sdp->m_MediaChannels) {
        if (line == nullptr) {
            continue;
        }
        const SdpMediaChannel& description = *line;
        const bool enabled = description.m_nPort != 0;
        switch (description.m_nMediaType) {
            case SdpMediaChannel::MEDIA_AUDIO:
                // The first enabled line wins. A disabled audio line ahead of it does not block
                // it, and later ones are ignored.
                if (enabled && facts.firstAudio == nullptr) {
                    facts.audio = true;
                    facts.firstAudio = &description;
                }
                break;
            case SdpMediaChannel::MEDIA_VIDEO: {
                const auto* content = ContentOf(description);
                // Video without a content attribute, or with an empty one, is main video, so a
                // peer that does not label its lines still gets a main stream.
                const bool main =
                    content == nullptr || content->GetValues().empty() ||
                    FirstContentIs(description, zor::sip::SdpContentAttribute::SDP_CONTENT_MAIN);
                if (main) {
                    if (enabled && facts.mainVideo == nullptr) {
                        facts.mainVideo = &description;
                    }
                } else if (!slidesSeen && content->IsContentType(
                                              zor::sip::SdpContentAttribute::SDP_CONTENT_SLIDES)) {
                    // The first slides line settles the matter even if its port is 0: its
                    // description is kept, the presence flag stays false, and a later slides line
                    // is ignored. The content pointer cannot be null in this branch, since null
                    // already counted as main.
                    slidesSeen = true;
                    facts.slides = &description;
                    const bool present = enabled;
                    // The call's own kind tells the two uses apart: the same slides line is a
                    // WebRTC presentation in a WebRTC presentation call and dual video in any
                    // other.
                    if (kind == zor::sip::SIP_WEBRTC_PRESENATION) {
                        facts.webrtcSlides = present;
                    } else {
                        facts.remoteSlides = present;
                    }
                }
                break;
            }
            case SdpMediaChannel::MEDIA_CONTROL:
                facts.control = facts.control || enabled;
                break;
            case SdpMediaChannel::MEDIA_APPLICATION:
                // This leaves the switch and not the loop, so the lines that follow are still
                // read.
                if (!enabled) {
                    break;
                }
                // The transport tells what an application line is for: an RTP profile means FECC,
                // a BFCP one the floor channel. Flags only accumulate, so an offer can set both
                // BFCP flags.
                facts.fecc =
                    facts.fecc || HasTransport(description, {"RTP/AVP", "RTP/AVPF", "RTP/SAVP"});
                facts.bfcpUdp = facts.bfcpUdp || HasTransport(description, {"UDP/BFCP"});
                facts.bfcpTcp = facts.bfcpTcp || HasTransport(description, {"TCP/BFCP"});
                break;
            case SdpMediaChannel::MEDIA_APPLICATIONSHARING:
                if (enabled && facts.applicationSharing == nullptr) {
                    facts.applicationSharing = &description;
                }
                break;
            case SdpMediaChannel::MEDIA_TEXT:
                if (enabled && facts.firstText == nullptr) {
                    facts.text = true;
                    facts.firstText = &description;
                }
                break;
            default:
                break;
        }
    }
    return facts;
}

// ---- the streams of the session

template <typename Make>
void EndpointCall::ensureStream(MediaStreamType kind, int index, KDMediaMode mode, Make&& make) {
    // A stream of this kind and index that already exists is enabled and reused. Otherwise make
    // builds one, which is added under the channel number of the slot. make runs only in that
    // second case, so ports are not requested for a stream that is already there. If it returns
    // null, nothing is added and the caller is not told.
    const StreamSlot slot = find_and_enable_stream(kind, index, mode);
    if (slot.found) {
        return;
    }
    if (std::shared_ptr<endpoint::Stream> stream = make()) {
        add_stream(stream, slot.channelNumber);
    }
}

// Brings the local streams in line with an offer, either the peer's or one of our own. Each kind
// is first judged wanted or not, then ensured or disabled. For a peer's offer, wanted generally
// means supported, present in the SDP and accepted; for our own it means supported and offered.
// Returns false only when there is no media session.
bool EndpointCall::updateStreams(const zor::sip::SdpSession* remote, bool remoteOffer) {
    if (m_mediaSession == nullptr) {
        return false;
    }
    const RemoteSdpFacts facts = ReadRemoteSdpFacts(remote, subType);
    if (remote != nullptr && m_category.IsEnabledFor(zor::log::Priority::Info)) {
        auto flag = [](bool b) { return b ? "true" : "false"; };
        m_category.Info("remote session: audio(%s), video(%s), presentation[%s](%s), fecc(%s)",
                        flag(facts.audio), flag(facts.HasMainVideo()), facts.PresentationKind(),
                        flag(facts.HasPresentation()), flag(facts.fecc));
    }
    const zor::medialib::StreamSupportPolicy& endpoint = m_endpoint.GetStreamSupportPolicy();
    const bool multiplexing = IsRtcpMultiplexingEnabled();
    // RTCP multiplexing of a stream: only for a remote offer whose
    // description asks for it.
    auto rtcpMux = [&](const SdpMediaChannel* description) {
        return remoteOffer && multiplexing && HasRtcpMux(description);
    };
    const bool deferred = IsPresentationReinviteDeferred();

    // Audio.
    // A kind whose allowed mode is none is not wanted.
    const bool audio = GetAllowedAudioMode() != KDMM_NONE &&
                       (remoteOffer ? endpoint.audio && facts.audio && IsAcceptAudio()
                                    : endpoint.audio && IsOfferAudio());
    if (audio) {
        const KDMediaMode mode = GetAllowedAudioMode();
        ensureStream(zor::medialib::MEDIA_STREAM_AUDIO, 0, mode,
                     [&] { return createAudioStream(mode, rtcpMux(facts.firstAudio)); });
    } else {
        disable_stream(zor::medialib::MEDIA_STREAM_AUDIO);
    }

    // Main video.
    const bool video = GetAllowedVideoMode() != KDMM_NONE &&
                       (remoteOffer ? endpoint.video && facts.HasMainVideo() && IsAcceptVideo()
                                    : endpoint.video && IsOfferVideo());
    if (video) {
        // While the presentation re-INVITE is deferred, wanted main video is left as it is: it is
        // neither ensured nor disabled. FECC and text below follow the same rule.
        if (!deferred) {
            const KDMediaMode mode = GetAllowedVideoMode();
            ensureStream(zor::medialib::MEDIA_STREAM_VIDEO, 0, mode,
                         [&] { return createMainVideoStream(mode, rtcpMux(facts.mainVideo)); });
        }
    } else if (subType == zor::sip::SIP_H323) {
        // An H.323 call keeps its main video stream even when video is not wanted. The same fixed
        // mode goes to the lookup and to the creation.
        ensureStream(zor::medialib::MEDIA_STREAM_VIDEO, 0, Mode(9),
                     [&] { return createMainVideoStream(Mode(9), rtcpMux(facts.mainVideo)); });
    } else {
        disable_stream(zor::medialib::MEDIA_STREAM_VIDEO);
    }

    // Multistream video.
    const int videoMode = GetAllowedVideoMode();
    // For our own offer the allowed mode must include receiving, so send-only video produces no
    // incoming streams. The outgoing group below mirrors this with sending. For a peer's offer the
    // mode is not tested, only main video and our acceptance of it.
    const bool incoming =
        endpoint.multistream_incoming_video > 0 &&
        (remoteOffer ? facts.HasMainVideo() && IsAcceptVideo()
                     : IsOfferVideo() && (videoMode & (KDMM_RECVONLY | KDMM_SENDRECV)) != 0);
    if (incoming) {
        // Each stream is identified by its index: a count of 3 uses 0, 1 and 2, and the next
        // update finds the same three again instead of adding more.
        for (int i = 0; i < static_cast<int>(endpoint.multistream_incoming_video); ++i) {
            ensureStream(zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO, i, KDMM_NONE,
                         [&] { return createMultistreamIncomingVideoStream(i); });
        }
    } else {
        disable_stream(zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO);
    }
    const bool outgoing =
        endpoint.multistream_outgoing_video > 0 &&
        (remoteOffer ? facts.HasMainVideo() && IsAcceptVideo()
                     : IsOfferVideo() && (videoMode & (KDMM_SENDONLY | KDMM_SENDRECV)) != 0);
    if (outgoing) {
        for (int i = 0; i < static_cast<int>(endpoint.multistream_outgoing_video); ++i) {
            ensureStream(zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO, i, KDMM_NONE,
                         [&] { return createMultistreamOutgoingVideoStream(i); });
        }
    } else {
        disable_stream(zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO);
    }

    updatePresentationStreams(remote, remoteOffer, facts);
    updateBfcpStream(remoteOffer, facts);

    // FECC.
    const bool fecc = !IsWebRtcKind(subType) && endpoint.fecc && IsFeccAllowed() &&
                      (remoteOffer ? facts.fecc && IsAcceptVideo() : IsOfferVideo());
    // FECC follows the video settings, in the accept and offer tests as well as in its mode,
    // because camera control goes with video.
    if (fecc) {
        if (!deferred) {
            const KDMediaMode mode = GetAllowedVideoMode();
            ensureStream(zor::medialib::MEDIA_STREAM_FECC, 0, mode,
                         [&] { return createApplicationStream(mode); });
        }
    } else {
        disable_stream(zor::medialib::MEDIA_STREAM_FECC);
    }

    // Text is never disabled here; presentation-only calls carry none.
    const bool presentationOnly =
        subType == zor::sip::SIP_RDP || subType == zor::sip::SIP_WEBRTC_PRESENATION;
    const bool text = !presentationOnly && GetAllowedTextMode() != KDMM_NONE &&
                      (remoteOffer ? endpoint.text && facts.text
                                   : endpoint.text && IsOfferText() && IsTextAllowed());
    if (text && !deferred) {
        // Reached only when text is wanted and no presentation re-INVITE is deferred; in the other
        // cases an existing text stream stays untouched.
        const KDMediaMode mode = GetAllowedTextMode();
        ensureStream(zor::medialib::MEDIA_STREAM_TEXT, 0, mode,
                     [&] { return create_text_stream(mode, rtcpMux(facts.firstText)); });
    }
    return true;
}

// Decides whether the call has a presentation stream and of which kind. RDP calls have a path of
// their own, as they run over TCP and the peer may move to another channel. The others share the
// lookup in ensureStream.
void EndpointCall::updatePresentationStreams(const zor::sip::SdpSession* remote, bool remoteOffer,
                                             const RemoteSdpFacts& facts) {
    const zor::medialib::StreamSupportPolicy& endpoint = m_endpoint.GetStreamSupportPolicy();
    const bool multiplexing = remoteOffer && IsRtcpMultiplexingEnabled();
    if (subType == zor::sip::SIP_RDP) {
        // This has to come before the search below. The old stream is still enabled, so the loop
        // would find it and keep the channel the peer has left.
        if (remoteOffer && HasSwitchedRDPChannel(remote)) {
            SwitchRDPPresentation();
        }
        const bool wanted = remoteOffer ? endpoint.presentation && facts.HasApplicationSharing() &&
                                              IsAcceptPresentation()
                                        : endpoint.presentation && IsOfferPresentation();
        if (!wanted) {
            disable_stream(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO);
            return;
        }
        // An enabled stream is kept as it is. If there is none, a new one is added that is not yet
        // placed on a media line, without the lookup that ensureStream would do.
        for (const auto& stream : m_mediaSession->GetStreams()) {
            if (stream->GetKind() == zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO &&
                stream->GetIndex() == 0 && !stream->IsDisabled()) {
                return;
            }
        }
        add_stream(
            createPresentationVideoStream(zor::net::ITT_TCP_PASSIVE, KDPST_RDP, remoteOffer, remote,
                                          multiplexing && HasRtcpMux(facts.applicationSharing)),
            endpoint::Stream::CHANNEL_NOT_PLACED);
        return;
    }
    const bool wanted = remoteOffer
                            ? (endpoint.presentation
                                   ? IsAcceptPresentation() &&
                                         (facts.webrtcSlides || facts.remoteSlides || facts.control)
                                   : IsOfferPresentation())
                            : IsOfferPresentation();
    if (!wanted) {
        disable_stream(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO);
        return;
    }
    // The same rule as in GetPresentationStreamType, with the peer's control line in the part of
    // remoteControl: an offer with that line gets the Tollan kind, one without it dual video.
    KDPresentationStreamType kind = KDPST_TOLLAN;
    if (subType == zor::sip::SIP_WEBRTC_PRESENATION) {
        kind = KDPST_WEBRTC;
    } else if (!remoteOffer) {
        kind =
            isSIPDualVideoPresentationEnabledForRemoteEndpoint() ? KDPST_DUAL_VIDEO : KDPST_TOLLAN;
    } else {
        kind = facts.control ? KDPST_TOLLAN : KDPST_DUAL_VIDEO;
    }
    bool mux = multiplexing && HasRtcpMux(facts.slides);
    // In a WebRTC presentation call the request for RTCP multiplexing may also stand on the line
    // that was read as main video, so that line is asked second.
    if (!mux && multiplexing && subType == zor::sip::SIP_WEBRTC_PRESENATION) {
        mux = HasRtcpMux(facts.mainVideo);
    }
    // ensureStream runs the lambda, if at all, before it returns, so capturing the locals by
    // reference holds.
    ensureStream(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 0, GetAllowedPresentationMode(), [&] {
        return createPresentationVideoStream(zor::net::ITT_UDP, kind, remoteOffer, remote, mux);
    });
}

void EndpointCall::updateBfcpStream(bool remoteOffer, const RemoteSdpFacts& facts) {
    // For our own offer it is enough that BFCP is enabled. A peer's offer must also contain an
    // enabled BFCP line over TCP or UDP, or the stream is disabled.
    const bool wanted = IsBfcpEnabled() && (!remoteOffer || facts.bfcpTcp || facts.bfcpUdp);
    if (!wanted) {
        disable_stream(zor::medialib::MEDIA_STREAM_BFCP);
        return;
    }
    std::shared_ptr<endpoint::Stream> existing;
    for (const auto& stream : m_mediaSession->GetStreams()) {
        if (stream->GetKind() == zor::medialib::MEDIA_STREAM_BFCP && stream->GetIndex() == 0 &&
            !stream->IsDisabled()) {
            existing = stream;
            break;
        }
    }
    if (existing == nullptr) {
        // TCP is used if the peer offers it, even alongside UDP. Our own offers start with UDP and
        // move to TCP through the branch further down.
        const zor::net::InetTransportType transport =
            remoteOffer && facts.bfcpTcp ? zor::net::ITT_TCP_PASSIVE : zor::net::ITT_UDP;
        ensureStream(zor::medialib::MEDIA_STREAM_BFCP, 0, KDMM_ALL,
                     [&] { return createBfcpStream(transport); });
        return;
    }
    // A peer that ignored our UDP offer gets a TCP offer next time.
    if (!remoteOffer && existing->GetTransport() == "UDP/BFCP" &&
        existing->GetChannelNumber() < 0) {
        // The passive role leaves it to the peer to open the TCP connection, and NEW says that no
        // earlier connection is reused. The stream object stays the same; only its description
        // changes before it is enabled again.
        existing->SetTransport("TCP/BFCP");
        existing->SetSetupRole(zor::sip::SdpSetup::PASSIVE);
        existing->SetConnectionKind(zor::sip::SdpConnection::NEW);
        find_and_enable_stream(zor::medialib::MEDIA_STREAM_BFCP, 0, KDMM_ALL);
    }
}

// After an answer, an enabled stream with a negative channel number is one that no line of the
// peer's SDP was matched to. CHANNEL_NOT_PLACED is exempt, so a stream that has not yet been given
// a media line survives.
void EndpointCall::delete_unmatched_streams() {
    if (m_mediaSession == nullptr) {
        return;
    }
    // The streams are collected first and removed afterwards, which keeps the removal out of the
    // walk over the session's list.
    std::vector<std::shared_ptr<endpoint::Stream>> unmatched;
    for (const auto& stream : m_mediaSession->GetStreams()) {
        if (!stream->IsDisabled() && stream->GetChannelNumber() < 0 &&
            stream->GetChannelNumber() != endpoint::Stream::CHANNEL_NOT_PLACED) {
            unmatched.push_back(stream);
        }
    }
    for (const auto& stream : unmatched) {
        disableStream(stream);
        m_mediaSession->DeleteStream(stream);
    }
}

// ---- applying an offer or answer

bool EndpointCall::sessionUpdate(const PayloadPtr& remote, bool remoteOffer) {
    m_category.Trace("Update session(%s, %s)", remote != nullptr ? "remote session" : "NULL",
                     remoteOffer ? "offer" : "answer");
    // The presentation flags are settled before the SDP is applied, because the stream update in
    // the other overload reads them.
    const bool tollanPeer = isTollanPresentationPeer();
    // An offer from a peer that is not a Tollan one ends this mode for the call. An answer from
    // such a peer leaves the setting alone, though the block below is still skipped.
    if (remoteOffer && !tollanPeer) {
        SetTollanDualVideo(false);
    }
    if (IsTollanDualVideo() && tollanPeer) {
        const char* prefix = subType == zor::sip::SIP_RDP                  ? "RDP"
                             : subType == zor::sip::SIP_WEBRTC_PRESENATION ? "WebRTC"
                                                                           : "";
        // Each message depends on the other flag as it stands at that moment. With both flags off,
        // the first one says disabled; offering is then already on, so the second says offered and
        // accepted.
        if (!m_offerPresentation) {
            m_offerPresentation = true;
            m_category.Debug("%sPresentation stream will be %s", prefix,
                             m_acceptPresentation ? "offered and accepted" : "disabled");
        }
        if (!m_acceptPresentation) {
            m_acceptPresentation = true;
            m_category.Debug("%sPresentation stream will be %s", prefix,
                             m_offerPresentation ? "offered and accepted" : "accepted only");
        }
        // The Tollan kind does not use a BFCP floor, so BFCP is turned off for the call.
        m_bfcpEnabled = false;
    }
    const std::shared_ptr<zor::sip::SdpSession> sdp = getSDPSession(remote);
    // The callee takes a raw pointer; the shared pointer held here keeps the SDP alive while it is
    // applied.
    return sessionUpdate(sdp.get(), remoteOffer);
}

// The order is fixed: local streams and encryption, the translator's match, removal of unmatched
// streams, bandwidth, records, ICE, BFCP, and last the notifications. The steps build on what
// earlier ones left in the media session, so moving one changes what it sees.
bool EndpointCall::sessionUpdate(const zor::sip::SdpSession* sdp, bool remoteOffer) {
    if (sdp == nullptr) {
        m_category.Error("Remote offer, but no SDP session");
        // A specific error recorded earlier stays.
        const std::int32_t code = GetError().GetCode();
        if (code != 20008 && code != 10000 && code != 20003 && code != 20004) {
            setLastError(KDTError(20009));
        }
        return false;
    }
    const RemoteSdpFacts facts = ReadRemoteSdpFacts(sdp, subType);
    // An SDP without main video says nothing about FECC, so a change to audio only leaves the
    // earlier setting in place.
    if (facts.HasMainVideo()) {
        m_feccEnabled = facts.fecc;
    }
    if (remoteOffer) {
        // The receive rate comes first because createPresentationVideoStream derives the
        // presentation's share from it. The streams must exist before the translator can match the
        // offer to them.
        updateReceiveBandwidth(true);
        updateStreams(sdp, true);
        if (update_local_encyption(sdp, true) == EncryptionUpdate::RefusedOffer) {
            setLastError(KDTError(20004));
            return false;
        }
    } else {
        // If we offered text, the answer decides whether it stays enabled. If we did not, the
        // setting is left alone.
        if (IsOfferText()) {
            m_textEnabled = facts.text;
        }
        // No silent downgrade of our SRTP offer when SRTP is required.
        if (IsSRTPRequired() && GetMediaEncryptionMode() != kEncryptionNone &&
            update_local_encyption(sdp, false) == EncryptionUpdate::CallEnded) {
            return false;
        }
    }
    if (m_mediaSession == nullptr) {
        m_category.Error("endpoint session is null");
        return false;
    }
    m_mediaSession->SetRemotePeerKind(remote_peer_is_focus());

    // Matches the peer's descriptions to the local streams. The failures end the update with an
    // error of their own: a malformed SDP is reported as an incorrect format, a failed stream or
    // key exchange as declined, and no match or nothing processed as a negative response.
    const int result = GetSessionTranslator().processSDP(*sdp, remoteOffer, *m_mediaSession);
    switch (result) {
        case endpoint::SessionTranslator::SUCCESS:
            break;
        case endpoint::SessionTranslator::MALFORMED_SDP:
            m_category.Notice("Malformed remote session description.");
            onError(ERROR_INCORRECT_FORMAT);
            return false;
        case endpoint::SessionTranslator::STREAM_FAILURE:
            m_category.Error("Failed to setup active mandatory stream.");
            onError(ERROR_DECLINED);
            return false;
        case endpoint::SessionTranslator::KEY_EXCHANGE_FAILURE:
            m_category.Error("Key exchange failed");
            onError(ERROR_DECLINED);
            return false;
        case endpoint::SessionTranslator::UNABLE_TO_MATCH_MEDIA_TYPES:
            m_category.Error("MEDIA_TYPE_MATCH_FAIL");
            onError(ERROR_NEGATIVE_RESPONSE);
            return false;
        case endpoint::SessionTranslator::NOTHING_PROCESSED:
            m_category.Error("Undefined error");
            onError(ERROR_NEGATIVE_RESPONSE);
            return false;
        default:
            return false;
    }

    // Only an answer is final for our streams. After a peer's offer the unmatched ones are kept.
    if (!remoteOffer) {
        delete_unmatched_streams();
        if (m_mediaSession == nullptr) {
            onError(ERROR_INCORRECT_FORMAT);
            return false;
        }
    }

    // Transmit bandwidth is divided only when media is to flow. Local hold rules that out in any
    // case. A held SDP does too, except in a WebRTC presentation call, where its hold state is
    // ignored.
    const bool active =
        !m_mediaSession->IsInLocalHold() && (!zor::sip::IsGoodHeldSDP(*sdp, remoteOffer) ||
                                             subType == zor::sip::SIP_WEBRTC_PRESENATION);
    if (active && !applySessionBandwidth(*sdp, remoteOffer)) {
        return false;
    }

    // For an offer this is the second update of the receive rate. The first had to come before the
    // match; this one works on the matched streams.
    updateReceiveBandwidth(remoteOffer);
    m_mediaSession->SetReceiveBitrate(static_cast<int>(GetBandwidthInfo().m_CurrentReceive));
    GetBandwidthInfo().m_LastReceive = GetBandwidthInfo().m_CurrentReceive;

    UpdateStreamRecords(*m_mediaSession);

    // Without an ICE manager the follow-up is not run and the result is false.
    const bool iceUsed = m_iceManager != nullptr && followUpIce(remoteOffer);

    if (IsBfcpEnabled()) {
        OnUpdateBfcpMediaSession(m_mediaSession, remoteOffer);
    }
    HardwareHandler* handler = GetCallHardwareHandler();
    // Only the call that owns the hardware passes the change on, and only while media is active.
    if (handler != nullptr && ownsHardware() &&
        handler->GetState() == HardwareHandler::State::MediaActive) {
        handler->OnUpdatedMediaSession();
    }
    if (m_mediaSession == nullptr) {
        m_category.Error("%s. Wrong session object. Last Error = %s", "sessionUpdate",
                         GetError().GetString());
        return false;
    }
    on_session_updated(active);
    // An answer completes the exchange of candidates, so probing can start. After a peer's offer,
    // the peer is still waiting for ours.
    if (iceUsed && m_iceManager != nullptr && !remoteOffer) {
        m_endpoint.OnReadyForIceProbing(this);
    }
    // A call that reached FINISHED during these steps reports failure even though none of them
    // did.
    return state != zor::sip::FINISHED;
}

// Clears the old bitrates, takes the transmit rate from the SDP, narrows the audio codecs to it
// and then divides the total among the streams. If the rate is insufficient at the start or at the
// division, it records error 20008 and returns false.
bool EndpointCall::applySessionBandwidth(const zor::sip::SdpSession& sdp, bool /*remoteOffer*/) {
    m_mediaSession->ResetBitrate();
    if (!updateTransmitBandwidth(&sdp)) {
        m_category.Notice("SessionUpdate fails because of insufficient bandwidth");
        setLastError(KDTError(20008));
        return false;
    }
    std::shared_ptr<endpoint::Stream> audio;
    for (const auto& stream : m_mediaSession->GetStreams()) {
        // The cast serves as a type test only. It is what makes the static_cast to AudioStream
        // further down valid.
        if (stream->GetKind() == zor::medialib::MEDIA_STREAM_AUDIO && stream->GetIndex() == 0 &&
            !stream->IsDisabled() && dynamic_cast<endpoint::AudioStream*>(stream.get())) {
            audio = stream;
            break;
        }
    }
    const std::uint32_t total = GetBandwidthInfo().m_CurrentTransmit * 1000U;
    if (audio != nullptr) {
        // A Microsoft bandwidth policy of the nominated pair limits audio;
        // without one both limits are open.
        constexpr std::uint32_t unlimited = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t sendLimit = unlimited;
        std::uint32_t receiveLimit = unlimited;
        const auto& ice = audio->GetIceStream();
        const zor::fwt::IceCandidatePair& nominated = audio->GetIceRtpPair();
        if (ice != nullptr && ice->state == zor::fwt::KDIS_Completed &&
            nominated.hasMSBandwidthManagementPolicy()) {
            const zor::fwt::IcePairBandwidthLimits policy = nominated.getBandwidthPolicy();
            // A policy of 64 kbit/s becomes 64000 bit/s. With a total of 2000000, the audio codec
            // choice is then limited to 64000, while without a policy the limit is the total
            // itself.
            sendLimit = KbpsToBps(policy.send);
            receiveLimit = KbpsToBps(policy.receive);
        }
        updateAudioCodecsSelectionByBandwidth(*audio, total, std::min(total, sendLimit));
        // The receive limit takes effect in Lync compatibility mode only. In other modes the
        // receivable payloads stay as they are, even if the pair has a policy.
        if (GetSipCompatibilityMode() == KDCM_LyncServer) {
            endpoint::DeactivatePayloadsByBandwidth(audio->GetReceivablePayloads(), receiveLimit);
        }
        static_cast<endpoint::AudioStream&>(*audio).SetG7221EndianMode(
            DoesPeerUseBigEndianG7221() ? zor::medialib::G7221_ENDIAN_SWAP
                                        : zor::medialib::G7221_ENDIAN_NATIVE);
    }
    if (!m_mediaSession->ApplyTransmitBandwidth(total)) {
        m_category.Notice("SessionUpdate fails because of insufficient bandwidth");
        setLastError(KDTError(20008));
        return false;
    }
    return true;
}

// Brings ICE in line with what the peer sent, stream by stream, and returns whether any enabled
// stream still uses it. sessionUpdate needs the result to decide on probing.
bool EndpointCall::followUpIce(bool remoteOffer) {
    bool anyUsesIce = false;
    // This is a copy of the list, so a change to the session's own list during the loop does not
    // affect the walk.
    const endpoint::Session::StreamList streams = m_mediaSession->GetStreams();
    for (const auto& stream : streams) {
        // The manager is tested again on each pass, since it is used inside the loop and may be
        // gone after an earlier pass.
        if (m_iceManager == nullptr) {
            break;
        }
        if (stream->IsDisabled()) {
            continue;
        }
        // A stream without complete remote credentials stops ICE. Its remaining remote entries,
        // such as a user fragment without candidates, are cleared so that they do not count at the
        // next update.
        if (!UsesIce(*stream, remoteOffer)) {
            m_iceManager->TerminateIce(stream);
            if (stream->GetIceStream() != nullptr) {
                stream->GetIceStream()->remoteCredentials.clear();
            }
            continue;
        }
        // An offer that gives a failed stream candidates runs ICE on it again.
        if (remoteOffer && stream->GetIceStream()->state == zor::fwt::KDIS_Failed) {
            // UsesIce returned true for this stream, so its ICE stream is not null. Only the
            // failed state goes back to idle; completed or running ICE is left alone.
            stream->GetIceStream()->state = zor::fwt::KDIS_Idle;
        }
        anyUsesIce = true;
    }
    // An answer in which no stream uses ICE ends it for the whole call. After an offer without ICE
    // the manager is kept.
    if (!anyUsesIce && !remoteOffer && m_iceManager != nullptr) {
        m_category.Info("the peer does not do ICE");
        m_iceManager.reset();
    }
    // The side that applied an answer made the offer and controls.
    if (anyUsesIce && m_iceManager != nullptr) {
        m_iceManager->SetControlling(!remoteOffer);
    }
    return anyUsesIce;
}
