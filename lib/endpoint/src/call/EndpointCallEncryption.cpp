// The call's media encryption: plain RTP, SDES-keyed SRTP, best-effort SRTP
// for Microsoft peers or DTLS-SRTP for WebRTC calls, chosen from the
// endpoint's policy and the SIP transport and revised from the peer's SDP.
// No key material reaches a log line.

#include <memory>
#include <string>
#include <vector>

#include "FilterGraphs/DtlsChannelHolderView.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointSipServices.h"
#include "zor/base/KDTError.h"
#include "zor/base/SettingsIO.h"
#include "zor/dtls/DtlsManager.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/encryption/SRTPSuites.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/net/Certificate.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SdpTransportType.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipClient.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipSessions.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/TLSProfile.h"
#include "zor/sip/UaCore.h"

using zor::medialib::MediaStreamType;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpTransportType;

namespace {

// Bit tested by IsSRTPRequired: a policy value of 6 has it set and makes SRTP mandatory, a value
// of 3 does not.
constexpr std::uint32_t kRejectNonSrtpOffers = 4U;
constexpr std::int32_t kFailNegativeReply = 20004;
constexpr std::int32_t kDtlsSetupFailed = 40016;

// Covers SDES and DTLS profiles alike. A type not named here counts as unprotected, even RTP/AVP
// with crypto attributes, so code that accepts best effort has to test for that itself.
bool IsSecureProfile(SdpTransportType type) {
    return type == zor::sip::SDP_TRANSPORT_RTP_SAVP ||
           type == zor::sip::SDP_TRANSPORT_TCP_RTP_SAVP ||
           type == zor::sip::SDP_TRANSPORT_UDP_TLS_RTP_SAVPF;
}

bool IsBfcpLine(const SdpMediaChannel& line) {
    return line.m_nTransportType == zor::sip::SDP_TRANSPORT_UDP_BFCP ||
           line.m_nTransportType == zor::sip::SDP_TRANSPORT_TCP_BFCP ||
           line.m_nTransportType == zor::sip::SDP_TRANSPORT_TCP_TLS_BFCP;
}

bool IsWebRtc(zor::sip::SIPSubType subType) {
    return subType == zor::sip::SIP_WEBRTC || subType == zor::sip::SIP_WEBRTC_PRESENATION;
}

bool IsSecureUrl(const SipURL* url) {
    return url != nullptr && (url->IsSecure() || url->IsTransportSecure());
}

bool IsTlsHop(const std::shared_ptr<zor::sip::SipCallContext>& context) {
    return context != nullptr &&
           context->remote.hop.getTransport().GetType() == SipTransportType::TLS;
}

// Looks at the first content value only. An empty result covers a missing attribute and one
// without values, and RemoteLineOf takes it to mean main video.
std::string ContentOf(const SdpMediaChannel& line) {
    const zor::sip::SdpContentAttribute* content = line.FindContentAttribute();
    if (content == nullptr || content->GetValues().empty()) {
        return {};
    }
    return content->GetValues().front();
}

// The remote line that carries a stream of that kind; ports 0 never match.
const SdpMediaChannel* RemoteLineOf(const zor::sip::SdpSession& remote, MediaStreamType kind) {
    for (const auto& line : remote.m_MediaChannels) {
        if (line == nullptr || line->m_nPort == 0) {
            continue;
        }
        const std::string content = ContentOf(*line);
        switch (kind) {
            case zor::medialib::MEDIA_STREAM_AUDIO:
                if (line->m_nMediaType == SdpMediaChannel::MEDIA_AUDIO) {
                    return line.get();
                }
                break;
            // Slides must be labelled as such; a video line without a content value goes to the
            // main video kinds below, so the two never share a line.
            case zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO:
                if (line->m_nMediaType == SdpMediaChannel::MEDIA_VIDEO &&
                    content == zor::sip::SdpContentAttribute::SDP_CONTENT_SLIDES) {
                    return line.get();
                }
                break;
            case zor::medialib::MEDIA_STREAM_FECC:
                if (line->m_nMediaType == SdpMediaChannel::MEDIA_APPLICATION &&
                    (line->m_nTransportType == zor::sip::SDP_TRANSPORT_RTP_AVP ||
                     line->m_nTransportType == zor::sip::SDP_TRANSPORT_RTP_AVPF ||
                     line->m_nTransportType == zor::sip::SDP_TRANSPORT_RTP_SAVP)) {
                    return line.get();
                }
                break;
            case zor::medialib::MEDIA_STREAM_BFCP:
                if (line->m_nMediaType == SdpMediaChannel::MEDIA_APPLICATION &&
                    line->m_nTransportType == zor::sip::SDP_TRANSPORT_UDP_BFCP) {
                    return line.get();
                }
                break;
            case zor::medialib::MEDIA_STREAM_TEXT:
                if (line->m_nMediaType == SdpMediaChannel::MEDIA_TEXT) {
                    return line.get();
                }
                break;
            case zor::medialib::MEDIA_STREAM_VIDEO:
            case zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO:
            case zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO:
                if (line->m_nMediaType == SdpMediaChannel::MEDIA_VIDEO &&
                    (content.empty() ||
                     content == zor::sip::SdpContentAttribute::SDP_CONTENT_MAIN)) {
                    return line.get();
                }
                break;
            default:
                return nullptr;
        }
    }
    return nullptr;
}

// Besides dropping the profiles this prepares new keys: initLocalEncryption makes them only for a
// stream whose offered list is empty. Fingerprints stay as they are.
void ClearSrtp(endpoint::Stream& stream) {
    stream.GetOfferedSrtpProfiles().clear();
    stream.SetSelectedSrtpProfile(nullptr);
    stream.SetRemoteSrtpProfile(nullptr);
    stream.SetLocalSrtpProfileRef(nullptr);
    stream.SetRemoteSrtpProfileRef(nullptr);
}

std::shared_ptr<zor::sip::SRTPProfile> NewProfile(const std::string& suite, std::uint32_t tag) {
    auto profile = std::make_shared<zor::sip::SRTPProfile>();
    profile->suite = suite;
    profile->key = std::make_shared<zor::sip::SRTPKey>();
    profile->tag = tag;
    return profile;
}

}  // namespace

