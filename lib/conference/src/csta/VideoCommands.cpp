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

constexpr char kConstructed[] = "%s. Established connection call ID = %s";
constexpr auto kModifyVideoLayoutPaneFailed = static_cast<KDParticipantReasonCode>(19);

// A refused layout value means the conference's layout list is stale.
void TellLayoutsOutdated(KDParticipantReasonCode reason,
                         const std::shared_ptr<fsm::StateContextBase>& context) {
    if (reason != KDPRC_InvalidParameterValue) {
        return;
    }
    if (auto* conference = SessionHelper::GetConferenceStateHandler(context)) {
        conference->OnVideoLayoutsOutdated();
    }
}

}  // namespace

// ---- self view

HideSelfVideoAsync::HideSelfVideoAsync(std::shared_ptr<fsm::StateContextBase> context,
                                       std::shared_ptr<Participant> participant)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant)) {
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace(kConstructed, "HideSelfVideoAsync", GetTarget().c_str());
}

HideSelfVideoAsync::~HideSelfVideoAsync() {
    m_category.Trace("~HideSelfVideoAsync");
}

std::string HideSelfVideoAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::HideSelfRequest request(SessionHelper::GetFocusURI(context), GetTarget(), true);
    return request.ToString();
}

void HideSelfVideoAsync::OnRequestSent(bool sent) {
    if (!sent) {
        OnComplete(KDPSVV_Invisible, KDPRC_Err_HideSelfVideoFailed,
                   SessionHelper::GetRequestSIPResultCode(GetContext()));
    }
}

void HideSelfVideoAsync::OnResponse(const std::string& response) {
    OnComplete(KDPSVV_Invisible, rq::HideSelfRequest::Response::ToKDPRC(response),
               SessionHelper::GetResponseSIPResultCode(GetContext()));
}

void HideSelfVideoAsync::OnResponseFailure(long sipCode) {
    OnComplete(KDPSVV_Invisible, KDPRC_Err_HideSelfVideoFailed, sipCode);
}

ShowSelfVideoAsync::ShowSelfVideoAsync(std::shared_ptr<fsm::StateContextBase> context,
                                       std::shared_ptr<Participant> participant)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant)) {
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace(kConstructed, "ShowSelfVideoAsync", GetTarget().c_str());
}

ShowSelfVideoAsync::~ShowSelfVideoAsync() {
    m_category.Trace("~ShowSelfVideoAsync");
}

std::string ShowSelfVideoAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::HideSelfRequest request(SessionHelper::GetFocusURI(context), GetTarget(), false);
    return request.ToString();
}

void ShowSelfVideoAsync::OnRequestSent(bool sent) {
    if (!sent) {
        OnComplete(KDPSVV_Visible, KDPRC_Err_ShowSelfVideoFailed,
                   SessionHelper::GetRequestSIPResultCode(GetContext()));
    }
}

void ShowSelfVideoAsync::OnResponse(const std::string& response) {
    OnComplete(KDPSVV_Visible, rq::HideSelfRequest::Response::ToKDPRC(response),
               SessionHelper::GetResponseSIPResultCode(GetContext()));
}

void ShowSelfVideoAsync::OnResponseFailure(long sipCode) {
    OnComplete(KDPSVV_Visible, KDPRC_Err_ShowSelfVideoFailed, sipCode);
}

// ---- broadcast

StartVideoBroadcastAsync::StartVideoBroadcastAsync(std::shared_ptr<fsm::StateContextBase> context,
                                                   std::shared_ptr<Participant> participant)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant)) {
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace(kConstructed, "StartVideoBroadcastAsync", GetTarget().c_str());
}

StartVideoBroadcastAsync::~StartVideoBroadcastAsync() {
    m_category.Trace("~StartVideoBroadcastAsync");
}

std::string StartVideoBroadcastAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::StartVideoBroadcastRequest request(SessionHelper::GetFocusURI(context), GetTarget());
    return request.ToString();
}

void StartVideoBroadcastAsync::OnRequestSent(bool sent) {
    if (!sent) {
        OnComplete(KDPVBS_Started, KDPRC_Err_StartVideoBroadcastFailed,
                   SessionHelper::GetRequestSIPResultCode(GetContext()));
    }
}

void StartVideoBroadcastAsync::OnResponse(const std::string& response) {
    OnComplete(KDPVBS_Started, rq::StartVideoBroadcastRequest::Response::ToKDPRC(response),
               SessionHelper::GetResponseSIPResultCode(GetContext()));
}

void StartVideoBroadcastAsync::OnResponseFailure(long sipCode) {
    OnComplete(KDPVBS_Started, KDPRC_Err_StartVideoBroadcastFailed, sipCode);
}

