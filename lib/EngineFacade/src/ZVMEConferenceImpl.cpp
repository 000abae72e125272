#include "EngineFacade/ZVMEConferenceImpl.h"

#include <utility>

#include "EngineFacade/ZVMECallImpl.h"
#include "EngineFacade/ZVMECustomVideoLayoutImpl.h"
#include "EngineFacade/ZVMEParticipantImpl.h"
#include "EngineFacade/ZVMEParticipantsImpl.h"
#include "conference/Conference.h"
#include "conference/CustomVideoLayout.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "endpoint/EndpointCall.h"

using conference::Conference;

const facade::FacadeIdentity ZVMEConferenceImpl::kIdentity = {
    "ZVMEConferenceImpl", "conference::Conference", "conference::Conference"};

std::shared_ptr<ZVMEConferenceImpl> ZVMEConferenceImpl::CreateFromConference(
    std::shared_ptr<Conference> conference, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEConferenceImpl>(std::move(conference), std::move(context));
}

ZVMEConferenceImpl::ZVMEConferenceImpl(std::shared_ptr<Conference> conference,
                                       std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(conference), std::move(context), kIdentity) {}

// ---- objects

std::shared_ptr<ZVMEParticipants> ZVMEConferenceImpl::participants() const {
    return GetObject(
        "-[ZVMEConferenceImpl participants]", [](Conference& c) { return c.GetParticipants(); },
        [this](auto p) -> std::shared_ptr<ZVMEParticipants> {
            return ZVMEParticipantsImpl::CreateFromParticipants(std::move(p), Context());
        });
}

std::shared_ptr<ZVMECustomVideoLayout> ZVMEConferenceImpl::customVideoLayout() const {
    return GetObject(
        "-[ZVMEConferenceImpl customVideoLayout]",
        [](Conference& c) { return c.GetCustomVideoLayout(); },
        [this](auto l) -> std::shared_ptr<ZVMECustomVideoLayout> {
            return ZVMECustomVideoLayoutImpl::CreateFromCustomVideoLayout(std::move(l), Context());
        });
}

std::shared_ptr<ZVMECall> ZVMEConferenceImpl::call() const {
    return GetObject(
        "-[ZVMEConferenceImpl call]", [](Conference& c) { return c.GetCall(); },
        [this](auto call) -> std::shared_ptr<ZVMECall> {
            return ZVMECallImpl::CreateFromCall(std::move(call), Context());
        });
}

std::shared_ptr<ZVMEParticipant> ZVMEConferenceImpl::activeSpeaker() const {
    return GetObject(
        "-[ZVMEConferenceImpl activeSpeaker]", [](Conference& c) { return c.GetActiveSpeaker(); },
        [this](auto p) -> std::shared_ptr<ZVMEParticipant> {
            return ZVMEParticipantImpl::CreateFromParticipant(std::move(p), Context());
        });
}

std::shared_ptr<ZVMEParticipant> ZVMEConferenceImpl::presenter() const {
    return GetObject(
        "-[ZVMEConferenceImpl presenter]", [](Conference& c) { return c.GetPresenter(); },
        [this](auto p) -> std::shared_ptr<ZVMEParticipant> {
            return ZVMEParticipantImpl::CreateFromParticipant(std::move(p), Context());
        });
}

// ---- texts and values

std::string ZVMEConferenceImpl::ID() const {
    return GetText("-[ZVMEConferenceImpl ID]", [](Conference& c) { return c.GetID(); });
}

std::string ZVMEConferenceImpl::URI() const {
    return GetText("-[ZVMEConferenceImpl URI]", [](Conference& c) { return c.GetURI(); });
}

std::string ZVMEConferenceImpl::conversationID() const {
    return GetText("-[ZVMEConferenceImpl conversationID]",
                   [](Conference& c) { return c.GetConversationID(); });
}

std::string ZVMEConferenceImpl::guestPin() const {
    return GetText("-[ZVMEConferenceImpl guestPin]", [](Conference& c) { return c.GetGuestPin(); });
}

std::string ZVMEConferenceImpl::invitationFromURI() const {
    return GetText("-[ZVMEConferenceImpl invitationFromURI]",
                   [](Conference& c) { return c.GetInvitationFromURI(); });
}