// The call as its DTLS manager sees it.
class EndpointCall::DtlsCallView : public zor::dtls::DtlsCall {
public:
    // Keeps a plain reference, so the call has to outlive this view.
    explicit DtlsCallView(EndpointCall& call) : m_call(call) {}

    bool HasEndpoint() const override { return m_call.GetEndpoint() != nullptr; }
    // The result is a reference, so a call without a media channel holder yields m_none, whose
    // lookups return null. Otherwise the view is cached and rebuilt only when the call has a
    // different holder.
    zor::dtls::DtlsMediaChannelHolder& GetMediaChannelHolder() override {
        const auto holder = m_call.GetMediaChannelHolder();
        if (holder != m_holder) {
            // The old view was built on a reference to the old holder, so it goes first, while
            // m_holder still keeps that holder alive.
            m_view.reset();
            m_holder = holder;
            if (m_holder != nullptr) {
                m_view = std::make_unique<FilterGraphs::DtlsChannelHolderView>(*m_holder);
            }
        }
        if (m_view == nullptr) {
            return m_none;
        }
        return *m_view;
    }
    void OnDtlsHandshakeCompleted() override { m_call.OnDtlsHandshakeCompleted(); }
    void OnDtlsHandshakingFailure(zor::dtls::DtlsError error) override {
        m_call.OnDtlsHandshakingFailure(error);
    }

private:
    class NoChannels : public zor::dtls::DtlsMediaChannelHolder {
    public:
        std::shared_ptr<zor::dtls::DtlsMediaChannel> GetMediaChannel(MediaStreamType,
                                                                     int) override {
            return nullptr;
        }
    };

