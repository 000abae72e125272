#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ZVME/ZVMECallEvents.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"
#include "zor/medialib/VideoView.h"

class ZVMECallInfo;
class ZVMECertificate;
class ZVMEIncomingPresentation;
class ZVMEOutgoingPresentation;
class ZVMEFECCManager;
class ZVMETextManager;

// KDCallState: 0 INVALID, 1 IDLE, 3 CALL_PREPARING, 4 CALL_INVITING,
// 5 CALL_RINGING, 7 RECV_RINGING, 8 RECV_PREPARING, 9 RECV_ACCEPTING,
// 10 ESTABLISHED, 11 MODE_PREPARING, 12 MODE_OFFERING, 13 MODE_REPLYING,
// 14 TRANSFER_IN_PROGRESS, 15 TRANSFER_OFFERED, 16 TRANSFER_ACCEPTED,
// 17 FINISHED (2 and 6 unused). KDCallMode: 0 Invalid, 1 Idle, 2 Active,
// 3 LocalHold, 4 RemoteHold, 5 ActiveNoMedia, 6 Loopback. SIPSubType: 0 SIP,
// 1 H.323, 2 RDP, 3 WebRTC, 4 WebRTC presentation.

// One call. Facade call objects are not cached: compare calls by callID() or
// isImplementedBy(). An action answers null on success, the code-0 error when
// the engine refused it in the call's state, and the code -1 error for
// rejected arguments.
class ZVMECall : public virtual ZVMEObject {
public:
    // Call control.
    virtual ZVMEErrorPtr invite() = 0;
    // Also the code-0 error when the engine rejected the INVITE it answered
    // (406 or 500: the call ended instead).
    virtual ZVMEErrorPtr answer() = 0;
    // A final status of 300-699.
    virtual ZVMEErrorPtr refuse(std::int64_t SIPResultCode) = 0;
    virtual ZVMEErrorPtr hangup() = 0;
    virtual ZVMEErrorPtr hold() = 0;
    virtual ZVMEErrorPtr resume() = 0;
    virtual ZVMEErrorPtr reinvite() = 0;
    // Digits 0-9 as 0-9, the hash key as 11.
    virtual ZVMEErrorPtr sendDTMFTone(std::int32_t tone) = 0;
    // Takes a finished call out of the endpoint's collection.
    virtual ZVMEErrorPtr remove() = 0;
    // The target must be a SIP URL; "" and "h323:..." are left to the engine.
    virtual ZVMEErrorPtr transfer(const std::optional<std::string>& targetURL,
                                  const std::optional<std::string>& targetDisplayName) = 0;
    virtual ZVMEErrorPtr rejectTransfer() = 0;
    // nullopt permanent: temporary.
    virtual ZVMEErrorPtr redirect(const std::optional<std::string>& target,
                                  const std::optional<bool>& permanent) = 0;

    // The call towards the offered target in `*newCall` (null when the engine
    // made none); the code-0 error and nothing written for a null pointer.
    virtual ZVMEErrorPtr acceptTransfer(std::shared_ptr<ZVMECall>* newCall) = 0;
    // Both URLs are checked as transfer()'s (parameters 1 and 3).
    virtual std::shared_ptr<ZVMECall> dualTransfer(
        const std::optional<std::string>& targetURL,
        const std::optional<std::string>& targetDisplayName,
        const std::optional<std::string>& theirTargetURL,
        const std::optional<std::string>& theirTargetDisplayName, ZVMEErrorPtr* error) = 0;

    // Identity and state.
    virtual std::string callID() const = 0;
    virtual std::string conversationID() const = 0;
    virtual std::int32_t state() const = 0;     // KDCallState
    virtual std::int32_t mode() const = 0;      // KDCallMode
    virtual std::int32_t nextMode() const = 0;  // KDCallMode
    // KDCallReasonCode, why the call is in its state (also the reasonCode
    // of ZVMECallEvents::OnCallState):
    //   0 success                      17 the audio device failed
    //   1 still active                 18 the proxy is not secure
    //   2 INVITE rejected (see         19 secure connections are disabled
    //     SIPResultCode)               20 the call set-up failed
    //   3 INVITE timed out             21 invalid transport type
    //   4 INVITE failed                22 the hardware encoder was lost
    //   5 no connection                23 ICE probing failed
    //   6 insufficient bandwidth       24 restricted by bandwidth management
    //   7 a call to oneself refused    25 the domain is restricted
    //   8 DNS lookup failed            26 redirected
    //   9 transfer: REFER timed out    27 the only participant, removed
    //  10 transfer: REFER failed          by timeout
    //  11 transfer: REFER declined     28 removed by the conference host
    //  12 transfer: target busy        29 the conference ended by its host
    //  13 transfer: target does not    30 the conference host has not
    //     answer                          arrived
    //  14 transfer: the hold failed    31 the conference host left
    //  15 transfer: the resume failed  32 the conference host's message
    //  16 no media flows                  timed out
    //                                  33 unknown
    virtual std::int32_t reasonCode() const = 0;
    virtual std::int64_t SIPResultCode() const = 0;
    virtual bool lyncEmergencyCall() const = 0;
    virtual bool H323Call() const = 0;
    virtual std::int32_t subType() const = 0;  // SIPSubType
    virtual std::int32_t remotePeerType() const = 0;
    virtual bool isChatEnabled() const = 0;
    virtual std::string transferTargetURL() const = 0;
    virtual std::string transferTargetDisplayName() const = 0;
    // Null when none is recorded or it left the collection.
    virtual std::shared_ptr<ZVMECall> previousCall() const = 0;