std::string ZVMEConferenceImpl::invitationFromDisplayName() const {
    return GetText("-[ZVMEConferenceImpl invitationFromDisplayName]",
                   [](Conference& c) { return c.GetInvitationFromDisplayName(); });
}

std::int64_t ZVMEConferenceImpl::SIPResultCode() const {
    return GetValue<std::int64_t>("-[ZVMEConferenceImpl SIPResultCode]",
                                  [](Conference& c) { return c.GetSIPResultCode(); });
}

std::int32_t ZVMEConferenceImpl::connectionState() const {
    return GetValue<std::int32_t>("-[ZVMEConferenceImpl connectionState]", [](Conference& c) {
        return static_cast<std::int32_t>(c.GetConnectionState());
    });
}

std::int32_t ZVMEConferenceImpl::connectionReasonCode() const {
    return GetValue<std::int32_t>("-[ZVMEConferenceImpl connectionReasonCode]", [](Conference& c) {
        return static_cast<std::int32_t>(c.GetConnectionReasonCode());
    });
}

std::int32_t ZVMEConferenceImpl::controlReasonCode() const {
    return GetValue<std::int32_t>("-[ZVMEConferenceImpl controlReasonCode]", [](Conference& c) {
        return static_cast<std::int32_t>(c.GetControlReasonCode());
    });
}

std::int32_t ZVMEConferenceImpl::videoLayoutMode() const {
    return GetValue<std::int32_t>("-[ZVMEConferenceImpl videoLayoutMode]", [](Conference& c) {
        return static_cast<std::int32_t>(c.GetVideoLayoutMode());
    });
}

std::int32_t ZVMEConferenceImpl::recordingState() const {
    return GetValue<std::int32_t>("-[ZVMEConferenceImpl recordingState]", [](Conference& c) {
        return static_cast<std::int32_t>(c.GetRecordingState());
    });
}

bool ZVMEConferenceImpl::canModifyConferenceLock() const {
    return GetValue<bool>("-[ZVMEConferenceImpl canModifyConferenceLock]",
                          [](Conference& c) { return c.GetCanModifyConferenceLock(); });
}

bool ZVMEConferenceImpl::canMuteAll() const {
    return GetValue<bool>("-[ZVMEConferenceImpl canMuteAll]",
                          [](Conference& c) { return c.GetCanMuteAll(); });
}

bool ZVMEConferenceImpl::canUnmuteAll() const {
    return GetValue<bool>("-[ZVMEConferenceImpl canUnmuteAll]",
                          [](Conference& c) { return c.GetCanUnmuteAll(); });
}

bool ZVMEConferenceImpl::canMuteOtherParticipant() const {
    return GetValue<bool>("-[ZVMEConferenceImpl canMuteOtherParticipant]",
                          [](Conference& c) { return c.GetCanMuteOtherParticipant(); });
}

bool ZVMEConferenceImpl::canUnmuteOtherParticipant() const {
    return GetValue<bool>("-[ZVMEConferenceImpl canUnmuteOtherParticipant]",
                          [](Conference& c) { return c.GetCanUnmuteOtherParticipant(); });
}

bool ZVMEConferenceImpl::isLocked() const {
    return GetValue<bool>("-[ZVMEConferenceImpl isLocked]",
                          [](Conference& c) { return c.GetIsLocked(); });
}

bool ZVMEConferenceImpl::isMuteAll() const {
    return GetValue<bool>("-[ZVMEConferenceImpl isMuteAll]",
                          [](Conference& c) { return c.GetIsMuteAll(); });
}

bool ZVMEConferenceImpl::isSTTEnabled() const {
    return GetValue<bool>("-[ZVMEConferenceImpl isSTTEnabled]",
                          [](Conference& c) { return c.GetIsSTTEnabled(); });
}

bool ZVMEConferenceImpl::isFailureResponsesIgnored() const {
    return GetValue<bool>("-[ZVMEConferenceImpl isFailureResponsesIgnored]",
                          [](Conference& c) { return c.GetIsFailureResponsesIgnored(); });
}

std::vector<std::string> ZVMEConferenceImpl::videoLayouts() const {
    const std::shared_ptr<Conference> engine = Impl();
    if (!engine || RootGone()) {
        return {};
    }
    std::vector<std::string> names;
    if (Run("-[ZVMEConferenceImpl videoLayouts]", [&] { engine->GetVideoLayouts(names); })) {
        return {};
    }
    for (std::string& name : names) {
        name = facade::TextFromEngine(name);
    }
    return names;
}