    EndpointCall& m_call;
    std::shared_ptr<FilterGraphs::MediaChannelHolder> m_holder;
    // Declared after m_holder so that it is destroyed before the holder it refers to.
    std::unique_ptr<FilterGraphs::DtlsChannelHolderView> m_view;
    NoChannels m_none;
};

// Names the first source that shows TLS signalling, for the log; an empty string means none was
// found. Later sources are asked only when earlier ones fail: without a secure proxy, a dialog
// over TLS gives "dialog" even if the remote URL is secure too.
std::string EndpointCall::signallingSecureBy() const {
    if (IsSecureUrl(outboundProxy.get())) {
        return "outbound proxy";
    }
    if (activeDialog != nullptr && IsTlsHop(activeDialog->GetContext())) {
        return "dialog";
    }
    if (currentClient != nullptr && IsTlsHop(currentClient->GetContext())) {
        return "client";
    }
    if (IsSecureUrl(dynamic_cast<const SipURL*>(remoteAddress.GetURL()))) {
        return "remote URL";
    }
    return {};
}

bool EndpointCall::IsSRTPRequired() const {
    return (m_endpoint.GetMediaEncryptionPolicy() & kRejectNonSrtpOffers) != 0;
}

bool EndpointCall::mayRetryWithoutSRTP() const {
    return m_endpoint.IsRetryWithoutSRTPEnable() && !IsSRTPRequired();
}

// The order sets precedence: the call's own SRTP-disabled flag beats the debugging option, that
// beats the SRTP-without-TLS setting, and only then does the signalling transport decide. So after
// update_local_encyption has disabled SRTP, an override of 1 cannot bring it back.
bool EndpointCall::ShouldUseEncryption() const {
    const int override = m_endpoint.GetSettingsIO("DEBUG_EncryptionSettings")
                             .ReadInt("EncryptedMediaPolicy", 0, 2, 0);
    if (IsSRTPDisabled()) {
        m_category.Debug("media encryption disabled for this call");
        return false;
    }
    if (override == 1 || override == 2) {
        m_category.Debug("as a debugging option, media encryption permanently %s",
                         override == 1 ? "enabled" : "disabled");
        if (override == 2 && !m_overrideWarned) {
            m_overrideWarned = true;
            m_category.Warn("media encryption of this call is switched off by a debugging option");
        }
        return override == 1;
    }
    if (m_endpoint.IsSRTPWithoutTLSEnable()) {
        m_category.Debug("media encryption permanently enabled");
        return true;
    }
    const std::string by = signallingSecureBy();
    if (by.empty()) {
        return false;
    }
    m_category.Debug("allowing encryption based on %s transport", by.c_str());
    return true;
}