StopVideoBroadcastAsync::StopVideoBroadcastAsync(std::shared_ptr<fsm::StateContextBase> context,
                                                 std::shared_ptr<Participant> participant)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant)) {
    m_category.Trace("StopVideoBroadcastAsync");
}

StopVideoBroadcastAsync::~StopVideoBroadcastAsync() {
    m_category.Trace("~StopVideoBroadcastAsync");
}

std::string StopVideoBroadcastAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::StopVideoBroadcastRequest request(SessionHelper::GetFocusURI(context));
    return request.ToString();
}

void StopVideoBroadcastAsync::OnRequestSent(bool sent) {
    if (!sent) {
        OnComplete(KDPVBS_Stopped, KDPRC_Err_StopVideoBroadcastFailed,
                   SessionHelper::GetRequestSIPResultCode(GetContext()));
    }
}

void StopVideoBroadcastAsync::OnResponse(const std::string& response) {
    OnComplete(KDPVBS_Stopped, rq::StopVideoBroadcastRequest::Response::ToKDPRC(response),
               SessionHelper::GetResponseSIPResultCode(GetContext()));
}

void StopVideoBroadcastAsync::OnResponseFailure(long sipCode) {
    OnComplete(KDPVBS_Stopped, KDPRC_Err_StopVideoBroadcastFailed, sipCode);
}

// ---- layouts

ModifyVideoLayoutAsync::ModifyVideoLayoutAsync(std::shared_ptr<fsm::StateContextBase> context,
                                               std::shared_ptr<Participant> participant,
                                               std::string layout)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant)),
      m_layout(std::move(layout)) {
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace("%s. Established connection call ID = %s, Layout = %s",
                     "ModifyVideoLayoutAsync", GetTarget().c_str(), m_layout.c_str());
}

ModifyVideoLayoutAsync::~ModifyVideoLayoutAsync() {
    m_category.Trace("~ModifyVideoLayoutAsync");
}

std::string ModifyVideoLayoutAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::SetDisplayRequest request(SessionHelper::GetFocusURI(context), GetTarget(), m_layout);
    return request.ToString();
}

void ModifyVideoLayoutAsync::OnRequestSent(bool sent) {
    if (!sent) {
        OnComplete(m_layout, KDPRC_Err_ModifyVideoLayoutFailed,
                   SessionHelper::GetRequestSIPResultCode(GetContext()));
    }
}

void ModifyVideoLayoutAsync::OnResponse(const std::string& response) {
    const KDParticipantReasonCode reason = rq::SetDisplayRequest::Response::ToKDPRC(response);
    TellLayoutsOutdated(reason, GetContext());
    OnComplete(m_layout, reason, SessionHelper::GetResponseSIPResultCode(GetContext()));
}

void ModifyVideoLayoutAsync::OnResponseFailure(long sipCode) {
    OnComplete(m_layout, KDPRC_Err_ModifyVideoLayoutFailed, sipCode);
}

ModifyVideoLayoutPaneAsync::ModifyVideoLayoutPaneAsync(
    std::shared_ptr<fsm::StateContextBase> context, std::shared_ptr<Participant> participant,
    std::uint64_t pane, std::string layout)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant)),
      m_pane(pane),
      m_layout(std::move(layout)) {
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace("%s. Established connection call ID = %s, Pane = %d, Layout = %s",
                     "ModifyVideoLayoutPaneAsync", GetTarget().c_str(), static_cast<int>(m_pane),
                     m_layout.c_str());
}

ModifyVideoLayoutPaneAsync::~ModifyVideoLayoutPaneAsync() {
    m_category.Trace("~ModifyVideoLayoutPaneAsync");
}

std::string ModifyVideoLayoutPaneAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::SetDisplayRequest request(SessionHelper::GetFocusURI(context), GetTarget(),
                                  static_cast<unsigned long>(m_pane), m_layout);
    return request.ToString();
}

void ModifyVideoLayoutPaneAsync::OnRequestSent(bool sent) {
    if (!sent) {
        OnComplete(static_cast<unsigned long>(m_pane), m_layout, kModifyVideoLayoutPaneFailed,
                   SessionHelper::GetRequestSIPResultCode(GetContext()));
    }
}

void ModifyVideoLayoutPaneAsync::OnResponse(const std::string& response) {
    const KDParticipantReasonCode reason = rq::SetDisplayRequest::Response::ToKDPRC(response);
    TellLayoutsOutdated(reason, GetContext());
    OnComplete(static_cast<unsigned long>(m_pane), m_layout, reason,
               SessionHelper::GetResponseSIPResultCode(GetContext()));
}

void ModifyVideoLayoutPaneAsync::OnResponseFailure(long sipCode) {
    OnComplete(static_cast<unsigned long>(m_pane), m_layout, kModifyVideoLayoutPaneFailed,
               sipCode);
}

}  // namespace conference::participant::csta
