/*
 * Implements the commands that hang up, hold, resume, mute or unmute one participant's connection.
 * Each command stores the participant's connection call ID as its target and gives the base class
 * a failure code and a reader for the answer. The base class's Execute asks OnBuildRequest for the
 * document to send, and its response methods end in OnComplete, where the command picks the event
 * that reports the result. Mute and unmute share a base class and differ in a flag and in their
 * events.
 */
#include "conference/ConferenceStateEvents.h"
#include "conference/csta/ParticipantCommands.h"
#include "conference/csta/SessionHelper.h"
#include "conference/csta/requests/ParticipantRequests.h"
#include "conference/fsm/StateContextBase.h"
#include "zor/log/Category.h"

namespace conference::participant::csta {

namespace ev = conference::internal::events;
namespace rq = conference::csta::requests;
using conference::csta::SessionHelper;

namespace {

constexpr char kConstructed[] = "%s. Established connection call ID = %s";

}  // namespace

// ---- hang-up

HangupParticipantAsync::HangupParticipantAsync(std::shared_ptr<fsm::StateContextBase> context,
                                               std::shared_ptr<Participant> participant)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant),
                                  KDPRC_Err_HangupParticipantFailed,
                                  &rq::ClearConnectionRequest::Response::ToKDPRC) {
    // The constructor arguments have been moved from by now, so the participant is read back
    // through GetParticipant. The target is empty when there is no participant or its identity is
    // not a UserIdentity.
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace(kConstructed, "HangupParticipantAsync", GetTarget().c_str());
}

HangupParticipantAsync::~HangupParticipantAsync() {
    m_category.Trace("~HangupParticipantAsync");
}

// Runs from Execute, which has already checked the context, so it is dereferenced without a test.
// An empty string returned here would make Execute stop with OnError instead of sending.
std::string HangupParticipantAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::ClearConnectionRequest request(SessionHelper::GetFocusURI(context), GetTarget(),
                                       context->GetLocalUserURI());
    return request.ToString();
}

// Disconnecting whatever the reason: the participant's leaving is reported
// by the engine's events.
void HangupParticipantAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    // The leading KDParticipantState picks the three-argument base overload, so this is not a
    // recursive call. A refused hang-up also carries KDPS_Disconnecting, and only reason and
    // sipResult show the failure.
    OnComplete(KDPS_Disconnecting, reason, sipResult);
}

// ---- hold and resume

HoldParticipantAsync::HoldParticipantAsync(std::shared_ptr<fsm::StateContextBase> context,
                                           std::shared_ptr<Participant> participant)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant),
                                  KDPRC_Err_HoldParticipantFailed,
                                  &rq::HoldCallRequest::Response::ToKDPRC) {
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace(kConstructed, "HoldParticipantAsync", GetTarget().c_str());
}

HoldParticipantAsync::~HoldParticipantAsync() {
    m_category.Trace("~HoldParticipantAsync");
}

std::string HoldParticipantAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::HoldCallRequest request(SessionHelper::GetFocusURI(context), GetTarget());
    return request.ToString();
}

void HoldParticipantAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    // Unlike hang-up, no participant state is passed on: the event type says which operation
    // ended, and reason and sipResult say how.
    Complete<ev::ParticipantHoldOperationCompletedEvent>(reason, sipResult);
}

// Mirrors hold, but is built on the retrieve request. The reader passed here belongs to the same
// request type that OnBuildRequest sends, and the two have to change together.
ResumeParticipantAsync::ResumeParticipantAsync(std::shared_ptr<fsm::StateContextBase> context,
                                               std::shared_ptr<Participant> participant)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant),
                                  KDPRC_Err_ResumeParticipantFailed,
                                  &rq::RetrieveCallRequest::Response::ToKDPRC) {
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace(kConstructed, "ResumeParticipantAsync", GetTarget().c_str());
}

ResumeParticipantAsync::~ResumeParticipantAsync() {
    m_category.Trace("~ResumeParticipantAsync");
}

std::string ResumeParticipantAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::RetrieveCallRequest request(SessionHelper::GetFocusURI(context), GetTarget());
    return request.ToString();
}

void ResumeParticipantAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    Complete<ev::ParticipantResumeOperationCompletedEvent>(reason, sipResult);
}

// ---- mute and unmute

SetSpeakerMuteAsync::SetSpeakerMuteAsync(std::shared_ptr<fsm::StateContextBase> context,
                                         std::shared_ptr<Participant> participant, bool mute)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant),
                                  KDPRC_Err_MuteParticipantFailed,
                                  &rq::SetSpeakerMuteRequest::Response::ToKDPRC),
      m_mute(mute) {
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace(kConstructed, "SetSpeakerMuteAsync", GetTarget().c_str());
}

SetSpeakerMuteAsync::~SetSpeakerMuteAsync() {
    m_category.Trace("~SetSpeakerMuteAsync");
}

std::string SetSpeakerMuteAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    // One request type serves both directions, and m_mute selects which: true from
    // MuteParticipantAsync, false from UnmuteParticipantAsync.
    rq::SetSpeakerMuteRequest request(SessionHelper::GetFocusURI(context), GetTarget(), m_mute);
    return request.ToString();
}

MuteParticipantAsync::MuteParticipantAsync(std::shared_ptr<fsm::StateContextBase> context,
                                           std::shared_ptr<Participant> participant)
    : SetSpeakerMuteAsync(std::move(context), std::move(participant), true) {
    // The SetSpeakerMuteAsync constructor has already set the target and traced it, so one mute
    // command writes two construction traces.
    m_category.Trace("%s. Endpoint ID(Established connection call ID) = %s", "MuteParticipantAsync",
                     GetTarget().c_str());
}

MuteParticipantAsync::~MuteParticipantAsync() {
    m_category.Trace("~MuteParticipantAsync");
}

void MuteParticipantAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    Complete<ev::ParticipantMuteOperationCompletedEvent>(reason, sipResult);
}

// The failure code comes from the shared base class and is the same as for mute, so listeners tell
// the two operations apart by the event type and not by that code.
UnmuteParticipantAsync::UnmuteParticipantAsync(std::shared_ptr<fsm::StateContextBase> context,
                                               std::shared_ptr<Participant> participant)
    : SetSpeakerMuteAsync(std::move(context), std::move(participant), false) {
    m_category.Trace("%s. Endpoint ID(Established connection call ID) = %s",
                     "UnmuteParticipantAsync", GetTarget().c_str());
}

UnmuteParticipantAsync::~UnmuteParticipantAsync() {
    m_category.Trace("~UnmuteParticipantAsync");
}

void UnmuteParticipantAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    Complete<ev::ParticipantUnmuteOperationCompletedEvent>(reason, sipResult);
}

}  // namespace conference::participant::csta