// Brings each stream's keys, transport and policy in line with ShouldUseEncryption. It can be run
// repeatedly: while encryption stays on, streams that already offer profiles keep their keys, so a
// caller that wants new ones runs ClearSrtp first. Without a media session nothing changes, not
// even the stored mode.
void EndpointCall::initLocalEncryption() {
    const std::shared_ptr<endpoint::Session> session = getMediaSession();
    if (session == nullptr) {
        return;
    }
    const bool encrypt = ShouldUseEncryption();
    const bool webRtc = IsWebRtc(subType);
    std::uint32_t mode = kEncryptionNone;
    if (encrypt) {
        // Best effort applies only to the initial offer of an outbound call. Once the answer has
        // cleared the pending flag, another run yields kEncryptionSrtp instead.
        mode = m_endpoint.IsMSBestEffortSRTPEnable() && GetCallInfo().outbound &&
                       IsInitialOfferPending()
                   ? kEncryptionBestEffort
                   : kEncryptionSrtp;
        const bool lync = m_endpoint.GetSIPCompatibilityMode() == KDCM_LyncServer;
        bool keysMade = false;
        for (const auto& stream : session->GetStreams()) {
            // WebRTC streams are keyed through DTLS, so they get a local fingerprint in place of
            // SDES profiles and do not set keysMade. One that already has a fingerprint is left
            // alone.
            if (webRtc) {
                if (!stream->GetLocalFingerprint()) {
                    ClearSrtp(*stream);
                    stream->SetLocalFingerprint(endpoint::GetWebRtcTlsProfile());
                }
                continue;
            }
            if (!stream->GetOfferedSrtpProfiles().empty()) {
                keysMade = true;
                continue;
            }
            stream->SetLocalFingerprint(nullptr);
            stream->SetRemoteFingerprint(nullptr);
            std::vector<std::shared_ptr<zor::sip::SRTPProfile>> list;
            // A Lync server gets a single suite; other peers get each supported suite with tags 1,
            // 2, 3 and so on in list order, which makes the first suite the one that keys our
            // sending at the start.
            if (lync) {
                auto profile = NewProfile(zor::encryption::AES128_SHA1_80, 1);
                profile->lifetime = 31;
                list.push_back(std::move(profile));
            } else {
                std::uint32_t tag = 1;
                for (const std::string& suite : zor::encryption::SUPPORTED_PROFILES) {
                    list.push_back(NewProfile(suite, tag++));
                }
            }
            // Our first entry keys what we send until the answer selects one;
            // the peer's key comes only from the peer's SDP.
            stream->SetLocalSrtpProfileRef(list.front());
            stream->SetRemoteSrtpProfileRef(nullptr);
            // Moved only now because list.front() is read above. The list must have an entry by
            // then, so SUPPORTED_PROFILES may not be empty.
            stream->GetOfferedSrtpProfiles() = std::move(list);
            keysMade = true;
        }
        // Reached when the SRTP-without-TLS setting or the debugging override allowed encryption.
        // The flag makes IsMediaSecured return false, stays set on later runs of this method and
        // keeps the warning to one.
        if (keysMade && signallingSecureBy().empty()) {
            if (!m_keysWithoutTls) {
                m_category.Warn(
                    "SDES keys of this call go over signalling that is not TLS; its media is "
                    "not counted as secured");
            }
            m_keysWithoutTls = true;
        }
    } else {
        for (const auto& stream : session->GetStreams()) {
            stream->GetOfferedSrtpProfiles().clear();
            stream->SetSelectedSrtpProfile(nullptr);
            stream->SetRemoteSrtpProfile(nullptr);
            stream->SetLocalSrtpProfileRef(nullptr);
            stream->SetRemoteSrtpProfileRef(nullptr);
        }
    }
    m_mediaEncryptionMode = mode;
    for (const auto& stream : session->GetStreams()) {
        if (stream->GetKind() == zor::medialib::MEDIA_STREAM_BFCP) {
            continue;
        }
        const bool tcp = zor::sip::isTCPTransportType(stream->GetTransport());
        std::string profile;
        // Best effort takes the plain names: a UDP stream is offered as RTP/AVP with its profiles
        // still listed, while kEncryptionSrtp gives RTP/SAVP, or UDP/TLS/RTP/SAVPF for WebRTC. The
        // policy set below tells best effort from no encryption.
        if (mode == kEncryptionSrtp) {
            profile = tcp ? "TCP/RTP/SAVP" : (webRtc ? "UDP/TLS/RTP/SAVPF" : "RTP/SAVP");
        } else {
            profile = tcp ? "TCP/RTP/AVP" : "RTP/AVP";
        }
        stream->SetTransport(profile);
        stream->SetEncryptionPolicy(mode);
    }
}

// One unprotected media line is enough for false. A session with no lines, or with BFCP only,
// gives true; a missing session gives false.
bool EndpointCall::is_session_secure(const zor::sip::SdpSession* remote) const {
    if (remote == nullptr) {
        return false;
    }
    for (const auto& line : remote->m_MediaChannels) {
        if (line == nullptr || IsBfcpLine(*line)) {
            continue;
        }
        if (!IsSecureProfile(line->m_nTransportType)) {
            return false;
        }
    }
    return true;
}

