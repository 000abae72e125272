/*
 * Holds the asynchronous participant commands for self view, video broadcast and video layouts.
 * Each constructor hands the base class the context, the participant, a failure code and the
 * function that translates the response. OnBuildRequest then produces the request text from the
 * focus URI and, in most commands, the target connection. OnComplete passes the result on to an
 * overload that also carries what was asked for, such as the new visibility or layout. The two
 * layout commands replace OnResponse as well, to report a stale layout list.
 */
#include "conference/ConferenceStateEventHandler.h"
#include "conference/csta/ParticipantCommands.h"
#include "conference/csta/SessionHelper.h"
#include "conference/csta/requests/ControlRequests.h"
#include "conference/csta/requests/ParticipantRequests.h"
#include "zor/log/Category.h"

namespace conference::participant::csta {

namespace rq = conference::csta::requests;
using conference::csta::SessionHelper;

namespace {

// Takes two strings in this order: the command's name and its target call ID.
constexpr char kConstructed[] = "%s. Established connection call ID = %s";
// The failure code the pane command gives its base class; the cast is needed because an integer
// does not convert to the enumeration by itself.
constexpr auto kModifyVideoLayoutPaneFailed = static_cast<KDParticipantReasonCode>(19);

// A refused layout value means the conference's layout list is stale.
void TellLayoutsOutdated(KDParticipantReasonCode reason,
                         const std::shared_ptr<fsm::StateContextBase>& context) {
    if (reason != KDPRC_InvalidParameterValue) {
        return;
    }
    // Null when the context is no CommandContext; the notice is then dropped, and the command
    // still completes.
    if (auto* conference = SessionHelper::GetConferenceStateHandler(context)) {
        conference->OnVideoLayoutsOutdated();
    }
}

}  // namespace

// ---- self view

HideSelfVideoAsync::HideSelfVideoAsync(std::shared_ptr<fsm::StateContextBase> context,
                                       std::shared_ptr<Participant> participant)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant),
                                  KDPRC_Err_HideSelfVideoFailed,
                                  &rq::HideSelfRequest::Response::ToKDPRC) {
    // The participant is read back through GetParticipant because the constructor argument has
    // been moved into the base class and is empty by now.
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace(kConstructed, "HideSelfVideoAsync", GetTarget().c_str());
}

HideSelfVideoAsync::~HideSelfVideoAsync() {
    m_category.Trace("~HideSelfVideoAsync");
}

// Calls the overload that takes the visibility first. KDPSVV_Invisible is the state asked for and
// is passed on failure too, so the reason must be read to know whether it took effect.
void HideSelfVideoAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    OnComplete(KDPSVV_Invisible, reason, sipResult);
}

std::string HideSelfVideoAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    // Hiding and showing use the same request type; the last argument, true here and false in
    // ShowSelfVideoAsync, tells them apart.
    rq::HideSelfRequest request(SessionHelper::GetFocusURI(context), GetTarget(), true);
    return request.ToString();
}

// Shares the request and the response translation with HideSelfVideoAsync, but has a failure code
// of its own, so the two failures can be told apart.
ShowSelfVideoAsync::ShowSelfVideoAsync(std::shared_ptr<fsm::StateContextBase> context,
                                       std::shared_ptr<Participant> participant)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant),
                                  KDPRC_Err_ShowSelfVideoFailed,
                                  &rq::HideSelfRequest::Response::ToKDPRC) {
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace(kConstructed, "ShowSelfVideoAsync", GetTarget().c_str());
}

ShowSelfVideoAsync::~ShowSelfVideoAsync() {
    m_category.Trace("~ShowSelfVideoAsync");
}

// Reports the visibility asked for, as its hiding counterpart does.
void ShowSelfVideoAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    OnComplete(KDPSVV_Visible, reason, sipResult);
}

std::string ShowSelfVideoAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::HideSelfRequest request(SessionHelper::GetFocusURI(context), GetTarget(), false);
    return request.ToString();
}

// ---- broadcast

StartVideoBroadcastAsync::StartVideoBroadcastAsync(std::shared_ptr<fsm::StateContextBase> context,
                                                   std::shared_ptr<Participant> participant)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant),
                                  KDPRC_Err_StartVideoBroadcastFailed,
                                  &rq::StartVideoBroadcastRequest::Response::ToKDPRC) {
    // The target must be set here because OnBuildRequest puts it into the start request; stopping
    // needs none.
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace(kConstructed, "StartVideoBroadcastAsync", GetTarget().c_str());
}

StartVideoBroadcastAsync::~StartVideoBroadcastAsync() {
    m_category.Trace("~StartVideoBroadcastAsync");
}

// KDPVBS_Started names the requested state and goes out with failures as well; the reason carries
// the outcome.
void StartVideoBroadcastAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    OnComplete(KDPVBS_Started, reason, sipResult);
}