// ---- commands

template <class Op>
ZVMEErrorPtr ZVMEConferenceImpl::CallInto(const char* name, std::shared_ptr<ZVMECall>* call,
                                          Op op) {
    const std::shared_ptr<Conference> engine = Impl();
    if (call == nullptr) {
        return facade::MakeFailure(0, facade::kNoPlaceForResult);
    }
    if (!engine) {
        return facade::MakeFailure(0, facade::kNoEngineObject);
    }
    if (RootGone()) {
        return facade::EngineTerminated();
    }
    std::shared_ptr<EndpointCall> made;
    ZVMEErrorPtr error = Run(name, [&] { made = op(*engine); });
    *call = error ? nullptr : ZVMECallImpl::CreateFromCall(std::move(made), Context());
    return error;
}

ZVMEErrorPtr ZVMEConferenceImpl::initialize(std::shared_ptr<ZVMECall>* call) {
    return CallInto("-[ZVMEConferenceImpl initialize:]", call,
                    [](Conference& c) { return c.Initialize(); });
}

ZVMEErrorPtr ZVMEConferenceImpl::accept(std::shared_ptr<ZVMECall>* call) {
    return CallInto("-[ZVMEConferenceImpl accept:]", call,
                    [](Conference& c) { return c.Accept(); });
}

ZVMEErrorPtr ZVMEConferenceImpl::createCall(std::shared_ptr<ZVMECall>* call) {
    return CallInto("-[ZVMEConferenceImpl createCall:]", call,
                    [](Conference& c) { return c.CreateCall(); });
}

ZVMEErrorPtr ZVMEConferenceImpl::reject() {
    return Act("-[ZVMEConferenceImpl reject]", [](Conference& c) { return c.Reject(); });
}

ZVMEErrorPtr ZVMEConferenceImpl::leave() {
    return Act("-[ZVMEConferenceImpl leave]", [](Conference& c) { return c.Leave(); });
}

ZVMEErrorPtr ZVMEConferenceImpl::remove() {
    return Act("-[ZVMEConferenceImpl remove]", [](Conference& c) { return c.Remove(); });
}

ZVMEErrorPtr ZVMEConferenceImpl::muteAll() {
    return Act("-[ZVMEConferenceImpl muteAll]", [](Conference& c) { return c.MuteAll(); });
}

ZVMEErrorPtr ZVMEConferenceImpl::unmuteAll() {
    return Act("-[ZVMEConferenceImpl unmuteAll]", [](Conference& c) { return c.UnmuteAll(); });
}

ZVMEErrorPtr ZVMEConferenceImpl::modifyLock(bool lock) {
    return Act("-[ZVMEConferenceImpl modifyLock:]",
               [lock](Conference& c) { return c.ModifyLock(lock); });
}

ZVMEErrorPtr ZVMEConferenceImpl::setVideoLayoutMode(std::int32_t mode) {
    // The engine refuses by throwing.
    return Act("-[ZVMEConferenceImpl setVideoLayoutMode:]", [mode](Conference& c) {
        c.SetVideoLayoutMode(static_cast<KDConferenceVideoLayoutMode>(mode));
        return true;
    });
}

ZVMEErrorPtr ZVMEConferenceImpl::setIgnoreFailureResponses(bool ignore) {
    return Act("-[ZVMEConferenceImpl setIgnoreFailureResponses:]",
               [ignore](Conference& c) { return c.SetIgnoreFailureResponses(ignore); });
}

void ZVMEConferenceImpl::addEventHandler(std::shared_ptr<ZVMEConferenceEvents> handler) {
    AddHandler<FacadeConferenceEventHandler>(
        "-[ZVMEConferenceImpl addEventHandler:]", std::move(handler),
        [](Conference& c) -> Conference::Events& { return c; });
}

void ZVMEConferenceImpl::removeEventHandler(const std::shared_ptr<ZVMEConferenceEvents>& handler) {
    RemoveHandler<FacadeConferenceEventHandler>(
        "-[ZVMEConferenceImpl removeEventHandler:]", handler,
        [](Conference& c) -> Conference::Events& { return c; });
}

// ---- the event bridge