// Revises the encryption after the peer's SDP. The first unprotected line settles the outcome:
// refuse the offer, end the call, or fall back to plain RTP for all streams. Only when each line
// passes are changed keys looked for. After CallEnded the caller must not go on with the
// negotiation; after RefusedOffer nothing here has been altered.
EndpointCall::EncryptionUpdate EndpointCall::update_local_encyption(
    const zor::sip::SdpSession* remote, bool remoteIsOffer) {
    if (remote == nullptr) {
        initLocalEncryption();
        return EncryptionUpdate::Applied;
    }
    for (const auto& line : remote->m_MediaChannels) {
        if (line == nullptr) {
            continue;
        }
        if (IsBfcpLine(*line)) {
            m_category.Trace("skipped checking security for BFCP channel");
            continue;
        }
        if (IsSecureProfile(line->m_nTransportType)) {
            continue;
        }
        // RTP/AVP with crypto attributes is how a best-effort peer announces SRTP, so with that
        // setting on it does not count as a plain line.
        if (m_endpoint.IsMSBestEffortSRTPEnable() &&
            line->m_nTransportType == zor::sip::SDP_TRANSPORT_RTP_AVP &&
            line->GetNumCryptoAttributes() > 0) {
            continue;
        }
        m_category.Debug("Remote offer does not use SRTP");
        if (IsSRTPRequired() && m_mediaEncryptionMode != kEncryptionNone) {
            if (remoteIsOffer) {
                m_category.Notice("refusing an offer without SRTP: SRTP is required");
                return EncryptionUpdate::RefusedOffer;
            }
            m_category.Notice(
                "the peer answered without SRTP and SRTP is required; ending the call");
            reset(KDTError(kFailNegativeReply));
            return EncryptionUpdate::CallEnded;
        }
        // Set before initLocalEncryption, which asks ShouldUseEncryption and then clears the
        // profiles of every stream. The flag also holds later runs to plain RTP.
        SetSRTPDisabled(true);
        initLocalEncryption();
        return EncryptionUpdate::Applied;
    }
    const std::shared_ptr<endpoint::Session> session = getMediaSession();
    // Key changes are looked for only in an established call, and only on streams that already
    // have a remote profile; a first exchange has nothing to compare.
    if (session != nullptr && GetState() == zor::sip::ESTABLISHED) {
        for (const auto& stream : session->GetStreams()) {
            const auto& current = stream->GetRemoteSrtpProfile();
            if (current == nullptr) {
                continue;
            }
            const SdpMediaChannel* line = RemoteLineOf(*remote, stream->GetKind());
            const zor::sip::SdpCryptoAttribute* crypto =
                line != nullptr ? line->FindCryptoAttribute(0) : nullptr;
            if (crypto == nullptr ||
                zor::encryption::AreSRTPProfilesEquivalent(crypto->GetProfile(), *current)) {
                continue;
            }
            m_category.Info("remote SRTP key of the %s channel changed; updating the local key",
                            endpoint::Stream::KindText(stream->GetKind()));
            // Empties the offered list, so the initLocalEncryption call below makes new profiles
            // for this stream while the others keep theirs.
            ClearSrtp(*stream);
        }
    }
    initLocalEncryption();
    return EncryptionUpdate::Applied;
}

namespace {

const SdpMediaChannel* FirstChannel(const zor::sip::SdpSession* remote) {
    return remote != nullptr && !remote->m_MediaChannels.empty()
               ? remote->m_MediaChannels.front().get()
               : nullptr;
}

// Narrower than IsSecureProfile: DTLS-SRTP is left out, and a null channel counts as an answer
// without SRTP.
bool IsSrtpAnswer(const SdpMediaChannel* first) {
    return first != nullptr && (first->m_nTransportType == zor::sip::SDP_TRANSPORT_RTP_SAVP ||
                                first->m_nTransportType == zor::sip::SDP_TRANSPORT_TCP_RTP_SAVP);
}

}  // namespace

