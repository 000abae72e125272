#pragma once

// The endpoint's SIP call: a point call that belongs to one endpoint and is
// the media session control's view of a call. It keeps the call's
// information record, drives the media hardware handler from the call's
// states, runs the call's empty-SDP and OPTIONS keep-alive timers and
// reports every state with its reason to the call's handlers. The media
// hooks of the point call are the concrete call's.
//
// Used on the endpoint's dispatcher thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/dummy_mutex.hpp>
#include <boost/signals2/signal_type.hpp>

#include "bfcp/BfcpTypes.h"
#include "endpoint/EndpointObject.h"
#include "endpoint/IEndpointCall.h"
#include "endpoint/KDCallReasonCode.h"
#include "endpoint/VideoWindowHolder.h"
#include "recording/EndpointView.h"
#include "zor/base/EventSource.h"
#include "zor/base/KDTError.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/Timer.h"
#include "zor/dtls/DtlsTypes.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/MediaModes.h"
#include "zor/fwt/ICEError.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/medialib/DTMFTone.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/net/InetTransportType.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SdpMediaChannel.h"

class EndpointBase;
class EndpointCallEventHandler;
class SipProduct;
class FECCManager;
class HardwareHandler;

namespace zor::sip {
class SdpSession;
class SipLocalEndpoint;
class SipRemoteEndpoint;
class SipInviteService;
}  // namespace zor::sip
namespace zor::net {
struct CertificateWrapper;
class inet_address;
}  // namespace zor::net
namespace zor::dtls {
class DtlsManager;
}
namespace zor::fwt {
class IceMediaChannel;
}
namespace zor::sip {
class SdpSession;
}
namespace endpoint {
class Stream;
}
namespace presentation {
class PresentationMediaControl;
}
namespace presentation {
class BfcpPresentationMediaControl;
class PresentationCallControl;
}  // namespace presentation
namespace endpoint {
class BfcpApplicationStream;
}
// presentation in the call
class EndpointCallProxy;
namespace presentation {
enum class PresentationMediaControlType : std::int32_t;
}  // namespace presentation
namespace endpoint {
class AudioStream;
class CallNetworkIO;

class IceManager;
class PresentationVideoStream;
class SessionTranslator;
class Stream;
class StreamTransportChannels;
class TextStream;
class VideoStream;
class PresentationManager;
class RtpRtcpKeepaliveManager;
}  // namespace endpoint
namespace endpoint {
class CallStatHelper;
class SessionTranslator;
enum class RemotePeerType : int;
}  // namespace endpoint