    // Registered on the engine call (reached through every facade object of
    // it); each addition is one more bridge. Null is ignored.
    virtual void addEventHandler(std::shared_ptr<ZVMECallEvents> handler) const = 0;
    virtual void removeEventHandler(const std::shared_ptr<ZVMECallEvents>& handler) const = 0;

    // Media, modes and bitrates follow here.
    // KDMediaMode: a bit set of directions, 1 RECVONLY, 2 SENDONLY,
    // 4 SENDRECV, 8 INACTIVE (0 none).

    // The negotiated session: whether it carries audio and main video, and
    // the direction of its first enabled stream of each kind (0 without a
    // session or stream).
    virtual bool hasAudio() const = 0;
    virtual bool hasVideo() const = 0;
    virtual std::int32_t audioMode() const = 0;
    virtual std::int32_t videoMode() const = 0;
    virtual std::int32_t presentationMode() const = 0;
    virtual std::int32_t textMode() const = 0;

    // What the call's next offer or answer carries. Audio and main video are
    // never offered on an RDP or WebRTC presentation call (the flag stays
    // false). allowVideo and offerVideo are one setting.
    virtual bool allowAudio() const = 0;
    virtual void setAllowAudio(bool allow) = 0;
    virtual bool allowVideo() const = 0;
    virtual void setAllowVideo(bool allow) = 0;
    virtual bool offerVideo() const = 0;
    virtual void setOfferVideo(bool offer) = 0;
    virtual bool acceptVideo() const = 0;
    virtual void setAcceptVideo(bool accept) = 0;
    virtual bool offerPresentation() const = 0;
    virtual void setOfferPresentation(bool offer) = 0;
    virtual bool acceptPresentation() const = 0;
    virtual void setAcceptPresentation(bool accept) = 0;
    virtual bool offerText() const = 0;
    virtual void setOfferText(bool offer) = 0;
    // Applied to each video stream made afterwards.
    virtual bool useDynamicBandwidth() const = 0;
    virtual void setUseDynamicBandwidth(bool use) = 0;
    // INVITEs and re-INVITEs without an offer: the peer's offer is answered.
    virtual bool useRemoteOffer() const = 0;
    virtual void setUseRemoteOffer(bool use) = 0;

    // The directions (KDMediaMode bit sets) the call's streams may take.
    virtual std::int32_t allowedAudioMode() const = 0;
    virtual void setAllowedAudioMode(std::int32_t mode) = 0;
    virtual std::int32_t allowedVideoMode() const = 0;
    virtual void setAllowedVideoMode(std::int32_t mode) = 0;

    // 0 automatic (RFC 2833 events when negotiated, else in-band tones),
    // 1 in-band only. A mode set before the media session applies with it.
    virtual std::int32_t DTMFTransmitMode() const = 0;
    virtual void setDTMFTransmitMode(std::int32_t mode) = 0;

    // Limits in kbit/s, 0 for none. A setter takes 0 (clears) or 24-15360;
    // any other value is refused (code -1). A value the engine ignores (a
    // maximum below the set minimum or preferred rate and the reverse, or a
    // receive or maximum limit while the bandwidth is provisioned) gives the
    // code-0 error.
    virtual std::int64_t maximumReceiveBitrate() const = 0;
    virtual ZVMEErrorPtr setMaximumReceiveBitrate(std::int64_t kbps) = 0;
    virtual std::int64_t preferredReceiveBitrate() const = 0;
    virtual ZVMEErrorPtr setPreferredReceiveBitrate(std::int64_t kbps) = 0;
    virtual std::int64_t maximumTransmitBitrate() const = 0;
    virtual ZVMEErrorPtr setMaximumTransmitBitrate(std::int64_t kbps) = 0;
    virtual std::int64_t minimumTransmitBitrate() const = 0;
    virtual ZVMEErrorPtr setMinimumTransmitBitrate(std::int64_t kbps) = 0;
    // What the last negotiation left in force, kbit/s.
    virtual std::int64_t negotiatedTransmitBitrate() const = 0;
    virtual std::int64_t negotiatedReceiveBitrate() const = 0;

    // The view the call's main video is drawn in; null for none.
    virtual std::shared_ptr<zor::medialib::VideoView> videoWindowHandle() const = 0;
    virtual void setVideoWindowHandle(std::shared_ptr<zor::medialib::VideoView> view) = 0;

    // Sub-objects: each request makes a new facade object over the engine
    // object, which it keeps alive; null when there is none or the call is gone.
    // The call's information record, the one the call log stores.
    virtual std::shared_ptr<ZVMECallInfo> callInfo() const = 0;
    // The peer's certificate, which the engine makes on the first request.
    virtual std::shared_ptr<ZVMECertificate> remoteCertificate() const = 0;
    // The presentation the far end sends and what this end shares; null
    // where the call's presentation manager is not the desktop one.
    virtual std::shared_ptr<ZVMEIncomingPresentation> incomingPresentation() const = 0;
    virtual std::shared_ptr<ZVMEOutgoingPresentation> outgoingPresentation() const = 0;
    // Far-end camera control.
    virtual std::shared_ptr<ZVMEFECCManager> FECCManager() const = 0;
    // The call's real-time text; null unless the call has a desktop text
    // manager.
    virtual std::shared_ptr<ZVMETextManager> textManager() const = 0;
};

// The text the engine logs for a state or mode ("<unknown>" for others).
const char* KDCallStateName(std::int32_t state);
const char* KDCallModeName(std::int32_t mode);
// "NONE|" and the name of each set direction, each followed by "|", the last
// "|" removed: 5 is "NONE|RECVONLY|SENDRECV", 0 "NONE".
std::string KDMediaModeName(std::int32_t mode);
