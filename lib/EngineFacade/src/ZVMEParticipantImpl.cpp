/*
 * Presents an engine conference::Participant through the ZVMEParticipant interface; no getter here
 * caches its answer, so two getters in a row may describe different moments. Each call passes a
 * label and a small lambda to a helper inherited from FacadeObject, which supplies the engine
 * object. GetText and GetValue serve plain reads, Act serves operations that report by
 * ZVMEErrorPtr, Query is a read with an error slot, and Validate puts argument checks ahead of an
 * Act. Engine enums leave as fixed-width integers and engine text as std::string copies.
 */
#include "EngineFacade/ZVMEParticipantImpl.h"

#include <utility>

#include "EngineFacade/PaneChecks.h"
#include "conference/Participant.h"

using conference::Participant;

const facade::FacadeIdentity ZVMEParticipantImpl::kIdentity = {
    "ZVMEParticipantImpl", "conference::Participant", "conference::Participant", "ZVMEParticipant",
    ""};

// The wrapping point for participants held by other facades: objectAtIndex() and allObjects() in
// ZVMEParticipantsImpl, for example, come here and hand on their own Context().
std::shared_ptr<ZVMEParticipantImpl> ZVMEParticipantImpl::CreateFromParticipant(
    std::shared_ptr<Participant> participant, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEParticipantImpl>(std::move(participant), std::move(context));
}

ZVMEParticipantImpl::ZVMEParticipantImpl(std::shared_ptr<Participant> participant,
                                         std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(participant), std::move(context), kIdentity) {}

// The copy to std::string is made inside the lambda, while the engine object is at hand, so the
// caller's text doesn't depend on the participant's later life. The other text getters do the
// same.
std::string ZVMEParticipantImpl::ID() const {
    return GetText("-[ZVMEParticipantImpl ID]", [](const Participant& p) { return std::string(p.GetID()); });
}

std::string ZVMEParticipantImpl::URI() const {
    return GetText("-[ZVMEParticipantImpl URI]", [](const Participant& p) { return std::string(p.GetURI()); });
}

std::string ZVMEParticipantImpl::callID() const {
    return GetText("-[ZVMEParticipantImpl callID]", [](const Participant& p) { return std::string(p.GetCallID()); });
}

std::string ZVMEParticipantImpl::displayName() const {
    return GetText("-[ZVMEParticipantImpl displayName]", [](const Participant& p) { return std::string(p.GetDisplayName()); });
}

bool ZVMEParticipantImpl::isSelf() const {
    return GetValue<bool>("-[ZVMEParticipantImpl isSelf]", [](const Participant& p) { return p.IsSelf(); });
}

// The numbers are the engine enum's own values, with no mapping table in between, so renumbering
// that enum changes what callers see. This goes for the other enum getters too.
std::int32_t ZVMEParticipantImpl::state() const {
    return GetValue<std::int32_t>("-[ZVMEParticipantImpl state]", [](const Participant& p) { return static_cast<std::int32_t>(p.GetState()); });
}

std::int32_t ZVMEParticipantImpl::reasonCode() const {
    return GetValue<std::int32_t>("-[ZVMEParticipantImpl reasonCode]", [](const Participant& p) { return static_cast<std::int32_t>(p.GetReasonCode()); });
}

std::int64_t ZVMEParticipantImpl::SIPResultCode() const {
    return GetValue<std::int64_t>("-[ZVMEParticipantImpl SIPResultCode]", [](const Participant& p) { return static_cast<std::int64_t>(p.GetLastResult()); });
}

// Gives the engine's mask as a 64-bit number, while isActionAllowed() compares only the low 32
// bits of the same value.
std::int64_t ZVMEParticipantImpl::allowedActions() const {
    return GetValue<std::int64_t>("-[ZVMEParticipantImpl allowedActions]", [](const Participant& p) { return static_cast<std::int64_t>(p.GetAllowedActions()); });
}