// Both overloads below ask this, the first to acknowledge the 2xx and the second to end the call,
// so nothing may change the pending flag, the state or the mode between the two. A missing remote
// session counts as an answer without SRTP.
bool EndpointCall::isBestEffortAnswerRefused(const zor::sip::SdpSession* remote) const {
    return GetState() != zor::sip::FINISHED && getMediaSession() != nullptr &&
           m_endpoint.IsMSBestEffortSRTPEnable() && IsInitialOfferPending() &&
           !IsSrtpAnswer(FirstChannel(remote)) && IsSRTPRequired() &&
           m_mediaEncryptionMode != kEncryptionNone;
}

void EndpointCall::processInviteSuccessRespForBestEffortSRTP(zor::sip::Call::Dialog* dialog) {
    const zor::sip::SdpSession* remote = nullptr;
    if (dialog != nullptr) {
        // remote stays null when the dialog has no sessions or the remote one is not an
        // SdpSession; the other overload then treats the answer as lacking SRTP.
        if (const auto& sessions = dialog->GetCurrentSessions()) {
            remote = dynamic_cast<const zor::sip::SdpSession*>(sessions->GetRemoteSession().get());
        }
    }
    if (dialog != nullptr && isBestEffortAnswerRefused(remote)) {
        // The 2xx is acknowledged before the hang-up sends its BYE.
        if (auto* acceptor = dialog->GetInviteResponseAcceptor()) {
            acceptor->TransmitAck(nullptr);
            acceptor->ShouldReAckResponses(true);
        }
    }
    processInviteSuccessRespForBestEffortSRTP(remote);
}

void EndpointCall::processInviteSuccessRespForBestEffortSRTP(const zor::sip::SdpSession* remote) {
    static const char* const kName = "processInviteSuccessRespForBestEffortSRTP";
    m_category.Trace("%s: state %s", kName, getStateName(GetState()));
    if (GetState() == zor::sip::FINISHED) {
        m_category.Debug("%s: Call has  already been finished", kName);
        return;
    }
    const std::shared_ptr<endpoint::Session> session = getMediaSession();
    if (session == nullptr) {
        m_category.Error("%s: m_pSession is NULL. Cannot execute this function", kName);
        return;
    }
    // The first media line speaks for the whole answer: an SDES-SRTP type there puts each stream
    // except BFCP on that transport, anything else strips the keys and moves them to RTP/AVP.
    if (m_endpoint.IsMSBestEffortSRTPEnable() && IsInitialOfferPending()) {
        const SdpMediaChannel* first = FirstChannel(remote);
        const bool srtp = IsSrtpAnswer(first);
        if (isBestEffortAnswerRefused(remote)) {
            SetInitialOfferPending(false);
            m_category.Notice(
                "the peer answered without SRTP and SRTP is required; ending the call");
            reset(KDTError(kFailNegativeReply));
            return;
        }
        for (const auto& stream : session->GetStreams()) {
            if (stream->GetKind() == zor::medialib::MEDIA_STREAM_BFCP) {
                continue;
            }
            if (srtp) {
                stream->SetTransport(zor::sip::ToString(first->m_nTransportType));
                stream->SetEncryptionPolicy(kEncryptionSrtp);
            } else {
                ClearSrtp(*stream);
                stream->SetTransport("RTP/AVP");
                stream->SetEncryptionPolicy(kEncryptionNone);
            }
        }
        // On a plain answer this keeps a later initLocalEncryption from turning SRTP on again; on
        // an SRTP answer it lifts an earlier ban.
        SetSRTPDisabled(!srtp);
        m_mediaEncryptionMode = srtp ? kEncryptionSrtp : kEncryptionNone;
    }
    // From here on the offer is settled: a second success response skips the block above, and
    // initLocalEncryption no longer picks best effort.
    SetInitialOfferPending(false);
}

bool EndpointCall::IsMediaSecured() const {
    const std::shared_ptr<endpoint::Session> session = getMediaSession();
    return session != nullptr && session->IsEncrypted() && !m_keysWithoutTls;
}

