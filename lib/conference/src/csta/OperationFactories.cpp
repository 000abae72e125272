#include "conference/csta/OperationFactories.h"

#include <utility>

#include "conference/Conference.h"
#include "conference/csta/AddParticipantOperations.h"
#include "conference/csta/ConferenceControlOperations.h"
#include "conference/csta/ParticipantCommands.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "endpoint/EndpointCall.h"

namespace conference {

namespace {

using Features = csta::responses::SupportedFeatures;
using Context = std::shared_ptr<fsm::StateContextBase>;

// The CSTA context's features; null for an empty or another flavour's
// context.
const Features* FeaturesOf(const Context& context) {
    const auto* csta = dynamic_cast<const fsm::csta::ConferenceStateContext*>(context.get());
    return csta != nullptr ? &csta->GetSupportedFeatures() : nullptr;
}

// A request the engine offers: a CSTA context whose flag is set.
bool Offered(const Context& context, bool Features::*flag) {
    const Features* features = FeaturesOf(context);
    return features != nullptr && features->*flag;
}

bool IsCsta(const Context& context) {
    return FeaturesOf(context) != nullptr;
}

// Has the context's conference hear the operation's completion.
template <class Operation>
std::shared_ptr<Operation> Heard(const Context& context, std::shared_ptr<Operation> operation) {
    if (Conference* conference = context->GetConference()) {
        operation->Operation::Events::AddHandler(conference->GetStateEventHandler());
    }
    return operation;
}

// Made only when the engine offers the request.
template <class Operation, class... Args>
std::shared_ptr<Operation> MakeGated(const Context& context, bool Features::*flag, Args&&... args) {
    if (!Offered(context, flag)) {
        return nullptr;
    }
    return Heard(context, std::make_shared<Operation>(context, std::forward<Args>(args)...));
}

// Made for any CSTA context.
template <class Operation, class... Args>
std::shared_ptr<Operation> Make(const Context& context, Args&&... args) {
    if (!IsCsta(context)) {
        return nullptr;
    }
    return Heard(context, std::make_shared<Operation>(context, std::forward<Args>(args)...));
}

}  // namespace

// ---- conference control

namespace csta {

namespace ctl = conference::control::csta;

ConferenceControlOperationFactory::~ConferenceControlOperationFactory() = default;

ConferenceControlOperationFactory::OperationPtr
ConferenceControlOperationFactory::NewInstanceOfConferenceLock(const Context& context) {
    return MakeGated<ctl::ModifyConferenceLockAsync>(context, &Features::conferenceLock, true);
}

ConferenceControlOperationFactory::OperationPtr
ConferenceControlOperationFactory::NewInstanceOfConferenceUnlock(const Context& context) {
    return MakeGated<ctl::ModifyConferenceLockAsync>(context, &Features::conferenceLock, false);
}

ConferenceControlOperationFactory::OperationPtr
ConferenceControlOperationFactory::NewInstanceOfMuteAll(const Context& context) {
    return MakeGated<ctl::MuteAllAsync>(context, &Features::muteAll, true);
}

ConferenceControlOperationFactory::OperationPtr
ConferenceControlOperationFactory::NewInstanceOfUnmuteAll(const Context& context) {
    return MakeGated<ctl::MuteAllAsync>(context, &Features::unmuteAll, false);
}

ConferenceControlOperationFactory::OperationPtr
ConferenceControlOperationFactory::NewInstanceOfRefreshVideoLayouts(const Context& context,
                                                                    const Layouts& layouts) {
    return MakeGated<ctl::RefreshVideoLayoutsAsync>(context, &Features::videoLayout, layouts);
}

ConferenceControlOperationFactory::OperationPtr
ConferenceControlOperationFactory::NewInstanceOfSwitchToAutoVideoLayoutMode(
    const Context& context) {
    return Make<ctl::SwitchToAutoVideoLayoutModeAsync>(context);
}

ConferenceControlOperationFactory::OperationPtr
ConferenceControlOperationFactory::NewInstanceOfSwitchToCustomVideoLayoutMode(
    const Context& context) {
    return Make<ctl::SwitchToCustomVideoLayoutModeAsync>(context);
}

ConferenceControlOperationFactory::OperationPtr
ConferenceControlOperationFactory::NewInstanceOfSetLayout(const Context& context,
                                                          const std::string& layout) {
    return Make<ctl::SetLayoutAsync>(context, layout);
}

}  // namespace csta

// ---- one participant

namespace participant::csta {

OperationFactory::~OperationFactory() = default;

OperationFactory::OperationPtr OperationFactory::NewInstanceOfHoldAsync(
    const Context& context, const ParticipantPtr& participant) {
    return MakeGated<HoldParticipantAsync>(context, &Features::holdCall, participant);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfResumeAsync(
    const Context& context, const ParticipantPtr& participant) {
    return MakeGated<ResumeParticipantAsync>(context, &Features::retrieveCall, participant);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfHangupAsync(
    const Context& context, const ParticipantPtr& participant) {
    return MakeGated<HangupParticipantAsync>(context, &Features::clearConnection, participant);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfMuteAsync(
    const Context& context, const ParticipantPtr& participant) {
    return MakeGated<MuteParticipantAsync>(context, &Features::muteParticipant, participant);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfUnmuteAsync(
    const Context& context, const ParticipantPtr& participant) {
    return MakeGated<UnmuteParticipantAsync>(context, &Features::unmuteParticipant, participant);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfHideSelfVideoAsync(
    const Context& context, const ParticipantPtr& participant) {
    return Make<HideSelfVideoAsync>(context, participant);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfShowSelfVideoAsync(
    const Context& context, const ParticipantPtr& participant) {
    return Make<ShowSelfVideoAsync>(context, participant);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfStartVideoBroadcastAsync(
    const Context& context, const ParticipantPtr& participant) {
    return Make<StartVideoBroadcastAsync>(context, participant);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfStopVideoBroadcastAsync(
    const Context& context, const ParticipantPtr& participant) {
    return Make<StopVideoBroadcastAsync>(context, participant);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfModifyVideoLayoutAsync(
    const Context& context, const ParticipantPtr& participant, const std::string& layout) {
    return MakeGated<ModifyVideoLayoutAsync>(context, &Features::videoLayout, participant, layout);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfModifyVideoLayoutPaneAsync(
    const Context& context, const ParticipantPtr& participant, std::uint64_t pane,
    const std::string& layout) {
    return MakeGated<ModifyVideoLayoutPaneAsync>(context, &Features::videoLayoutPane, participant,
                                                 pane, layout);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfMuteNotificationAsync(
    const Context& context, const ParticipantPtr& participant, const std::optional<bool>& audio,
    const std::optional<bool>& video) {
    return Make<MuteNotificationAsync>(context, participant, audio, video);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfRecordingNotificationAsync(
    const Context& context, const ParticipantPtr& participant, bool recording) {
    return Make<LocalRecordingNotificationAsync>(context, participant, recording);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfParticipantTaggingAsync(
    const Context& context, const ParticipantPtr& participant, bool enabled) {
    return Make<ParticipantTaggingAsync>(context, participant, enabled);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfSpeakerHighlightingAsync(
    const Context& context, const ParticipantPtr& participant, bool enabled) {
    return Make<SpeakerHighlightingAsync>(context, participant, enabled);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfClickAsync(
    const Context& context, const ParticipantPtr& participant, std::uint64_t x, std::uint64_t y,
    std::uint64_t windowWidth, std::uint64_t windowHeight) {
    return Make<ClickAsync>(context, participant, x, y, windowWidth, windowHeight);
}

OperationFactory::OperationPtr OperationFactory::new_instance_of_set_language_async(
    const Context& context, const ParticipantPtr& participant,
    const std::optional<std::string>& speaking, const std::optional<std::string>& translation,
    const std::optional<std::string>& transcription) {
    return Make<SetLanguageAsync>(context, participant, speaking, translation, transcription);
}

}  // namespace participant::csta

// ---- adding participants

namespace participants::csta {

namespace {

// The transfer the call's kind needs.
OperationFactory::OperationPtr MakeTransfer(const Context& context,
                                            const OperationFactory::ParticipantPtr& participant,
                                            const OperationFactory::CallPtr& call) {
    if (!call) {
        return nullptr;
    }
    switch (call->GetSipSubType()) {
        case zor::sip::SIP_WEBRTC:
            return Make<AddParticipantByWebRtcCallTransferAsync>(context, participant, call);
        case zor::sip::SIP_H323:
            return Make<AddParticipantByH323CallTransferAsync>(context, participant, call);
        default:
            return Make<AddParticipantByCallTransferAsync>(context, participant, call);
    }
}

}  // namespace

OperationFactory::~OperationFactory() = default;

OperationFactory::OperationPtr OperationFactory::NewInstanceOfAddParticipantAsync(
    const Context& context, const ParticipantPtr& participant, InviteMethod /*method*/) {
    auto operation = Make<AddParticipantByMakeCallAsync>(context, participant);
    if (operation) {
        operation->SetWaitsForActive(true);
    }
    return operation;
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfAddByDualTransferAsync(
    const Context& context, const ParticipantPtr& participant, const CallPtr& call,
    InviteMethod /*method*/) {
    return MakeTransfer(context, participant, call);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfAddByTransferAsync(
    const Context& context, const ParticipantPtr& participant, const CallPtr& call,
    InviteMethod /*method*/) {
    return MakeTransfer(context, participant, call);
}

}  // namespace participants::csta

}  // namespace conference