std::int32_t ZVMEParticipantImpl::selfVideoVisibility() const {
    return GetValue<std::int32_t>("-[ZVMEParticipantImpl selfVideoVisibility]", [](const Participant& p) { return static_cast<std::int32_t>(p.GetSelfVideoVisibility()); });
}

std::int32_t ZVMEParticipantImpl::videoBroadcastState() const {
    return GetValue<std::int32_t>("-[ZVMEParticipantImpl videoBroadcastState]", [](const Participant& p) { return static_cast<std::int32_t>(p.GetVideoBroadcastState()); });
}

std::string ZVMEParticipantImpl::videoLayout() const {
    return GetText("-[ZVMEParticipantImpl videoLayout]", [](const Participant& p) { return std::string(p.GetVideoLayout()); });
}

// Comes from the record returned by GetUser(), as isHighPriority() does, and not from a method of
// the participant. The spelling of isMaintainance is that of the engine's field and has to match
// it.
bool ZVMEParticipantImpl::isMaintenance() const {
    return GetValue<bool>("-[ZVMEParticipantImpl isMaintenance]", [](const Participant& p) { return p.GetUser().isMaintainance; });
}

bool ZVMEParticipantImpl::isHighPriority() const {
    return GetValue<bool>("-[ZVMEParticipantImpl isHighPriority]", [](const Participant& p) { return p.GetUser().isHighPriority; });
}

bool ZVMEParticipantImpl::isTaggingEnabled() const {
    return GetValue<bool>("-[ZVMEParticipantImpl isTaggingEnabled]", [](const Participant& p) { return p.IsTaggingEnabled(); });
}

bool ZVMEParticipantImpl::isActiveSpeakerHighlightingEnabled() const {
    return GetValue<bool>("-[ZVMEParticipantImpl isActiveSpeakerHighlightingEnabled]", [](const Participant& p) { return p.IsSpeakerHighlightingEnabled(); });
}

bool ZVMEParticipantImpl::isOnHold() const {
    return GetValue<bool>("-[ZVMEParticipantImpl isOnHold]", [](const Participant& p) { return p.IsOnHold(); });
}

bool ZVMEParticipantImpl::isAudioMute() const {
    return GetValue<bool>("-[ZVMEParticipantImpl isAudioMute]", [](const Participant& p) { return p.IsAudioMuted(); });
}

std::int32_t ZVMEParticipantImpl::audioMode() const {
    return GetValue<std::int32_t>("-[ZVMEParticipantImpl audioMode]", [](const Participant& p) { return static_cast<std::int32_t>(p.GetAudioMode()); });
}

std::int32_t ZVMEParticipantImpl::videoMode() const {
    return GetValue<std::int32_t>("-[ZVMEParticipantImpl videoMode]", [](const Participant& p) { return static_cast<std::int32_t>(p.GetVideoMode()); });
}

std::int32_t ZVMEParticipantImpl::presentationMode() const {
    return GetValue<std::int32_t>("-[ZVMEParticipantImpl presentationMode]", [](const Participant& p) { return static_cast<std::int32_t>(p.GetPresentationMode()); });
}

std::int32_t ZVMEParticipantImpl::textMode() const {
    return GetValue<std::int32_t>("-[ZVMEParticipantImpl textMode]", [](const Participant& p) { return static_cast<std::int32_t>(p.GetTextMode()); });
}

std::string ZVMEParticipantImpl::speakingLanguage() const {
    return GetText("-[ZVMEParticipantImpl speakingLanguage]", [](const Participant& p) { return std::string(p.GetSpeakingLanguage()); });
}

std::string ZVMEParticipantImpl::translationLanguage() const {
    return GetText("-[ZVMEParticipantImpl translationLanguage]", [](const Participant& p) { return std::string(p.GetTranslationLanguage()); });
}

std::string ZVMEParticipantImpl::transcriptionLanguage() const {
    return GetText("-[ZVMEParticipantImpl transcriptionLanguage]", [](const Participant& p) { return std::string(p.GetTranscriptionLanguage()); });
}