namespace {
template <class E>
std::int32_t Value(E value) {
    return static_cast<std::int32_t>(value);
}
}  // namespace

using Events = ZVMEConferenceEvents;
using facade::TextFromEngine;

std::shared_ptr<ZVMEConference> FacadeConferenceEventHandler::Conf(
    const ConferencePtr& conference) const {
    return ZVMEConferenceImpl::CreateFromConference(conference, Context());
}

std::shared_ptr<ZVMEParticipant> FacadeConferenceEventHandler::Part(
    const ParticipantPtr& participant) const {
    return ZVMEParticipantImpl::CreateFromParticipant(participant, Context());
}

void FacadeConferenceEventHandler::OnNewConferenceConnectionState(
    const ConferencePtr& c, KDConferenceConnectionState state,
    KDConferenceConnectionReasonCode reason) {
    Deliver(&Events::OnNewConferenceConnectionState, Conf(c), Value(state), Value(reason));
}

void FacadeConferenceEventHandler::OnPendingUserAction(const ConferencePtr& c) {
    Deliver(&Events::OnPendingUserAction, Conf(c));
}

void FacadeConferenceEventHandler::OnUserActionComplete(const ConferencePtr& c,
                                                        KDConferenceControlReasonCode reason,
                                                        const std::string& text) {
    Deliver(&Events::OnUserActionComplete, Conf(c), Value(reason), TextFromEngine(text));
}

void FacadeConferenceEventHandler::OnParticipantStateChanged(const ConferencePtr& c,
                                                             const ParticipantPtr& p,
                                                             KDParticipantState state,
                                                             KDParticipantReasonCode reason) {
    Deliver(&Events::OnParticipantStateChanged, Conf(c), Part(p), Value(state), Value(reason));
}

void FacadeConferenceEventHandler::OnParticipantLeaveConference(const ConferencePtr& c,
                                                                const ParticipantPtr& p) {
    Deliver(&Events::OnParticipantLeaveConference, Conf(c), Part(p));
}

void FacadeConferenceEventHandler::OnConferenceLockChanged(const ConferencePtr& c, bool locked,
                                                           KDConferenceControlReasonCode reason) {
    Deliver(&Events::OnConferenceLockChanged, Conf(c), locked, Value(reason));
}

void FacadeConferenceEventHandler::OnActiveSpeakerChanged(const ConferencePtr& c,
                                                          const ParticipantPtr& speaker,
                                                          const ParticipantPtr& previous) {
    Deliver(&Events::OnActiveSpeakerChanged, Conf(c), Part(speaker), Part(previous));
}

void FacadeConferenceEventHandler::OnMuteAllChanged(const ConferencePtr& c, bool mute,
                                                    KDConferenceControlReasonCode reason) {
    Deliver(&Events::OnMuteAllChanged, Conf(c), mute, Value(reason));
}

void FacadeConferenceEventHandler::OnParticipantVideoLayoutChanged(const ConferencePtr& c,
                                                                   const ParticipantPtr& p,
                                                                   const std::string& layout,
                                                                   KDParticipantReasonCode reason) {
    Deliver(&Events::OnParticipantVideoLayoutChanged, Conf(c), Part(p), TextFromEngine(layout),
            Value(reason));
}

void FacadeConferenceEventHandler::OnParticipantVideoBroadcastStateChanged(
    const ConferencePtr& c, const ParticipantPtr& p, KDParticipantVideoBroadcastState state,
    KDParticipantReasonCode reason) {
    Deliver(&Events::OnParticipantVideoBroadcastStateChanged, Conf(c), Part(p), Value(state),
            Value(reason));
}

void FacadeConferenceEventHandler::OnParticipantSelfVideoVisibilityChanged(
    const ConferencePtr& c, const ParticipantPtr& p, KDParticipantSelfVideoVisibility visibility,
    KDParticipantReasonCode reason) {
    Deliver(&Events::OnParticipantSelfVideoVisibilityChanged, Conf(c), Part(p), Value(visibility),
            Value(reason));
}

void FacadeConferenceEventHandler::OnParticipantTaggingSettingChanged(
    const ConferencePtr& c, const ParticipantPtr& p, bool enabled, KDParticipantReasonCode reason) {
    Deliver(&Events::OnParticipantTaggingSettingChanged, Conf(c), Part(p), enabled, Value(reason));
}