std::string StartVideoBroadcastAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::StartVideoBroadcastRequest request(SessionHelper::GetFocusURI(context), GetTarget());
    return request.ToString();
}

// Sets no target, in contrast to the other commands here, because the stop request is built from
// the focus URI alone.
StopVideoBroadcastAsync::StopVideoBroadcastAsync(std::shared_ptr<fsm::StateContextBase> context,
                                                 std::shared_ptr<Participant> participant)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant),
                                  KDPRC_Err_StopVideoBroadcastFailed,
                                  &rq::StopVideoBroadcastRequest::Response::ToKDPRC) {
    m_category.Trace("StopVideoBroadcastAsync");
}

StopVideoBroadcastAsync::~StopVideoBroadcastAsync() {
    m_category.Trace("~StopVideoBroadcastAsync");
}

// The counterpart of the start command's completion, with KDPVBS_Stopped as the requested state.
void StopVideoBroadcastAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    OnComplete(KDPVBS_Stopped, reason, sipResult);
}

std::string StopVideoBroadcastAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::StopVideoBroadcastRequest request(SessionHelper::GetFocusURI(context));
    return request.ToString();
}

// ---- layouts

ModifyVideoLayoutAsync::ModifyVideoLayoutAsync(std::shared_ptr<fsm::StateContextBase> context,
                                               std::shared_ptr<Participant> participant,
                                               std::string layout)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant),
                                  KDPRC_Err_ModifyVideoLayoutFailed,
                                  &rq::SetDisplayRequest::Response::ToKDPRC),
      m_layout(std::move(layout)) {
    SetTarget(ConnectionCallID(GetParticipant()));
    // Logs the member and not the argument, which was moved from in the initialiser list.
    m_category.Trace("%s. Established connection call ID = %s, Layout = %s",
                     "ModifyVideoLayoutAsync", GetTarget().c_str(), m_layout.c_str());
}

ModifyVideoLayoutAsync::~ModifyVideoLayoutAsync() {
    m_category.Trace("~ModifyVideoLayoutAsync");
}

// The layout asked for goes along, so the receiver can tell which change succeeded or failed.
void ModifyVideoLayoutAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    OnComplete(m_layout, reason, sipResult);
}

// The answer is translated first, because both later steps depend on the reason. For
// KDPRC_InvalidParameterValue the conference hears that its layouts are outdated before the
// command completes with that reason; for other reasons only the completion follows. The SIP
// result code is 0 when the context offers no session.
void ModifyVideoLayoutAsync::OnResponse(const std::string& response) {
    const KDParticipantReasonCode reason = ReadAnswer(response);
    TellLayoutsOutdated(reason, GetContext());
    OnComplete(reason, SessionHelper::GetResponseSIPResultCode(GetContext()));
}

std::string ModifyVideoLayoutAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::SetDisplayRequest request(SessionHelper::GetFocusURI(context), GetTarget(), m_layout);
    return request.ToString();
}

ModifyVideoLayoutPaneAsync::ModifyVideoLayoutPaneAsync(
    std::shared_ptr<fsm::StateContextBase> context, std::shared_ptr<Participant> participant,
    std::uint64_t pane, std::string layout)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant),
                                  kModifyVideoLayoutPaneFailed,
                                  &rq::SetDisplayRequest::Response::ToKDPRC),
      m_pane(pane),
      m_layout(std::move(layout)) {
    SetTarget(ConnectionCallID(GetParticipant()));
    // The pane is narrowed to int for the log, to agree with %d; the request is built from the
    // unnarrowed member.
    m_category.Trace("%s. Established connection call ID = %s, Pane = %d, Layout = %s",
                     "ModifyVideoLayoutPaneAsync", GetTarget().c_str(), static_cast<int>(m_pane),
                     m_layout.c_str());
}

ModifyVideoLayoutPaneAsync::~ModifyVideoLayoutPaneAsync() {
    m_category.Trace("~ModifyVideoLayoutPaneAsync");
}

// Reports the pane together with the layout, since the layout alone would not say which pane was
// meant.
void ModifyVideoLayoutPaneAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    OnComplete(static_cast<unsigned long>(m_pane), m_layout, reason, sipResult);
}

// Follows the same order as the whole-layout command: translate, report a stale list, then
// complete.
void ModifyVideoLayoutPaneAsync::OnResponse(const std::string& response) {
    const KDParticipantReasonCode reason = ReadAnswer(response);
    TellLayoutsOutdated(reason, GetContext());
    OnComplete(reason, SessionHelper::GetResponseSIPResultCode(GetContext()));
}

std::string ModifyVideoLayoutPaneAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    // The same request type as for the whole layout; the extra pane argument selects the
    // constructor for a single pane.
    rq::SetDisplayRequest request(SessionHelper::GetFocusURI(context), GetTarget(),
                                  static_cast<unsigned long>(m_pane), m_layout);
    return request.ToString();
}

}  // namespace conference::participant::csta