std::int32_t ZVMEParticipantImpl::recordingState() const {
    return GetValue<std::int32_t>("-[ZVMEParticipantImpl recordingState]", [](const Participant& p) { return static_cast<std::int32_t>(p.GetRecordingState()); });
}

// Operations go through Act with a non-const Participant. No getter is consulted first, so a hold
// on a participant already on hold isn't filtered out here. The other actions without arguments
// work the same way.
ZVMEErrorPtr ZVMEParticipantImpl::hold() {
    return Act("-[ZVMEParticipantImpl hold]", [](Participant& p) { return p.Hold(); });
}

ZVMEErrorPtr ZVMEParticipantImpl::resume() {
    return Act("-[ZVMEParticipantImpl resume]", [](Participant& p) { return p.Resume(); });
}

ZVMEErrorPtr ZVMEParticipantImpl::hangup() {
    return Act("-[ZVMEParticipantImpl hangup]", [](Participant& p) { return p.Hangup(); });
}

ZVMEErrorPtr ZVMEParticipantImpl::mute() {
    return Act("-[ZVMEParticipantImpl mute]", [](Participant& p) { return p.Mute(); });
}

ZVMEErrorPtr ZVMEParticipantImpl::unmute() {
    return Act("-[ZVMEParticipantImpl unmute]", [](Participant& p) { return p.Unmute(); });
}

ZVMEErrorPtr ZVMEParticipantImpl::remove() {
    return Act("-[ZVMEParticipantImpl remove]", [](Participant& p) { return p.Remove(); });
}

ZVMEErrorPtr ZVMEParticipantImpl::hideSelfVideo() {
    return Act("-[ZVMEParticipantImpl hideSelfVideo]", [](Participant& p) { return p.HideSelfVideo(); });
}

ZVMEErrorPtr ZVMEParticipantImpl::showSelfVideo() {
    return Act("-[ZVMEParticipantImpl showSelfVideo]", [](Participant& p) { return p.ShowSelfVideo(); });
}

ZVMEErrorPtr ZVMEParticipantImpl::startVideoBroadcast() {
    return Act("-[ZVMEParticipantImpl startVideoBroadcast]", [](Participant& p) { return p.StartVideoBroadcast(); });
}

ZVMEErrorPtr ZVMEParticipantImpl::stopVideoBroadcast() {
    return Act("-[ZVMEParticipantImpl stopVideoBroadcast]", [](Participant& p) { return p.StopVideoBroadcast(); });
}

ZVMEErrorPtr ZVMEParticipantImpl::enableTagging(bool enable) {
    return Act("-[ZVMEParticipantImpl enableTagging:]", [enable](Participant& p) { return p.EnableTagging(enable); });
}

ZVMEErrorPtr ZVMEParticipantImpl::enableActiveSpeakerHighlighting(bool enable) {
    return Act("-[ZVMEParticipantImpl enableActiveSpeakerHighlighting:]", [enable](Participant& p) { return p.EnableActiveSpeakerHighlighting(enable); });
}

// Passes the flag to AudioMuteNotification() and doesn't call Mute() or Unmute(); those are
// reached through mute() and unmute(). The video and local recording notifications below have the
// same form.
ZVMEErrorPtr ZVMEParticipantImpl::audioMuteNotification(bool muted) {
    return Act("-[ZVMEParticipantImpl audioMuteNotification:]", [muted](Participant& p) { return p.AudioMuteNotification(muted); });
}

ZVMEErrorPtr ZVMEParticipantImpl::videoMuteNotification(bool muted) {
    return Act("-[ZVMEParticipantImpl videoMuteNotification:]", [muted](Participant& p) { return p.VideoMuteNotification(muted); });
}

ZVMEErrorPtr ZVMEParticipantImpl::localRecordingNotification(bool active) {
    return Act("-[ZVMEParticipantImpl localRecordingNotification:]", [active](Participant& p) { return p.LocalRecordingNotification(active); });
}

