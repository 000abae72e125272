/*
 * Lets the application drive and observe one engine call. Commands, settings and queries go down
 * through ZVMECallImpl to the EndpointCall, with arguments such as call URLs and bitrates checked
 * on the way by CheckCallURL and SetBitrate. Rejected arguments gather in the facade's
 * ValidationErrorsBase, from which a single error with all entries can be made. Events come up
 * through FacadeCallEventHandler, which posts them to the main executor, so the application sees
 * them after the engine's callback and the call may have moved on by then.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EngineFacade/FacadeEvents.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMECall.h"
#include "endpoint/EndpointCallEventHandler.h"

// A forward declaration is enough for the shared pointers and the member pointer below. Code that
// calls the engine object or names one of its methods needs the full definition.
class EndpointCall;

namespace facade {

// A call target or call URL argument: nil is "Null Pointer" (code 12); "" and
// a text beginning with "h323:" pass unchecked; anything else must parse as a
// SIP URL or is "Invalid syntax" (code 2) at the parser's position.
void CheckCallURL(ValidationErrorsBase& errors, zor::log::Category& log,
                  const std::optional<std::string>& url, unsigned index, const char* name);

// A call asked of a facade without its engine object: the failure in
// `*error` (when asked for), and no call.
std::nullptr_t NoEngineCall(ZVMEErrorPtr* error);

}  // namespace facade

// The facade of one engine call (EndpointCall).
class ZVMECallImpl final : public ZVMECall, public facade::FacadeObject<EndpointCall> {
public:
    // Declared without inline like the other facades' identities, so it needs one definition in a
    // source file.
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMECallImpl> CreateFromCall(
        std::shared_ptr<EndpointCall> call, std::shared_ptr<const facade::FacadeContext> context);

    // Use CreateFromCall where the engine reference may be empty: it answers null, while a direct
    // construction always aims at an object.
    ZVMECallImpl(std::shared_ptr<EndpointCall> call,
                 std::shared_ptr<const facade::FacadeContext> context);

    // The engine call, for the classes that take a call argument.
    std::shared_ptr<EndpointCall> impl() const { return Impl(); }

    ZVMEErrorPtr invite() override;
    ZVMEErrorPtr answer() override;
    ZVMEErrorPtr refuse(std::int64_t SIPResultCode) override;
    ZVMEErrorPtr hangup() override;
    ZVMEErrorPtr hold() override;
    ZVMEErrorPtr resume() override;
    ZVMEErrorPtr reinvite() override;
    ZVMEErrorPtr sendDTMFTone(std::int32_t tone) override;
    ZVMEErrorPtr remove() override;
    // The optionals let nil arrive as nil instead of turning into "". The difference matters to
    // CheckCallURL: a missing URL is rejected with code 12, while "" and "h323:room" pass without
    // being parsed.
    ZVMEErrorPtr transfer(const std::optional<std::string>& targetURL,
                          const std::optional<std::string>& targetDisplayName) override;
    ZVMEErrorPtr rejectTransfer() override;
    // The flag has three states: absent, false and true. Testing the optional itself only tells
    // whether a value is there, so an engaged false counts as present; read the value with
    // *permanent.
    ZVMEErrorPtr redirect(const std::optional<std::string>& target,
                          const std::optional<bool>& permanent) override;
    // Here the error is the return value and the new call goes out through the pointer.
    // dualTransfer does it the other way round, so the two cannot be handled by the same calling
    // pattern.
    ZVMEErrorPtr acceptTransfer(std::shared_ptr<ZVMECall>* newCall) override;
    // All four texts have the same type, so arguments in the wrong order still compile. The order
    // is URL then display name, first for the target and then for their target.
    std::shared_ptr<ZVMECall> dualTransfer(const std::optional<std::string>& targetURL,
                                           const std::optional<std::string>& targetDisplayName,
                                           const std::optional<std::string>& theirTargetURL,
                                           const std::optional<std::string>& theirTargetDisplayName,
                                           ZVMEErrorPtr* error) override;

    std::string callID() const override;
    std::string conversationID() const override;
    std::int32_t state() const override;
    std::int32_t mode() const override;
    std::int32_t nextMode() const override;
    std::int32_t reasonCode() const override;
    std::int64_t SIPResultCode() const override;
    bool lyncEmergencyCall() const override;
    bool H323Call() const override;
    std::int32_t subType() const override;
    std::int32_t remotePeerType() const override;
    bool isChatEnabled() const override;
    std::string transferTargetURL() const override;
    std::string transferTargetDisplayName() const override;
    std::shared_ptr<ZVMECall> previousCall() const override;

    // Const, so a handler can be added or removed through a pointer to a const call.
    void addEventHandler(std::shared_ptr<ZVMECallEvents> handler) const override;
    void removeEventHandler(const std::shared_ptr<ZVMECallEvents>& handler) const override;

    bool hasAudio() const override;
    bool hasVideo() const override;
    std::int32_t audioMode() const override;
    std::int32_t videoMode() const override;
    std::int32_t presentationMode() const override;
    std::int32_t textMode() const override;
    bool allowAudio() const override;
    // The switches and modes from here to setDTMFTransmitMode return nothing, so a caller gets no
    // error from them and has to read the value back to see what is in force. The bitrate setters
    // below do return an error.
    void setAllowAudio(bool allow) override;
    bool allowVideo() const override;
    void setAllowVideo(bool allow) override;
    bool offerVideo() const override;
    void setOfferVideo(bool offer) override;
    bool acceptVideo() const override;
    void setAcceptVideo(bool accept) override;
    bool offerPresentation() const override;
    void setOfferPresentation(bool offer) override;
    bool acceptPresentation() const override;
    void setAcceptPresentation(bool accept) override;
    bool offerText() const override;
    void setOfferText(bool offer) override;
    bool useDynamicBandwidth() const override;
    void setUseDynamicBandwidth(bool use) override;
    bool useRemoteOffer() const override;
    void setUseRemoteOffer(bool use) override;
    std::int32_t allowedAudioMode() const override;
    void setAllowedAudioMode(std::int32_t mode) override;
    std::int32_t allowedVideoMode() const override;
    void setAllowedVideoMode(std::int32_t mode) override;
    std::int32_t DTMFTransmitMode() const override;
    void setDTMFTransmitMode(std::int32_t mode) override;
    std::int64_t maximumReceiveBitrate() const override;
    // Limits are 0 or 24 to 15360: 0, 24 and 15360 pass, while -1, 23 and 15361 are rejected. The
    // check must come before the engine's setter, which takes unsigned: with 32 bits, an unchecked
    // -1 would arrive as 4294967295.
    ZVMEErrorPtr setMaximumReceiveBitrate(std::int64_t kbps) override;
    std::int64_t preferredReceiveBitrate() const override;
    ZVMEErrorPtr setPreferredReceiveBitrate(std::int64_t kbps) override;
    std::int64_t maximumTransmitBitrate() const override;
    ZVMEErrorPtr setMaximumTransmitBitrate(std::int64_t kbps) override;
    std::int64_t minimumTransmitBitrate() const override;
    ZVMEErrorPtr setMinimumTransmitBitrate(std::int64_t kbps) override;
    // The two negotiated rates have no setter; the application can only act on the limits above.
    std::int64_t negotiatedTransmitBitrate() const override;
    std::int64_t negotiatedReceiveBitrate() const override;
    std::shared_ptr<zor::medialib::VideoView> videoWindowHandle() const override;
    // The view is passed as a shared pointer, so whoever keeps a copy of it also keeps the view
    // alive.
    void setVideoWindowHandle(std::shared_ptr<zor::medialib::VideoView> view) override;

    // These parts of the call come as shared pointers, which can be null, so test them before use.
    // The call information is no snapshot: its getters read the running call's record, and the
    // values can change while the object is held.
    std::shared_ptr<ZVMECallInfo> callInfo() const override;
    std::shared_ptr<ZVMECertificate> remoteCertificate() const override;
    std::shared_ptr<ZVMEIncomingPresentation> incomingPresentation() const override;
    std::shared_ptr<ZVMEOutgoingPresentation> outgoingPresentation() const override;
    std::shared_ptr<ZVMEFECCManager> FECCManager() const override;
    std::shared_ptr<ZVMETextManager> textManager() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }

private:
    // A bitrate limit checked (0 or 24-15360) before `apply` takes it.
    ZVMEErrorPtr SetBitrate(const char* name, std::int64_t kbps,
                            bool (EndpointCall::*apply)(unsigned));
};

// The bridge of one call's events to one application handler object, each
// posted with a new facade call to the main executor.
class FacadeCallEventHandler final
    : public facadeevents::FacadeEventsHandler<EndpointCallEventHandler, ZVMECallEvents> {
public:
    using FacadeEventsHandler::FacadeEventsHandler;

    // State, modes, reason and SIP code travel together in the event. A handler should use these
    // values, as the call's getters may already answer for a later state when the posted event
    // runs.
    void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                     zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                     KDCallReasonCode reason, long sipResultCode) override;
    // The record is shared, not copied, so a handler that runs later can read values newer than
    // the ones that caused the event.
    void OnUpdatedInfo(const std::shared_ptr<EndpointCall>& call,
                       const std::shared_ptr<EndpointObject::CallInfo>& info) override;
    // Carries only the call; what changed has to be read from the call itself.
    void OnUpdatedFECCState(const std::shared_ptr<EndpointCall>& call) override;
    // The texts are references that are only sure to live during the engine's call. The posted
    // work runs later and must own copies of them, or it would read destroyed strings.
    void OnTransferOffered(const std::shared_ptr<EndpointCall>& call, const std::string& targetUrl,
                           const std::string& targetDisplayName) override;
    void OnIncomingPresentationState(const std::shared_ptr<EndpointCall>& call,
                                     KDPresentationState state,
                                     KDPresentationReasonCode reason) override;
    void OnTransferNegativeResponse(const std::shared_ptr<EndpointCall>& call) override;
    // Has the same parameters as OnIncomingPresentationState, so only the method tells which
    // direction changed. Keep the two apart when forwarding.
    void OnOutgoingPresentationState(const std::shared_ptr<EndpointCall>& call,
                                     KDPresentationState state,
                                     KDPresentationReasonCode reason) override;
};