// Does nothing unless a WebRTC call in SRTP mode has a media session, so initLocalEncryption has
// to set the mode first. An existing manager is kept, which means remoteOffer counts only when the
// manager is created.
void EndpointCall::createDtlsManager(bool remoteOffer) {
    const std::shared_ptr<endpoint::Session> session = getMediaSession();
    if (session == nullptr || m_mediaEncryptionMode != kEncryptionSrtp || !IsWebRtc(subType)) {
        return;
    }
    if (m_dtlsManager == nullptr) {
        if (m_dtlsCall == nullptr) {
            m_dtlsCall = std::make_shared<DtlsCallView>(*this);
        }
        m_dtlsManager = std::make_shared<zor::dtls::DtlsManager>(*m_dtlsCall, remoteOffer);
    }
    // Enabled streams with a DTLS stream go back to IDLE, also under a manager from an earlier
    // round, so that their state starts afresh.
    for (const auto& stream : session->GetStreams()) {
        if (!stream->IsDisabled() && stream->GetDtlsStream() != nullptr) {
            stream->GetDtlsStream()->state = zor::dtls::IDLE;
        }
    }
}

// One stream with a complete fingerprint is enough; a fingerprint without a hash function or text
// does not count.
bool EndpointCall::hasWaitingForDtlsHandshaking() const {
    const std::shared_ptr<endpoint::Session> session = getMediaSession();
    if (session == nullptr) {
        return false;
    }
    for (const auto& stream : session->GetStreams()) {
        const auto& remote = stream->GetRemoteFingerprint();
        if (remote != nullptr && remote->hashFunction != zor::encryption::HASH_FUNC_NONE &&
            !remote->fingerprint.empty()) {
            return true;
        }
    }
    return false;
}

// Needs createDtlsManager and a remote fingerprint beforehand; otherwise it logs and returns
// without recording an error.
void EndpointCall::DoDtlsHandshaking() {
    if (m_dtlsManager == nullptr || !hasWaitingForDtlsHandshaking()) {
        m_category.Debug("no DTLS handshake: no manager or no remote fingerprint");
        return;
    }
    m_dtlsManager->DoHandshaking(getMediaSession());
}

void EndpointCall::OnDtlsHandshakeCompleted() {
    m_category.Debug("DTLS handshake completed");
    if (HardwareHandler* handler = GetCallHardwareHandler()) {
        handler->OnUpdatedMediaSession();
    }
    start_pending_reinvite();
}

// The particular DTLS error is dropped: each failure is recorded as kDtlsSetupFailed before
// onActiveStateFailure takes over.
void EndpointCall::OnDtlsHandshakingFailure(zor::dtls::DtlsError /*error*/) {
    m_category.Debug("DTLS Handshaking failed.  Ending the call");
    setLastError(KDTError(kDtlsSetupFailed));
    onActiveStateFailure();
}

// Leaves certificate untouched when it returns false, which happens without an active dialog
// context, without an existing UaCore or when no certificate is found for the dialog's remote hop.
bool EndpointCall::CreateRemoteCertificate(
    std::shared_ptr<zor::net::CertificateWrapper>& certificate) {
    if (activeDialog == nullptr || activeDialog->GetContext() == nullptr ||
        !zor::sip::UaCore::Get().Exists()) {
        return false;
    }
    std::shared_ptr<zor::net::Certificate> peer;
    if (!zor::sip::UaCore::Get().GetRemoteCertificateForSecuredChannel(
            activeDialog->GetContext()->remote.hop, peer) ||
        peer == nullptr) {
        return false;
    }
    certificate = std::make_shared<zor::net::CertificateWrapper>(peer);
    return true;
}

std::shared_ptr<zor::net::CertificateWrapper> EndpointCall::GetRemoteCertificate() {
    // Only a success is cached, so a failed lookup is tried again on the next call.
    if (m_remoteCertificate == nullptr) {
        CreateRemoteCertificate(m_remoteCertificate);
    }
    return m_remoteCertificate;
}