void FacadeConferenceEventHandler::OnActiveSpeakerHighlightingSettingChanged(
    const ConferencePtr& c, const ParticipantPtr& p, bool enabled, KDParticipantReasonCode reason) {
    Deliver(&Events::OnActiveSpeakerHighlightingSettingChanged, Conf(c), Part(p), enabled,
            Value(reason));
}

void FacadeConferenceEventHandler::OnCustomVideoLayoutChanged(
    const ConferencePtr& c, KDConferenceControlReasonCode reason) {
    Deliver(&Events::OnCustomVideoLayoutChanged, Conf(c), Value(reason));
}

void FacadeConferenceEventHandler::OnVideoLayoutModeChanged(
    const ConferencePtr& c, const std::shared_ptr<conference::CustomVideoLayout>& layout,
    KDConferenceVideoLayoutMode mode, KDConferenceControlReasonCode reason) {
    Deliver(&Events::OnVideoLayoutModeChanged, Conf(c),
            std::shared_ptr<ZVMECustomVideoLayout>(
                ZVMECustomVideoLayoutImpl::CreateFromCustomVideoLayout(layout, Context())),
            Value(mode), Value(reason));
}

void FacadeConferenceEventHandler::OnVideoLayoutsUpdated(const ConferencePtr& c) {
    Deliver(&Events::OnVideoLayoutsUpdated, Conf(c));
}

void FacadeConferenceEventHandler::OnPartiallyInService(const ConferencePtr& c) {
    Deliver(&Events::OnPartiallyInService, Conf(c));
}

void FacadeConferenceEventHandler::OnBackInService(const ConferencePtr& c) {
    Deliver(&Events::OnBackInService, Conf(c));
}

void FacadeConferenceEventHandler::OnMuteParticipant(const ConferencePtr& c,
                                                     const ParticipantPtr& p, bool viaFocus,
                                                     bool selfMute, bool remoteMute,
                                                     KDParticipantReasonCode reason) {
    Deliver(&Events::OnMuteParticipant, Conf(c), Part(p), viaFocus, selfMute, remoteMute,
            Value(reason));
}

void FacadeConferenceEventHandler::OnUnmuteParticipant(const ConferencePtr& c,
                                                       const ParticipantPtr& p,
                                                       KDParticipantReasonCode reason) {
    Deliver(&Events::OnUnmuteParticipant, Conf(c), Part(p), Value(reason));
}

void FacadeConferenceEventHandler::OnUnmuteParticipantMicrophone(const ConferencePtr& c,
                                                                 const ParticipantPtr& p) {
    Deliver(&Events::OnUnmuteParticipantMicrophone, Conf(c), Part(p));
}

void FacadeConferenceEventHandler::OnHoldParticipant(const ConferencePtr& c,
                                                     const ParticipantPtr& p,
                                                     KDParticipantReasonCode reason) {
    Deliver(&Events::OnHoldParticipant, Conf(c), Part(p), Value(reason));
}

void FacadeConferenceEventHandler::OnResumeParticipant(const ConferencePtr& c,
                                                       const ParticipantPtr& p,
                                                       KDParticipantReasonCode reason) {
    Deliver(&Events::OnResumeParticipant, Conf(c), Part(p), Value(reason));
}

void FacadeConferenceEventHandler::OnParticipantAudioModeChanged(const ConferencePtr& c,
                                                                 const ParticipantPtr& p,
                                                                 KDMediaMode mode,
                                                                 KDParticipantReasonCode reason) {
    Deliver(&Events::OnParticipantAudioModeChanged, Conf(c), Part(p), Value(mode), Value(reason));
}

void FacadeConferenceEventHandler::OnParticipantVideoModeChanged(const ConferencePtr& c,
                                                                 const ParticipantPtr& p,
                                                                 KDMediaMode mode,
                                                                 KDParticipantReasonCode reason) {
    Deliver(&Events::OnParticipantVideoModeChanged, Conf(c), Part(p), Value(mode), Value(reason));
}

void FacadeConferenceEventHandler::OnParticipantPresentationModeChanged(
    const ConferencePtr& c, const ParticipantPtr& p, KDMediaMode mode,
    KDParticipantReasonCode reason) {
    Deliver(&Events::OnParticipantPresentationModeChanged, Conf(c), Part(p), Value(mode),
            Value(reason));
}