class EndpointCall
    : public zor::sip::PointCall,
      public endpoint::IEndpointCall,
      public events::GenericEventsSource::EventsHandlerAdapter<EndpointCallEventHandler*> {
public:
    using CallEvents = events::GenericEventsSource::EventsHandlerAdapter<EndpointCallEventHandler*>;

    // A session established without media is hung up after this long.
    static constexpr unsigned kEmptySdpSeconds = 32;
    // The in-dialog OPTIONS period of an unregistered outgoing call.
    static constexpr unsigned kOptionsKeepaliveSeconds = 90;
    // The ring timer of incoming and ringing calls.
    static constexpr unsigned kRingSeconds = 86400;

    // The TOS bytes the call's sockets are made with.
    struct SocketTos {
        std::uint8_t video = 0;
        std::uint8_t audio = 0;
        std::uint8_t rtcp = 0;
    };
    // Inclusive.
    struct PortRange {
        std::uint16_t first = 0;
        std::uint16_t last = 0;
    };

    // Hangs its call up when a session without media outlives its time.
    class EmptySDPCallTimer : public zor::base::Timer {
    public:
        EmptySDPCallTimer(boost::asio::io_context& loop, EndpointCall* call)
            : Timer(loop), m_call(call) {}
        ~EmptySDPCallTimer() override { Shutdown(); }

    protected:
        void OnExpired() override;

    private:
        EndpointCall* m_call;
    };

    // Outgoing call (the call information's outbound flag set); an empty
    // Call-ID gets a generated one.
    EndpointCall(EndpointBase& endpoint, const std::string& callId, zor::sip::SIPSubType subType);
    // Incoming call for the INVITE the service holds.
    EndpointCall(EndpointBase& endpoint, const zor::sip::SipInviteService& service,
                 zor::sip::SIPSubType subType);
    ~EndpointCall() override;

    EndpointBase& getEndpoint() const { return m_endpoint; }
    // The endpoint; none once the call is being destroyed.
    virtual EndpointBase* GetEndpoint() const { return m_endpointPtr; }
    // The endpoint goes: the call no longer reaches it.
    void DetachEndpoint() { m_endpointPtr = nullptr; }
    const std::string& GetCallId() const { return callId; }
    zor::log::Category& GetLogCategory() const { return m_category; }

    // Every handler of any interface the call serves (its own and the views'
    // handlers); events of one interface reach only its handlers.
    events::GenericEventsSource& GetEventsSource() { return m_events; }

    // ---- the endpoint's view of the call
    zor::sip::KDCallState GetState() const override;
    zor::sip::KDCallMode GetMode() const override { return mode; }
    zor::sip::KDCallState GetPreviousState() const { return previousState; }
    zor::sip::KDCallMode GetPreviousMode() const override { return previousMode; }
    zor::sip::SIPSubType GetSipSubType() const override { return subType; }
    int GetSipCompatibilityMode() const override { return m_compatibilityMode; }
    // ESTABLISHED with no ICE check and no DTLS handshake running.
    bool isCallFullyEstablished() const override;
    bool isICEProbingInProgress() const;
    bool isDtlsHandshakingInProgress() const;

    virtual bool IsH323Call() const { return subType == zor::sip::SIP_H323; }
    virtual bool IsRinging() const { return state == zor::sip::RECV_RINGING; }
    bool IsLocalHeld() const override {
        return isCallFullyEstablished() && mode == zor::sip::KDCallMode_LocalHold;
    }
    bool IsRemoteHeld() const override {
        return isCallFullyEstablished() && mode == zor::sip::KDCallMode_RemoteHold;
    }
    virtual bool IsModeReplying() const { return state == zor::sip::MODE_REPLYING; }
    virtual bool IsFinished() const { return state == zor::sip::FINISHED; }
    // The call's text manager (the desktop endpoint's calls have one).
    std::shared_ptr<t140::TextManager> GetTextManager() const override = 0;

    // ---- state, reasons and hang-up
    // The reason code of an engine error.
    static KDCallReasonCode GetKDCallReasonCodeFromKDTError(const KDTError& error);
    // The mapped last error; without one, StillActive while the call runs.
    KDCallReasonCode GetReasonCode() const;
    // The INVITE's final response code.
    long GetSIPResultCode() const;
    void setLastError(const KDTError& error);
    // Raises the call-state event for `state` and nothing else.
    void FireOnNewState(zor::sip::KDCallState state);

    // Records the error in the call and its information record and hangs
    // the call up; 20000 ends it without BYE, and 20000 and 80009 also drop
    // the retired clients and dialogs.
    virtual void reset(const KDTError& error);
    const KDTError& GetError() const { return m_error; }
    // Ends the call when the endpoint shuts its calls down: stops an
    // outgoing presentation, drops retired clients and dialogs, ends camera
    // control and detaches every handler.
    virtual void Terminate();
    // When the call is finished, takes it out of the endpoint's collection
    // and answers true; false otherwise.
    virtual bool Remove();
    // Saves the call's information record to its call log (nothing without
    // one).
    virtual void UpdateCallLog();

    // The guarded call operations: refused while another call is active (an
    // RDP call only while another RDP call is).
    virtual bool InviteNoActiveCall();
    virtual bool ReinviteNoActiveCall();
    virtual bool AnswerNoActiveCall();
    virtual bool ResumeNoActiveCall();

    // The collection's shared pointer to this call, to the call it was
    // transferred from and to the call a transfer of it made; empty when
    // absent.
    std::shared_ptr<EndpointCall> FindSelf() const;
    std::shared_ptr<EndpointCall> GetPreviousEndpointCall() const;
    std::shared_ptr<EndpointCall> GetNextEndpointCall() const;

    // ---- media hardware
    // The handler of this call's kind (RDP or not); none without one.
    HardwareHandler* GetCallHardwareHandler() const;
    bool ownsHardware() const;
    void releaseHardware();

    // ---- bandwidth (the setters are with the call's bandwidth below)
    std::uint32_t GetConfiguredBandwidth() const { return m_configuredBandwidth; }

    // ---- the information record
    EndpointObject::CallInfo& GetCallInfo() { return *m_callInfo; }
    const EndpointObject::CallInfo& GetCallInfo() const { return *m_callInfo; }
    const std::shared_ptr<EndpointObject::CallInfo>& GetCallInfoPtr() const { return m_callInfo; }
    EndpointObject::BandwidthInfo& GetBandwidthInfo() { return m_bandwidthInfo; }
    const EndpointObject::BandwidthInfo& GetBandwidthInfo() const { return m_bandwidthInfo; }
    void SetCallLog(calllog::ICallLog* log) { m_callInfo->callLog = log; }
    calllog::ICallLog* GetCallLog() const { return m_callInfo->callLog; }
    // Through the record, so a stored row follows.
    void SetMetaData(const std::string& data) { m_callInfo->SetMetaData(data); }
    void SetSynchronizationPending(bool pending) { m_callInfo->SetSynchronizationPending(pending); }

    // True for a text of at least 6 characters that begins with "h323:"
    // (the first letter may be upper case, and is then lowered in `url`).
    static bool IsH323Url(std::string& url);

    // The local end of the confirmed dialog, else of the early one; null
    // without a dialog.
    const zor::sip::SipLocalEndpoint* getLocalEndpoint() const;
    // The remote end of the confirmed dialog; null without one.
    const zor::sip::SipRemoteEndpoint* get_remote_endpoint() const;

    // ---- what the call was made with
    bool IsOfferAudio() const { return m_offerAudio; }
    bool IsAcceptAudio() const { return m_acceptAudio; }
    bool IsOfferVideo() const { return m_offerVideo; }
    bool IsAcceptVideo() const { return m_acceptVideo; }
    bool IsOfferPresentation() const { return m_offerPresentation; }
    bool IsAcceptPresentation() const { return m_acceptPresentation; }
    bool IsOfferText() const { return m_offerText; }
    void SetOfferText(bool offer) { m_offerText = offer; }
    KDMediaMode GetAllowedAudioMode() const { return m_allowedAudioMode; }
    KDMediaMode GetAllowedVideoMode() const { return m_allowedVideoMode; }
    KDMediaMode GetAllowedPresentationMode() const { return m_allowedPresentationMode; }
    KDMediaMode GetAllowedTextMode() const { return m_allowedTextMode; }
    bool IsUseDynamicBandwidth() const { return m_useDynamicBandwidth; }
    // Taken by each video stream made afterwards.
    void SetUseDynamicBandwidth(bool use) { m_useDynamicBandwidth = use; }
    bool IsArtEnabled() const { return m_artEnabled; }
    bool IsFavorPrimaryVideo() const { return m_favorPrimaryVideo; }
    bool IsBfcpEnabled() const { return m_bfcpEnabled; }
    void SetBfcpEnabled(bool enabled) { m_bfcpEnabled = enabled; }
    bool IsSRTPDisabled() const { return m_srtpDisabled; }
    void SetSRTPDisabled(bool disabled) { m_srtpDisabled = disabled; }
    bool IsInitialOfferPending() const { return m_initialOfferPending; }
    void SetInitialOfferPending(bool pending) { m_initialOfferPending = pending; }
    bool IsRtcpMultiplexingEnabled() const { return m_rtcpMultiplexing; }
    bool IsLocalDtmfPlayback() const { return m_localDtmfPlayback; }
    bool IsIceInUse() const { return m_iceInUse; }
    bool IsFeccEnabled() const { return m_feccEnabled; }
    bool IsTextEnabled() const { return m_textEnabled; }
    int GetPresentationStreamCounter() const { return m_presentationStreamCounter; }
    const SocketTos& GetSocketTos() const { return m_socketTos; }
    const PortRange& GetUdpPortRange() const { return m_udpPortRange; }
    const PortRange& GetTcpPortRange() const { return m_tcpPortRange; }
    const std::shared_ptr<FECCManager>& GetFECCManager() const { return m_feccManager; }
    const std::map<zor::medialib::MediaStreamType, std::vector<endpoint::Codec>>& GetOfferCodecs()
        const {
        return m_offerCodecsOnly;
    }
    bool HasEmptySDPTimer() const { return m_emptySdpTimer != nullptr; }
    bool HasOptionsKeepaliveTimer() const { return m_optionsTimer != nullptr; }

    // ---- members other parts of the call set
    void SetVideoWindowHolder(std::unique_ptr<endpoint::VideoWindowHolder> holder) {
        m_videoWindowHolder = std::move(holder);
    }
    void SetPresentationManager(std::shared_ptr<endpoint::PresentationManager> manager) {
        m_presentationManager = std::move(manager);
    }
    const std::shared_ptr<endpoint::PresentationManager>& GetPresentationManager() const {
        return m_presentationManager;
    }

    // ---- endpoint::IEndpointCall
    bool Hangup() override;
    bool Answer() override;
    bool Resume() override;
    // Refused for RDP and WebRTC presentation calls.
    bool Hold(zor::sip::KDCallState next_state) override;
    IHardwareHandler* GetHardwareHandler() const override;
    endpoint::VideoWindowHolder* GetVideoWindowHolder() const override {
        return m_videoWindowHolder.get();
    }
    bool HasMediaSession() const override { return m_mediaSession != nullptr; }
    bool StartOutgoingPresentation(bool /*over_main_video*/) override { return false; }
    std::shared_ptr<FilterGraphs::MediaChannelHolder> GetMediaChannelHolder() const override {
        return m_channelHolder;
    }
    void SetMediaChannelHolder(std::shared_ptr<FilterGraphs::MediaChannelHolder> holder) {
        m_channelHolder = std::move(holder);
    }
    // The handler's state changed: media is initialised, made active, or
    // the call fails with the handler's error.
    void OnNewHardwareState() override;
    std::shared_ptr<endpoint::Session> getMediaSession() const override { return m_mediaSession; }
    void SetMediaSession(std::shared_ptr<endpoint::Session> session) {
        m_mediaSession = std::move(session);
    }
    // The socket thread of the call's sockets; none before the first socket.
    std::shared_ptr<zor::net::IOChannelDispatcher> GetNetworkDispatcher() const override;
    void RequestFullIntraframeRefresh() override;
    void OnUpdatedStatistics(const zor::medialib::CombinedStatistics& statistics,
                             std::shared_ptr<EndpointObject::MediaInfo> info) override;
    // The far end's camera-control state changed: raised to the call's
    // handlers while it has a media session and its handler is MediaActive.
    void OnUpdatedFECCState() override;
    bool IsTollanDualVideo() const override { return tollanDualVideo; }
    std::shared_ptr<endpoint::PresentationManager> GetOutgoingPresentation() const override {
        return m_presentationManager;
    }
    std::shared_ptr<EndpointObject::MediaInfo> GetMediaInfo() const { return m_mediaInfo; }

    // Raised when ICE probing of the call completes.
    using ice_probing_completed_signal = boost::signals2::signal_type<
        void(), boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;
    ice_probing_completed_signal ice_probing_completed;

    // The recording notices' view of the call; the same object for the
    // call's life. Hand it out aliased to the call's own shared pointer.
    class RecordingView : public recording::CallView {
    public:
        explicit RecordingView(EndpointCall& call) : m_call(call) {}
        int GetState() const override { return m_call.GetState(); }
        std::string GetCallId() const override { return m_call.GetCallId(); }
        int GetConferenceMarker() const override { return m_call.isConferenceServer ? 1 : 0; }
        bool IsPresentationReinvitePending() const override { return false; }
        void AddCallHandler(recording::CallViewEventHandler* handler) override {
            m_call.GetEventsSource().AddHandler(handler);
        }
        void RemoveCallHandler(recording::CallViewEventHandler* handler) override {
            m_call.GetEventsSource().RemoveHandler(handler);
        }
        EndpointCall& GetCall() const { return m_call; }

    private:
        EndpointCall& m_call;
    };
    RecordingView& GetRecordingView() { return m_recordingView; }

    // ---- zor::sip::PointCall
    // Keeps the record, drives the hardware handler and the timers, and
    // reports the state to the signal and the handlers.
    void onNewState() override;
    // Stops an outgoing presentation and the OPTIONS keep-alive, then the
    // base hang-up; the endpoint hears of it.
    void doHangup(bool local, int errorCode, const std::string& text) override;
    // A call that still owns the hardware is kept.
    bool isDeletable(bool force) override;
    // Drops the OPTIONS keep-alive and the sockets.
    void onMarkAsDeletable() override;
    // Re-arms the OPTIONS keep-alive a full period from now.
    void onReadyForNewClient() override;
    void doMute() override;
    void doUnmute() override;

    // ======== transfer and redirect (EndpointCallTransfer.cpp) ========
    using zor::sip::PointCall::DualTransfer;
    using zor::sip::PointCall::Redirect;
    using zor::sip::PointCall::Transfer;
    // H.323, RDP and WebRTC presentation calls cannot be transferred.
    static bool IsTransferableKind(zor::sip::SIPSubType subType);
    // Throws zor::base::InvalidStringParameterException (code 2, "Invalid
    // syntax") for a target that is not a SIP URI and
    // endpoint::AddressFamilyMismatchException for an IP literal of the
    // other family than `localAddress`; host names pass.
    static void Transfer_Validate(const zor::net::inet_address& localAddress,
                                  const std::string& target);
    static void DualTransfer_Validate(const zor::net::inet_address& localAddress,
                                      const std::string& myTarget, const std::string& peerTarget);
    // Blind transfer (REFER) to `target`; a "webrtc:" target is sent as
    // "sip:". Validation exceptions propagate.
    virtual bool Transfer(const std::string& target, const std::string& displayName);
    // Attended transfer: a new call to `myTarget` while the peer is asked to
    // call `peerTarget`; the new call, empty on failure. (The point call's
    // DualTransfer of two addresses answers bool, hence the name.)
    std::shared_ptr<EndpointCall> DualTransferToNewCall(const SipAddress& myTarget,
                                                        const SipAddress& peerTarget);
    std::shared_ptr<EndpointCall> DualTransfer(const std::string& myTarget,
                                               const std::string& myDisplayName,
                                               const std::string& peerTarget,
                                               const std::string& peerDisplayName);
    // Attended transfer carried by `transferredCall`, which must not have
    // started.
    bool DualTransfer(const SipAddress& myTarget, const SipAddress& peerTarget,
                      const std::shared_ptr<EndpointCall>& transferredCall);
    bool DualTransfer(const std::string& myTarget, const std::string& myDisplayName,
                      const std::string& peerTarget, const std::string& peerDisplayName,
                      const std::shared_ptr<EndpointCall>& transferredCall);
    // Accepts the peer's REFER; the call to the transfer target, empty when
    // nothing was accepted.
    std::shared_ptr<EndpointCall> AcceptTransfer();
    // A new outgoing call of the endpoint with this call's settings.
    std::shared_ptr<EndpointCall> createTransferredCall();
    void setTransferredCallProps(const std::shared_ptr<EndpointCall>& newCall);
    // Answers the ringing INVITE with 301 (`permanent`) or 302 to `target`.
    virtual bool Redirect(const std::string& target, bool permanent);
    bool Redirect(const std::string& target, std::optional<bool> permanent);
    void onTransferOffered() override;
    void OnTransferAccepted() override;
    void OnTransferRejected() override;
    void OnTransferNegativeResponse() override;
    // The engine error of a SIP call error into the call and its record;
    // errors above 32 are ignored.
    void onError(Error error) override;
    static KDTError KDTErrorFromCallError(Error error);
    // How long an offered transfer waits for the application.
    static constexpr unsigned kReferSeconds = 20;
    // ======== end of transfer and redirect ========

    // ======== streams and media modes (EndpointCallStreams.cpp) ========
    // "NONE" then the text of each set bit, joined by "|".
    static std::string MediaModeText(KDMediaMode mode);
    // Log name of a stream kind; "" outside 1 to 8.
    static const char* MediaStreamTypeName(zor::medialib::MediaStreamType kind);

    // New streams with their sockets, owned by the caller; none when the
    // sockets cannot be had (logged) or for a negative multistream index.
    virtual std::shared_ptr<endpoint::Stream> createAudioStream(KDMediaMode mode, bool rtcpMux);
    virtual std::shared_ptr<endpoint::Stream> createMainVideoStream(KDMediaMode mode, bool rtcpMux);
    virtual std::shared_ptr<endpoint::Stream> createMultistreamOutgoingVideoStream(int index);
    virtual std::shared_ptr<endpoint::Stream> createMultistreamIncomingVideoStream(int index);
    virtual std::shared_ptr<endpoint::Stream> createApplicationStream(KDMediaMode mode);
    virtual std::shared_ptr<endpoint::Stream> create_text_stream(KDMediaMode mode, bool rtcpMux);
    // The placeholder keeping a stream's position (kind, index, name,
    // channel number and transport).
    virtual std::shared_ptr<endpoint::Stream> createDisabledStream(const endpoint::Stream& stream);

    // Result of find_and_enable_stream: found, and the channel number.
    struct StreamSlot {
        bool found = false;
        int channelNumber = -2;
    };
    StreamSlot find_and_enable_stream(zor::medialib::MediaStreamType kind, int index,
                                      KDMediaMode mode);
    void add_stream(const std::shared_ptr<endpoint::Stream>& stream, int channelNumber);
    // Replaces the first placed enabled stream of the kind by a placeholder.
    void disable_stream(zor::medialib::MediaStreamType kind);
    // Takes the stream out of negotiation and releases its sockets.
    void disableStream(const std::shared_ptr<endpoint::Stream>& stream);
    void deleteStream(const std::shared_ptr<endpoint::Stream>& stream);
    void on_rtcp_channel_released(endpoint::Stream& stream);
    // Bit 1 IPv4, bit 2 IPv6, from the media relays and the local address.
    int get_media_address_family() const;

    void SetOfferAudio(bool offer);
    void SetAcceptAudio(bool accept);
    void SetOfferVideo(bool offer);
    void SetAcceptVideo(bool accept);
    void SetAllowedAudioMode(KDMediaMode mode);
    void SetAllowedVideoMode(KDMediaMode mode);
    void SetAllowedTextMode(KDMediaMode mode);
    KDMediaMode GetAudioMode() const;
    KDMediaMode GetVideoMode() const;
    KDMediaMode GetTextMode() const;
    bool GetHasAudio() const;
    bool GetHasVideo() const;
    bool GetHasMediaType(zor::medialib::MediaStreamType kind,
                         zor::sip::SdpMediaChannel::MediaType sdpMediaType) const;
    bool GetIsChatEnabled() const;

    // Without a media session the mode is kept and applied with the session.
    void SetDTMFTransmitMode(zor::medialib::DTMFTransmissionMode mode);
    zor::medialib::DTMFTransmissionMode GetDTMFTransmitMode() const;
    bool SendDTMFTone(zor::medialib::DTMFTone tone);
    // The sockets of the call, made on first use; throws when the socket
    // thread pool is not initialized.
    endpoint::CallNetworkIO& GetCallNetworkIO();
    bool HasCallNetworkIO() const { return m_callNetworkIO != nullptr; }

    // ======== sessions and the active state (EndpointCallSessions.cpp) ========
    bool readyForActiveState() override;
    bool prepareActiveState(PrepareActiveStateReason reason, bool remoteOffer) override;
    void startActiveState() override;
    bool updateActiveState(UpdateActiveStateReason reason, const PayloadPtr& remote,
                           bool remoteOffer) override;
    void stopActiveState() override;
    void cleanupActiveState() override;
    void SendVideoIFrame() override;
    PayloadPtr createActiveSession(bool offer) override;
    PayloadPtr createHeldSession(bool remoteHeld) override;
    PayloadPtr resumeActiveSession() override;
    PayloadPtr createEmptySession() override;
    bool hasEmptySDP(const PayloadPtr& payload) const override;
    bool isHeldSession(const PayloadPtr& payload, bool remoteOffer) const override;
    bool isActiveSession(const PayloadPtr& payload) const override;
    SipStatusCode refusedOffer(const PayloadPtr& offer) const override;
    void storeCurrentSession() override;
    void restoreCurrentSession() override;
    void cleanupStoredSession() override;
    bool PrepareBeforeLocalHold() override;

    bool sessionCreate(const PayloadPtr& remote, bool remoteOffer);
    void sessionDestroy();
    void initializeMediaProcessing();
    // The payload as SDP; null when it is not application/sdp.
    static std::shared_ptr<zor::sip::SdpSession> getSDPSession(const PayloadPtr& payload);
    bool isRemoteSDPPayloadEmpty() const;
    void SetCurrentSession(std::shared_ptr<endpoint::Session> session);
    const std::shared_ptr<endpoint::Session>& GetStoredSession() const { return m_storedSession; }
    virtual void on_session_updated(bool active);
    void OfferCodecsOnly(zor::medialib::MediaStreamType type, std::vector<endpoint::Codec> codecs);
    bool IsNoSrtpOfferIn200() const { return m_noSrtpOfferIn200; }

protected:
    // ---- seams of the session steps into other parts of the call; the
    // least forms here are replaced by those parts.
    // The local encryption of a new session and whether it is SRTP.
    virtual void prepareLocalEncryption() { initLocalEncryption(); }
    virtual bool isSessionSrtp() const { return GetMediaEncryptionMode() == kEncryptionSrtp; }
    virtual void prepareDtlsManager(bool remoteOffer) { createDtlsManager(remoteOffer); }
    // Works out the call's receive rate and hands it to the session in
    // kbit/s.
    virtual void applyReceiveRate(bool remoteOffer);
    // Whether the remote peer is a conference focus.
    virtual bool remotePeerIsFocus() const { return false; }
    // The presentation manager hears of a session about to be made and of
    // one destroyed, and stops an outgoing presentation before a hold.
    void presentationSessionCreating();
    void presentationSessionDestroyed();
    void stopPresentationBeforeLocalHold();
    // The remote body of the dialog's current offer/answer; null without.
    PayloadPtr currentRemoteBody() const;

private:
    void on_stream_created(endpoint::Stream& stream);
    void on_stream_created(endpoint::AudioStream& stream);
    void on_stream_created(endpoint::VideoStream& stream);
    void on_stream_created(endpoint::PresentationVideoStream& stream);
    void on_stream_created(endpoint::TextStream& stream);
    // Takes sockets for (kind, index); logs and releases on failure.
    std::shared_ptr<endpoint::StreamTransportChannels> streamChannels(
        zor::medialib::MediaStreamType kind, int index, bool rtcpMux, const char* operation,
        const char* medium);
    void endIceOfStream(endpoint::Stream& stream, bool alsoQueried);

    // Owned by the call alone.
    std::shared_ptr<endpoint::CallNetworkIO> m_callNetworkIO;
    std::set<zor::medialib::MediaStreamType> m_rtcpReleaseConnected;
    bool m_noSrtpOfferIn200 = false;
    // ======== end of streams and sessions ========

    // ======== video output and session step helpers (EndpointCallVideoOutput.cpp) ========
public:
    // The main video's window: the holder gets a target of kind window for
    // the view. Without a holder nothing is kept (logged).
    void SetVideoWindowHandle(std::shared_ptr<zor::medialib::VideoView> handle);
    // The holder's main video view; none without a holder.
    std::shared_ptr<zor::medialib::VideoView> GetVideoWindowHandle() const;
    // Hands the target to the holder for the main video; false without a
    // holder.
    bool SetVideoTarget(const VideoTarget& target);

private:
    // A session answering an offer while no handshake will run: every
    // enabled stream whose peer DTLS channel has an address loses that
    // channel and is marked FAILED.
    void resetPeerDtlsChannels();
    // ======== end of video output and session step helpers ========

    // ======== presentation streams (EndpointCallPresentationStreams.cpp) ========
public:
    // The kind of presentation video stream the call makes.
    enum KDPresentationStreamType : int {
        KDPST_TOLLAN = 0,
        KDPST_DUAL_VIDEO = 1,
        KDPST_RDP = 2,
        KDPST_WEBRTC = 3,
        // Dual video that holds nothing back at creation.
        KDPST_DUAL_VIDEO_UNPAUSED = 4,
    };
    // The a=label every presentation stream of the call carries, and the
    // label the BFCP floor names.
    static constexpr const char* kPresentationStreamLabel = "3";

    // The peer takes SIP dual video: an H.323 call, a dual-video token on
    // its Accept list, a placed BFCP stream in the session or, without a
    // session, a BFCP line in its SDP.
    bool isSIPDualVideoPresentationEnabledForRemoteEndpoint() const;
    // The presentation stream kind to make; `remoteControl`: the remote
    // offer has an enabled control description.
    KDPresentationStreamType GetPresentationStreamType(bool answering, bool remoteControl) const;
    // The SDP has an enabled m=application line with a BFCP transport.
    static bool is_BFCP_channel_present(const zor::sip::SdpSession* sdp);
    // The peer's RDP a=mid differs from that of the current RDP stream
    // (false while that stream's identifier is 0).
    bool HasSwitchedRDPChannel(const zor::sip::SdpSession* remote) const;
    // Replaces the enabled RDP presentation stream by a new one offered at
    // the next free position; its old position keeps a placeholder.
    virtual void SwitchRDPPresentation();
    // New presentation stream with its sockets, owned by the caller; none
    // without sockets, without enough bandwidth (kinds 0 and 1) or for an
    // unknown kind.
    virtual std::shared_ptr<endpoint::Stream> createPresentationVideoStream(
        zor::net::InetTransportType transport, KDPresentationStreamType type, bool answering,
        const zor::sip::SdpSession* remote, bool rtcpMux);
    // New BFCP stream with its sockets, owned by the caller; none without
    // sockets or for a transport other than UDP or TCP.
    virtual std::shared_ptr<endpoint::BfcpApplicationStream> createBfcpStream(
        zor::net::InetTransportType transport);
    // Settles the floor roles of the session's BFCP stream after an
    // exchange and switches presentation on; false without a BFCP stream
    // the peer gave a port.
    bool OnUpdateBfcpMediaSession(const std::shared_ptr<endpoint::Session>& session,
                                  bool isRemoteOffer);
    // Whether a re-INVITE should bring the presentation stream in. With ICE
    // the first question is deferred until probing has completed.
    virtual bool is_reinvite_presentation_required();
    bool IsPresentationReinviteDeferred() const { return m_presentationReinviteDeferred; }
    void SetPresentationReinviteDeferred(bool deferred) {
        m_presentationReinviteDeferred = deferred;
    }
    // The answer kept after our INVITE succeeded.
    bool IsPresentationReinviteRequired() const { return m_presentationReinvite; }
    void SetPresentationReinviteRequired(bool required) { m_presentationReinvite = required; }
    // The BFCP primitive numbering of the networking settings
    // ("BfcpRfc8855Numbering").
    bfcp::BfcpNumbering GetBfcpNumbering() const;
    // The BFCP presentation control over `stream`, with the numbering of
    // the networking settings.
    std::shared_ptr<presentation::BfcpPresentationMediaControl> createBfcpPresentationMediaControl(
        presentation::PresentationCallControl& control, endpoint::BfcpApplicationStream& stream,
        std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher);

private:
    bool m_presentationReinviteDeferred = false;
    // ======== end of presentation streams ========

public:
    // ======== applying the remote SDP (EndpointCallRemoteSdp.cpp) ========
    // What a remote SDP carries, as the stream choice reads it. A
    // description is enabled when its port is not 0.
    struct RemoteSdpFacts {
        bool audio = false;
        // The first enabled video description without content or with
        // "main".
        const zor::sip::SdpMediaChannel* mainVideo = nullptr;
        // The first video description with content "slides", enabled or not.
        const zor::sip::SdpMediaChannel* slides = nullptr;
        const zor::sip::SdpMediaChannel* firstAudio = nullptr;
        const zor::sip::SdpMediaChannel* firstText = nullptr;
        const zor::sip::SdpMediaChannel* applicationSharing = nullptr;
        bool webrtcSlides = false;
        bool remoteSlides = false;
        bool control = false;
        bool fecc = false;
        bool bfcpUdp = false;
        bool bfcpTcp = false;
        bool text = false;

        bool HasMainVideo() const { return mainVideo != nullptr; }
        bool HasApplicationSharing() const { return applicationSharing != nullptr; }
        bool IsDual() const { return control || remoteSlides; }
        // Dual video, WebRTC slides or application sharing.
        bool HasPresentation() const { return IsDual() || webrtcSlides || HasApplicationSharing(); }
        // "dual", "RDP", "WebRTC" or "none".
        const char* PresentationKind() const;
    };
    // The facts of `sdp` for a call of `kind`; all false without an SDP.
    static RemoteSdpFacts ReadRemoteSdpFacts(const zor::sip::SdpSession* sdp,
                                             zor::sip::SIPSubType kind);
    // The description carries a=rtcp-mux; false for none.
    static bool HasRtcpMux(const zor::sip::SdpMediaChannel* description);

    // Which local streams the current session holds, from the call's
    // settings (a local offer) or from the remote offer's descriptions;
    // false without a current session.
    virtual bool updateStreams(const zor::sip::SdpSession* remote, bool remoteOffer);
    // Applies a received offer or answer: the streams, the translator's
    // match, unmatched streams, bandwidth and audio codecs, the statistics
    // records, ICE and BFCP follow-up, and the media session controller.
    virtual bool sessionUpdate(const PayloadPtr& remote, bool remoteOffer);
    virtual bool sessionUpdate(const zor::sip::SdpSession* sdp, bool remoteOffer);
    // Drops the streams an answer left unmatched (channel number -1);
    // placeholders and streams waiting for a position (-2) stay.
    void delete_unmatched_streams();
    // FECC and text may still be offered (carried from one exchange to the
    // next).
    bool IsFeccAllowed() const { return m_feccEnabled; }
    bool IsTextAllowed() const { return m_textEnabled; }

private:
    // "ensure (kind, index, mode)": re-enables the stream, else adds what
    // `make` gives at the channel number found.
    template <typename Make>
    void ensureStream(zor::medialib::MediaStreamType kind, int index, KDMediaMode mode,
                      Make&& make);
    void updatePresentationStreams(const zor::sip::SdpSession* remote, bool remoteOffer,
                                   const RemoteSdpFacts& facts);
    void updateBfcpStream(bool remoteOffer, const RemoteSdpFacts& facts);
    // Step 8: false when the bandwidth does not suffice.
    bool applySessionBandwidth(const zor::sip::SdpSession& sdp, bool remoteOffer);
    // Step 11; whether some stream uses ICE.
    bool followUpIce(bool remoteOffer);
    // ======== end of applying the remote SDP ========

public:
    // ======== media encryption (EndpointCallEncryption.cpp) ========
    // Stream and session encryption modes.
    static constexpr std::uint32_t kEncryptionNone = 0;
    static constexpr std::uint32_t kEncryptionSrtp = 1;
    static constexpr std::uint32_t kEncryptionBestEffort = 2;

    // What revising the encryption from a remote SDP came to.
    enum class EncryptionUpdate {
        Applied,
        // A re-offer without SRTP while SRTP is required: answer it 488.
        RefusedOffer,
        // An answer without SRTP to our SRTP offer while SRTP is required:
        // the call was ended with 20004.
        CallEnded,
    };

    // Whether this call encrypts its media.
    bool ShouldUseEncryption() const;
    // Applies the decision to the media session's streams.
    void initLocalEncryption();
    // Revises the decision from a remote offer or answer. With
    // "REJECT_NON_SRTP_OFFERS" a remote SDP without SRTP never turns an
    // encrypted call plain.
    EncryptionUpdate update_local_encyption(const zor::sip::SdpSession* remote,
                                            bool remoteIsOffer = true);
    // Every non-BFCP media line of the SDP is secure.
    bool is_session_secure(const zor::sip::SdpSession* remote) const;
    // Settles best-effort SRTP from the 2xx to our first INVITE.
    void processInviteSuccessRespForBestEffortSRTP(zor::sip::Call::Dialog* dialog);
    void processInviteSuccessRespForBestEffortSRTP(const zor::sip::SdpSession* remote);
    // The first answer to a best-effort offer is plain while SRTP is required.
    bool isBestEffortAnswerRefused(const zor::sip::SdpSession* remote) const;
    // Starts the DTLS handshakes of the media session; never for a session
    // without a remote fingerprint.
    virtual void DoDtlsHandshaking();
    bool hasWaitingForDtlsHandshaking() const;
    void OnDtlsHandshakeCompleted();
    void OnDtlsHandshakingFailure(zor::dtls::DtlsError error);
    // Makes the DTLS manager of a DTLS-SRTP session unless there is one; the
    // streams of the session start IDLE.
    void createDtlsManager(bool remoteOffer);
    const std::shared_ptr<zor::dtls::DtlsManager>& GetDtlsManager() const { return m_dtlsManager; }
    // The certificate of the call's secure SIP channel; empty without one.
    std::shared_ptr<zor::net::CertificateWrapper> GetRemoteCertificate();
    bool CreateRemoteCertificate(std::shared_ptr<zor::net::CertificateWrapper>& certificate);
    // The encryption mode last applied to the media session.
    std::uint32_t GetMediaEncryptionMode() const { return m_mediaEncryptionMode; }
    // The media is encrypted and its keys did not cross plain signalling:
    // what the call record's secured flag says.
    bool IsMediaSecured() const;
    // SDES keys of this call were sent over signalling that is not TLS.
    bool HasSentKeysWithoutTls() const { return m_keysWithoutTls; }
    // The 488/302 retry without SRTP may be made.
    bool mayRetryWithoutSRTP() const;
    // "REJECT_NON_SRTP_OFFERS" is set.
    bool IsSRTPRequired() const;

    // ======== bandwidth (EndpointCallBandwidth.cpp) ========
    static constexpr std::uint32_t kMinimumConfiguredKbps = 24;
    static constexpr std::uint32_t kMaximumSupportedKbps = 15360;
    static constexpr std::uint32_t kDefaultRemoteKbps = 4680;

    virtual bool SetMaximumReceiveBitrate(unsigned kbps);
    virtual bool SetPreferredReceiveBitrate(unsigned kbps);
    virtual bool SetMinimumTransmitBitrate(unsigned kbps);
    virtual bool SetMaximumTransmitBitrate(unsigned kbps);
    virtual bool configureReceiveAndTransmitBandwidth(unsigned kbps);
    // False when the peer's bandwidth is below the configured minimum.
    bool updateTransmitBandwidth(const zor::sip::SdpSession* remote);
    void updateReceiveBandwidth(bool remoteOffer);
    void setCurrentTransmitBandwidth(std::uint32_t kbps);
    void setNewReceiveBandwidth(std::uint32_t kbps);
    // Re-applies the current transmit bandwidth to the media session.
    bool reallocate_transmit_bandwidth();
    static void updateAudioCodecsSelectionByBandwidth(endpoint::Stream& stream,
                                                      std::uint32_t totalBitsPerSecond,
                                                      std::uint32_t audioCapBitsPerSecond);

private:
    class DtlsCallView;
    std::string signallingSecureBy() const;

    std::shared_ptr<DtlsCallView> m_dtlsCall;
    std::uint32_t m_mediaEncryptionMode = 0;
    bool m_keysWithoutTls = false;
    mutable bool m_overrideWarned = false;
    // ======== end of media encryption and bandwidth ========

    // ======== translator, peer, statistics and keep-alive (EndpointCallWiring.cpp) ========
public:
    using StatHelper = endpoint::CallStatHelper;

    // The translator of the call's SDP; made at construction.
    endpoint::SessionTranslator& GetSessionTranslator() const { return *m_translator; }
    StatHelper& GetStatHelper() const { return *m_statHelper; }

    // What the peer of the confirmed dialog is; Unknown without a dialog.
    endpoint::RemotePeerType GetRemotePeerType() const;
    // The peer is a conference focus (room, conference, attendant, gateway,
    // server).
    bool remote_peer_is_focus() const override;
    // The peer's display name, else its URL.
    std::string GetRemoteTextAuthor() const override;
    // Appends the peer's User-Agent products; nothing without a dialog.
    void GetUserAgent(std::vector<std::shared_ptr<SipProduct>>& products) const;
    // G.722.1 to and from the peer is big-endian.
    virtual bool DoesPeerUseBigEndianG7221() const;

    // The collected statistics into the stream records, without touching the
    // media information, then CallInfoUpdatedEvent.
    void OnUpdatedStatistics(const zor::medialib::CombinedStatistics& statistics);
    // Whole-call totals of the first stream of a type; throws
    // std::out_of_range "stream item not found" without its record.
    std::shared_ptr<EndpointObject::RTPStreamInfo> GetChannelTotalInfo(
        zor::medialib::MediaStreamType type) const;
    // A session update's step for the records: store, reset, refill from
    // the session and carry the totals over.
    void UpdateStreamRecords(const endpoint::Session& session);

    const std::shared_ptr<endpoint::RtpRtcpKeepaliveManager>& GetKeepaliveManager() const {
        return m_keepaliveManager;
    }
    // The active state is cleaned up: deactivates and drops the keep-alive.
    void releaseKeepalive();

private:
    // The translator and statistics keeper of a fresh call.
    void constructWiring();

    std::unique_ptr<endpoint::SessionTranslator> m_translator;
    std::unique_ptr<StatHelper> m_statHelper;
    // ======== end of translator, peer, statistics and keep-alive ========

public:
    // ======== ICE in the call (EndpointCallIce.cpp) ========
    // The call's media channel of a stream kind and index as ICE sees it.
    using IceMediaChannelLookup = std::function<std::shared_ptr<zor::fwt::IceMediaChannel>(
        zor::medialib::MediaStreamType, int)>;

    // ICE is enabled for the call (the endpoint sets it up from its firewall
    // traversal); off by default.
    void SetIceInUse(bool enabled) { m_iceInUse = enabled; }
    const std::shared_ptr<endpoint::IceManager>& GetIceManager() const { return m_iceManager; }
    bool HasIceManager() const override { return m_iceManager != nullptr; }

    // Gathering finished: foundations, default candidates, then the SIP
    // exchange goes on and the checks start when remote candidates are known.
    void OnIceCandidateQueryCompleted();
    void update_stream_on_ice_quering_complete();
    // Starts the connectivity checks of the media session.
    virtual void ProbeIceCandidates();
    void on_provisional_ice_candidates(const std::shared_ptr<endpoint::Stream>& stream);
    // Failure ends the call with 40011 (40012 for bandwidth management);
    // success goes on to DTLS or the media session.
    void OnIceProbingCompleted(zor::fwt::ICEError error);
    void OnIceBandwidthManagementAllocationFailure(const std::shared_ptr<endpoint::Stream>& stream);
    // Caps the audio codecs; telephone-event and comfort noise stay active.
    void OnIceBandwidthManagementDecision(const std::shared_ptr<endpoint::Stream>& stream,
                                          zor::fwt::MaxBandwidth limits);
    // Our re-INVITE waits for a new candidate query of IDLE or FAILED streams.
    void prepareForReinvite() override;
    // The peer's re-INVITE waits for running checks or a new query.
    void onReinviteAccept() override;
    // A re-INVITE adding presentation waits for ICE to finish.
    void SetPresentationDeferredForIce(bool deferred) { m_presentationDeferredForIce = deferred; }
    bool IsPresentationDeferredForIce() const { return m_presentationDeferredForIce; }

    static constexpr std::int32_t kIceProbingFailed = 40011;
    static constexpr std::int32_t kBandwidthManagementFailed = 40012;

protected:
    // Makes the ICE manager when the call runs ICE and sets the streams'
    // ICE states.
    virtual void init_ice_streams(bool remoteOffer);
    // Media became active: starts the candidate query; false when the call
    // runs no ICE (the active state then succeeds at once).
    virtual bool queryIceCandidates();
    // The ICE view of the call's media channels; by default those of the
    // media channel holder.
    virtual IceMediaChannelLookup iceMediaChannels() const;
    // Asked after ICE succeeded while a presentation re-INVITE was deferred.
    virtual bool reinvitePresentationAfterIce() { return false; }

private:
    // Connects the media channel graphs of the session's streams that the
    // media engine has not connected to the streams' sockets.
    void connectIceGraphs();
    // Without the media engine nobody else gives those graphs the
    // nominated pairs.
    void applyNominatedPairsToOwnGraphs();
    void startIceQuery();
    void disconnectIce();

    // Kind and index of the graphs connectIceGraphs() connected.
    std::set<std::pair<int, int>> m_ownIceGraphs;

    std::vector<boost::signals2::scoped_connection> m_iceConnections;
    bool m_presentationDeferredForIce = false;

public:
    // ======== end of ICE in the call ========

public:
    // ======== CSTA traffic of the call's dialog (EndpointCallCsta.cpp) ========
    // Handed to the endpoint, which finds the call's CSTA session; without
    // an endpoint a request is refused 503.
    void OnCSTARequest(const std::shared_ptr<SipRequest>& request) override;
    void OnCSTAResponse(const std::shared_ptr<SipRequest>& request,
                        const std::shared_ptr<SipResponse>& response) override;
    void OnCSTAResponseFailed(const std::shared_ptr<SipRequest>& request) override;
    // ======== end of CSTA traffic ========

    // ======== INVITE and re-INVITE handling (EndpointCallInvite.cpp) ========
    // The local address and contact of the first hop; the encryption is
    // chosen again for its transport before the offer is built.
    void onSipLocalAddressSelected(zor::sip::SipInviteClient* client,
                                   const zor::sip::Hop& hop) override;
    void onSipTransportSelected(zor::sip::SipInviteClient* client,
                                const zor::sip::Hop& hop) override;
    // 488 with warning 302: once per call, when the session is encrypted and
    // the policy allows the retry without SRTP.
    bool retryOnIncompatibleTransportProtocol() override;
    // A 2xx after the dialog was given up or the call ended (also by its
    // own answer) is acknowledged and ended with BYE.
    void onCliInviteSucceeded(Dialog* dialog, bool offerInResponse) override;
    void process_cli_invite_successed(Dialog* dialog) override;
    // A refusal carrying the call-to-self error code gives 20015.
    void onCliInviteFailed(Dialog* dialog, const std::shared_ptr<SipResponse>& response) override;
    void onGenericFailure(zor::sip::SipInviteClient* client,
                          const std::shared_ptr<SipResponse>& response) override;
    // Refuses calls to this endpoint and calls while a presentation-only
    // call is current, else hands the call to the endpoint.
    void onInvite(const PayloadPtr& offer) override;
    void onReinvite() override;
    void onReinviteCancel() override;
    void onAck() override;
    void onReinviteSucceeded(zor::sip::SipReinviteClient* client, bool offerInResponse) override;
    void onReinviteFailed(zor::sip::SipReinviteClient* client,
                          const SipStatusCode& status) override;
    void onReinviteTimeout(zor::sip::SipReinviteClient* client) override;
    void DispatchOnReinvite();
    void DispatchReinviteAccept();
    void DispatchOnReinviteCancel();
    // Status, reason and first warning of a final response into the
    // record's signalling information; a 2xx to our INVITE that names its
    // sender also names the record's remote party.
    void updateInviteResponseInfo(const std::shared_ptr<SipResponse>& response);
    // The call's addresses, Call-IDs, bit rates, connection and ICE role
    // into the record; with an active dialog also its route, Vias, remote
    // products and transfer support.
    void onUpdatedContext() override;
    static constexpr int kPresentationOnlyErrorCode = -101;
    static constexpr std::int32_t kCallToSelfRefused = 20015;
    bool IsCallToSelfRefused() const { return m_callToSelfRefused; }

private:
    void noteCallToSelfRefusal(const std::shared_ptr<SipResponse>& response, const char* where);
    bool m_callToSelfRefused = false;
    // The display name the answer to our INVITE gave its sender; empty
    // until one did.
    std::string m_answeringPartyName;

public:
    // ======== end of INVITE and re-INVITE handling ========

private:
    // ======== presentation in the call (EndpointCallPresentation.cpp) ========
public:
    // Whether the next offer carries, and the call accepts, a presentation
    // stream; a change is logged.
    void SetOfferPresentation(bool offer) override;
    void SetAcceptPresentation(bool accept) override;
    // The requested mode of every presentation stream the call makes.
    void SetAllowedPresentationMode(KDMediaMode mode);
    // kbit/s. Above the current transmit bandwidth nothing is stored and the
    // answer is false; otherwise the rate is stored (for the presentation
    // stream when there is one) and the answer is true.
    bool SetPresentationRate(unsigned kbps);
    // The presentation stream's allocated bit rate in kbit/s; 0 without one.
    unsigned GetPresentationRate() const;
    // The actual mode of the placed presentation stream; none without one.
    KDMediaMode GetPresentationMode() const;
    std::shared_ptr<endpoint::PresentationManager> GetIncomingPresentation() const {
        return m_presentationManager;
    }
    // The peer's Accept list holds the presentation token type; false without
    // a dialog.
    bool isTollanPresentationPeer() const override;
    // The endpoint's "TollanInitMultiMLinesEnabled".
    bool IsMultiMLinesEnabled() const override;
    bool HasPresentationMediaControl() const override {
        return m_presentationMediaControl != nullptr;
    }
    const std::shared_ptr<presentation::PresentationMediaControl>& GetPresentationMediaControl()
        const {
        return m_presentationMediaControl;
    }
    // The presentation manager stops the outgoing presentation.
    void StopOutgoingPresentation() override;
    // Raise the presentation state events to the call's handlers.
    void OnIncomingPresentationState(KDPresentationState state, KDPresentationReasonCode reason);
    void OnOutgoingPresentationState(KDPresentationState state, KDPresentationReasonCode reason);
    void OnIncomingPresentationStateChanged(KDPresentationState state,
                                            KDPresentationReasonCode reason) override {
        OnIncomingPresentationState(state, reason);
    }
    void OnOutgoingPresentationStateChanged(KDPresentationState state,
                                            KDPresentationReasonCode reason) override {
        OnOutgoingPresentationState(state, reason);
    }
    // The media control stopped the presentation before a local hold: the
    // held-back hold re-INVITE may go.
    virtual void OnPresentationStoppedBeforeLocalHold();
    // What the call's presentation media controls reach the call through.
    EndpointCallProxy& GetCallProxy() const;

protected:
    // On every entry to ESTABLISHED: makes the media control unless the call
    // has one, then initialises it.
    virtual void init_presentation_media_control();
    // At FINISHED: deinitialises the control and drops the call's reference.
    virtual void deinit_presentation_media_control();
    // By the call's kind and session: RDP, SIP dual video (token peers), or
    // BFCP; none when the streams it needs are missing.
    virtual std::shared_ptr<presentation::PresentationMediaControl>
    create_presentation_media_control(presentation::PresentationCallControl& callControl);
    // A control of that type; none for H323, unknown types and a BFCP
    // control without an enabled BFCP stream.
    virtual std::shared_ptr<presentation::PresentationMediaControl> make_presentation_media_control(
        presentation::PresentationMediaControlType type,
        presentation::PresentationCallControl& callControl);
    // Stores the control and hands it to the presentation manager.
    virtual void on_presentation_media_control_created(
        const std::shared_ptr<presentation::PresentationMediaControl>& control);

private:
    // "RDP", "WebRTC" or "" by the call's kind.
    const char* presentationKindPrefix() const;
    // Holds the call's proxy, shared with the controls made on it, and
    // detaches it when the call goes.
    class PresentationLink {
    public:
        explicit PresentationLink(EndpointCall* call);
        PresentationLink(const PresentationLink&) = delete;
        PresentationLink& operator=(const PresentationLink&) = delete;
        ~PresentationLink();
        const std::shared_ptr<EndpointCallProxy>& Proxy() const { return m_proxy; }

    private:
        std::shared_ptr<EndpointCallProxy> m_proxy;
    };
    PresentationLink m_presentationLink{this};
    // ======== end of presentation in the call ========

    // ---- endpoint::IEndpointCall: the presentation manager's seams (least forms)
    bool Reinvite() override { return zor::sip::PointCall::Reinvite(); }

protected:
    // ---- hooks of the call's media parts; the least forms here do nothing
    // (no sockets or presentation control yet).
    // Makes the socket table with the TOS bytes; replaces any previous one.
    virtual void makeNetworkIO() {}
    // Drops the socket table.
    virtual void dropNetworkIO() {}
    // The call became established without ICE: starts (or, with
    // `activate`, activates) media keep-alive for the media session.
    virtual void startKeepalive(bool activate);
    virtual void deactivateKeepalive();
    // The INVITE's final answer into the record's signalling information.
    virtual void updateInviteResponseInfo();
    // Whether the negotiated session carries a stream of that kind.
    virtual bool GetHasMediaType(zor::medialib::MediaStreamType type) const;
    // Stops a timer that may be running its own expiry now and lets it go
    // on a later turn.
    void dropTimer(std::unique_ptr<zor::base::Timer> timer);

    EndpointBase& m_endpoint;

private:
    void commonConstruct();
    void onEmptySDPTimerExpired();
    void startOptionsKeepalive();
    void onEstablished(HardwareHandler* handler);
    void onFinished(HardwareHandler* handler);
    // A guarded operation may go ahead.
    bool mayActivate() const;

    events::GenericEventsSource m_events;
    RecordingView m_recordingView{*this};
    zor::log::Category& m_category;
    EndpointBase* m_endpointPtr;
    KDTError m_error;
    EndpointObject::BandwidthInfo m_bandwidthInfo;
    std::shared_ptr<FilterGraphs::MediaChannelHolder> m_channelHolder;
    std::shared_ptr<endpoint::Session> m_mediaSession;
    // The DTMF mode set before the media session.
    std::optional<zor::medialib::DTMFTransmissionMode> m_pendingDtmfMode;
    std::shared_ptr<endpoint::Session> m_storedSession;
    std::shared_ptr<endpoint::IceManager> m_iceManager;
    std::shared_ptr<endpoint::RtpRtcpKeepaliveManager> m_keepaliveManager;
    std::shared_ptr<zor::dtls::DtlsManager> m_dtlsManager;
    std::shared_ptr<EndpointObject::CallInfo> m_callInfo;
    std::shared_ptr<zor::net::CertificateWrapper> m_remoteCertificate;
    std::unique_ptr<endpoint::VideoWindowHolder> m_videoWindowHolder;
    std::shared_ptr<endpoint::PresentationManager> m_presentationManager;
    std::unique_ptr<zor::base::Timer> m_emptySdpTimer;
    bool m_offerAudio = true;
    bool m_acceptAudio = true;
    bool m_offerVideo = true;
    bool m_acceptVideo = true;
    bool m_offerPresentation = false;
    bool m_acceptPresentation = false;
    bool m_offerText = true;
    KDMediaMode m_allowedAudioMode = KDMM_ALL;
    KDMediaMode m_allowedVideoMode = KDMM_ALL;
    KDMediaMode m_allowedPresentationMode = KDMM_NONE;
    KDMediaMode m_allowedTextMode = KDMM_ALL;
    bool m_useDynamicBandwidth = false;
    bool m_artEnabled = false;
    bool m_favorPrimaryVideo = false;
    bool m_bfcpEnabled = false;
    bool m_srtpDisabled = false;
    std::shared_ptr<FECCManager> m_feccManager;
    bool m_initialOfferPending = false;
    std::map<zor::medialib::MediaStreamType, std::vector<endpoint::Codec>> m_offerCodecsOnly;
    int m_presentationStreamCounter = 0;
    bool m_rtcpMultiplexing = false;
    bool m_localDtmfPlayback = true;
    bool m_iceInUse = false;
    bool m_presentationReinvite = false;
    bool m_feccEnabled = false;
    bool m_textEnabled = false;
    SocketTos m_socketTos;
    PortRange m_udpPortRange;
    PortRange m_tcpPortRange;
    std::shared_ptr<presentation::PresentationMediaControl> m_presentationMediaControl;
    int m_compatibilityMode = 0;
    std::uint32_t m_configuredBandwidth = 0;
    std::shared_ptr<EndpointObject::MediaInfo> m_mediaInfo;
    std::unique_ptr<zor::base::Timer> m_optionsTimer;
    // Last member: guards the OPTIONS keep-alive's work.
    zor::base::SafetyFlag m_safety;
};