// The layout is captured by reference, so the lambda must not be used after this method returns.
// Deferring the work would need a copy of the string.
ZVMEErrorPtr ZVMEParticipantImpl::modifyVideoLayout(const std::string& layout) {
    return Act("-[ZVMEParticipantImpl modifyVideoLayout:]",
               [&layout](Participant& p) { return p.ModifyVideoLayout(layout); });
}

ZVMEErrorPtr ZVMEParticipantImpl::modifyVideoLayoutPane(std::int64_t pane,
                                                        const std::string& layout) {
    return Act("-[ZVMEParticipantImpl modifyVideoLayoutPane:layout:]", [&](Participant& p) {
        return p.ModifyVideoLayoutPane(static_cast<unsigned long>(pane), layout);
    });
}

// Checks the four numbers before the engine call. The engine takes unsigned long, so the sign has
// to be tested ahead of the cast: an x of -1 would otherwise turn into the largest unsigned long
// and look like a far-off position.
ZVMEErrorPtr ZVMEParticipantImpl::click(std::int64_t x, std::int64_t yPosition,
                                        std::int64_t windowWidth, std::int64_t windowHeight) {
    // Shared by Validate and Act so that the argument checks and the engine call carry the same
    // label.
    static constexpr const char* kName = "-[ZVMEParticipantImpl click:yPosition:windowWidth:windowHeight:]";
    return Validate(
        kName,
        [&](facade::ValidationErrorsBase& errors) {
            // The second argument is the parameter's place counted from 1 and the third its name;
            // both have to follow the signature. All four checks run in turn: with x = -1 and
            // windowHeight = -5, the first and the fourth both see a negative number.
            facade::CheckNotNegative(errors, 1, "x", x);
            facade::CheckNotNegative(errors, 2, "yPosition", yPosition);
            facade::CheckNotNegative(errors, 3, "windowWidth", windowWidth);
            facade::CheckNotNegative(errors, 4, "windowHeight", windowHeight);
        },
        [&] {
            return Act(kName, [&](Participant& p) {
                return p.Click(static_cast<unsigned long>(x), static_cast<unsigned long>(yPosition),
                               static_cast<unsigned long>(windowWidth),
                               static_cast<unsigned long>(windowHeight));
            });
        });
}

// The three optionals go to the engine untouched, so an unset language stays distinct from an
// empty string. They share one type, so swapping two of them would still compile; keep the order
// speaking, translate, transcription.
ZVMEErrorPtr ZVMEParticipantImpl::setLanguage(const std::optional<std::string>& speaking,
                                              const std::optional<std::string>& translate,
                                              const std::optional<std::string>& transcription) {
    return Act("-[ZVMEParticipantImpl setLanguage:translate:transcription:]", [&](Participant& p) {
        return p.SetLanguage(speaking, translate, transcription);
    });
}

// Answers whether all bits of the mask are allowed, not just one of them. Query takes the caller's
// error slot, which the plain getters above don't have.
bool ZVMEParticipantImpl::isActionAllowed(std::int32_t mask, ZVMEErrorPtr* error) const {
    return Query<bool>("-[ZVMEParticipantImpl isActionAllowed:error:]", error,
                       [mask](const Participant& p) {
                           // Both sides become 32-bit unsigned before the AND, so the top bit is
                           // treated like the others and a negative mask is just a pattern: -1
                           // asks for all 32 bits.
                           const auto allowed = static_cast<std::uint32_t>(p.GetAllowedActions());
                           const auto wanted = static_cast<std::uint32_t>(mask);
                           // With allowed at 6 (binary 110), a mask of 2 gives 2 and is allowed,
                           // while a mask of 3 also gives 2, differs from 3 and is refused. A mask
                           // of 0 asks for nothing and so gives true.
                           return (allowed & wanted) == wanted;
                       });
}