void FacadeConferenceEventHandler::OnParticipantTextModeChanged(const ConferencePtr& c,
                                                                const ParticipantPtr& p,
                                                                KDMediaMode mode,
                                                                KDParticipantReasonCode reason) {
    Deliver(&Events::OnParticipantTextModeChanged, Conf(c), Part(p), Value(mode), Value(reason));
}

void FacadeConferenceEventHandler::OnParticipantAudioMuteNotificationComplete(
    const ConferencePtr& c, const ParticipantPtr& p, bool muted, KDParticipantReasonCode reason) {
    Deliver(&Events::OnParticipantAudioMuteNotificationComplete, Conf(c), Part(p), muted,
            Value(reason));
}

void FacadeConferenceEventHandler::OnParticipantVideoMuteNotificationComplete(
    const ConferencePtr& c, const ParticipantPtr& p, bool muted, KDParticipantReasonCode reason) {
    Deliver(&Events::OnParticipantVideoMuteNotificationComplete, Conf(c), Part(p), muted,
            Value(reason));
}

void FacadeConferenceEventHandler::OnParticipantLocalRecordingNotificationComplete(
    const ConferencePtr& c, const ParticipantPtr& p, bool active, KDParticipantReasonCode reason) {
    Deliver(&Events::OnParticipantLocalRecordingNotificationComplete, Conf(c), Part(p), active,
            Value(reason));
}

void FacadeConferenceEventHandler::OnParticipantClickComplete(const ConferencePtr& c,
                                                              const ParticipantPtr& p, long x,
                                                              long y, long windowWidth,
                                                              long windowHeight,
                                                              KDParticipantReasonCode reason) {
    Deliver(&Events::OnParticipantClickComplete, Conf(c), Part(p), static_cast<std::int64_t>(x),
            static_cast<std::int64_t>(y), static_cast<std::int64_t>(windowWidth),
            static_cast<std::int64_t>(windowHeight), Value(reason));
}

void FacadeConferenceEventHandler::OnSetParticipantLanguageComplete(
    const ConferencePtr& c, const ParticipantPtr& p, KDParticipantReasonCode reason) {
    Deliver(&Events::OnSetParticipantLanguageComplete, Conf(c), Part(p), Value(reason));
}

void FacadeConferenceEventHandler::OnParticipantSpeakingLanguageChanged(
    const ConferencePtr& c, const ParticipantPtr& p, const std::string& oldValue,
    const std::string& newValue) {
    Deliver(&Events::OnParticipantSpeakingLanguageChanged, Conf(c), Part(p),
            TextFromEngine(oldValue), TextFromEngine(newValue));
}

void FacadeConferenceEventHandler::OnParticipantTranslationLanguageChanged(
    const ConferencePtr& c, const ParticipantPtr& p, const std::string& oldValue,
    const std::string& newValue) {
    Deliver(&Events::OnParticipantTranslationLanguageChanged, Conf(c), Part(p),
            TextFromEngine(oldValue), TextFromEngine(newValue));
}

void FacadeConferenceEventHandler::OnParticipantTranscriptionLanguageChanged(
    const ConferencePtr& c, const ParticipantPtr& p, const std::string& oldValue,
    const std::string& newValue) {
    Deliver(&Events::OnParticipantTranscriptionLanguageChanged, Conf(c), Part(p),
            TextFromEngine(oldValue), TextFromEngine(newValue));
}

void FacadeConferenceEventHandler::OnRecordingStateChanged(const ConferencePtr& c,
                                                           const ParticipantPtr& p,
                                                           KDRecordingSessionState state,
                                                           KDRSSReasonCode reason) {
    Deliver(&Events::OnRecordingStateChanged, Conf(c), Part(p), Value(state), Value(reason));
}

void FacadeConferenceEventHandler::OnConferenceEnded(const ConferencePtr& c) {
    Deliver(&Events::OnConferenceEnded, Conf(c));
}

void FacadeConferenceEventHandler::OnPresenterChanged(const ConferencePtr& c,
                                                      const ParticipantPtr& presenter,
                                                      const ParticipantPtr& previous) {
    Deliver(&Events::OnPresenterChanged, Conf(c), Part(presenter), Part(previous));
}
