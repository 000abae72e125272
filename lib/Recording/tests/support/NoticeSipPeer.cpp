/*
 * Carries calls and CSTA traffic between the SIP core and the views that the notification code
 * listens to. An INVITE makes a point call whose view joins the endpoint's list and is announced;
 * later state changes go out through that view. CSTA requests and answers reaching a call are
 * passed to the session found for it, which raises them as events and sends replies back through
 * the same call. Views and sessions can outlive their call, so they reach it through a pointer
 * that the call clears when it is destroyed. The fixture builds and takes down all of this on the
 * core's loop.
 */
#include "NoticeSipPeer.h"

#include <algorithm>

#include "SippPeer.h"
#include "UaFixture.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace recording::notice_test {

namespace {

std::string BodyOf(const std::shared_ptr<::SipRequest>& request) {
    return request && request->m_pPayload ? request->m_pPayload->GetData() : std::string();
}

}  // namespace

// ---- NoticeSipCall

int NoticeSipCall::GetState() const {
    // A view whose call is gone reports itself finished, so GetCurrentCall passes over it.
    return m_call != nullptr ? static_cast<int>(m_call->state) : call_state::kFinished;
}

std::string NoticeSipCall::GetCallId() const {
    return m_call != nullptr ? m_call->callId : std::string();
}

void NoticeSipCall::Raise(int state, int mode, int previous_mode) {
    const std::shared_ptr<CallView> self = shared_from_this();
    m_events.RaiseEvent([&](CallViewEventHandler* handler) {
        handler->OnCallState(self, state, mode, previous_mode, 0, 0);
    });
}

// ---- NoticeSipCstaSession

zor::sip::Call* NoticeSipCstaSession::GetCall() const {
    return m_call->Call();
}

// The body is recorded even when the call is already gone; only the sending is skipped then.
void NoticeSipCstaSession::SendRequest(const std::string& xml) {
    sent.push_back(xml);
    m_endpoint.sentBodies.push_back(xml);
    if (NoticePointCall* call = m_call->Call()) {
        call->send_csta_request(xml);
    }
}

// Answers a request once: the id is the one OnRequest handed out, and an unknown or already
// answered id is ignored.
void NoticeSipCstaSession::SendResponse(long id, const std::string& xml) {
    auto it = m_received.find(id);
    if (it == m_received.end()) {
        return;
    }
    // Copied out first, because erasing the entry drops the map's own reference to the request.
    const std::shared_ptr<::SipRequest> request = it->second;
    m_received.erase(it);
    // An empty answer still goes to the call below, but is not recorded as a sent body.
    if (!xml.empty()) {
        sent.push_back(xml);
        m_endpoint.sentBodies.push_back(xml);
    }
    if (NoticePointCall* call = m_call->Call()) {
        call->SendCSTAResponse(request, xml);
    }
}

// Hands out the queued codes oldest first, one per call, and 0 when none is waiting.
int NoticeSipCstaSession::GetNextIncomingResponseSIPResultCode() {
    if (m_status.empty()) {
        return 0;
    }
    const int code = m_status.front();
    m_status.erase(m_status.begin());
    return code;
}

std::string NoticeSipCstaSession::GetReasonPhrase(int status_code) const {
    return ::SipStatusCode(static_cast<::SipStatusCode::Code>(status_code)).GetReason();
}

// Takes the session off the endpoint's list, after which SessionOf no longer finds it; a second
// call returns false.
bool NoticeSipCstaSession::Remove() {
    auto& list = m_endpoint.sessions;
    auto it = std::find(list.begin(), list.end(), shared_from_this());
    if (it == list.end()) {
        return false;
    }
    list.erase(it);
    return true;
}

void NoticeSipCstaSession::OnRequest(const std::shared_ptr<::SipRequest>& request) {
    const long id = m_nextId++;
    // Stored before the event is raised, so a handler may call SendResponse with this id from
    // inside OnIncomingRequest.
    m_received[id] = request;
    const std::string xml = BodyOf(request);
    // Keeps the session alive through the handlers, which may call Remove and so drop the
    // endpoint's reference.
    const std::shared_ptr<CstaSessionView> self = shared_from_this();
    m_events.RaiseEvent(
        [&](CstaSessionViewEventHandler* handler) { handler->OnIncomingRequest(self, id, xml); });
}

void NoticeSipCstaSession::OnResponse(const std::shared_ptr<::SipRequest>& request, int status,
                                      const std::string& body) {
    // Only an answer without a body queues its status, and it does so before the event, so a
    // handler can fetch the code while it handles the empty answer.
    if (body.empty()) {
        m_status.push_back(status);
    }
    const std::string xml = BodyOf(request);
    const std::shared_ptr<CstaSessionView> self = shared_from_this();
    m_events.RaiseEvent([&](CstaSessionViewEventHandler* handler) {
        handler->OnIncomingResponse(self, 0, xml, body);
    });
}

// ---- NoticeSipEndpoint

bool NoticeSipEndpoint::GetCallItem(unsigned index, std::shared_ptr<CallView>& out) const {
    if (index >= calls.size()) {
        return false;
    }
    out = calls[index];
    return true;
}

// Searches from the newest call back: if the second of two calls has finished and the first has
// not, the first is returned.
std::shared_ptr<CallView> NoticeSipEndpoint::GetCurrentCall() const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if ((*it)->GetState() != call_state::kFinished) {
            return *it;
        }
    }
    return nullptr;
}

std::shared_ptr<CstaSessionView> NoticeSipEndpoint::CreateCSTASessionForCall(
    const std::shared_ptr<CallView>& call) {
    auto sipCall = std::dynamic_pointer_cast<NoticeSipCall>(call);
    auto session = std::make_shared<NoticeSipCstaSession>(*this, sipCall);
    sessions.push_back(session);
    return session;
}

void NoticeSipEndpoint::AddIncoming(const std::shared_ptr<NoticeSipCall>& call) {
    // Listed before the event, so handlers already find the call through GetCallItem and
    // GetCurrentCall.
    calls.push_back(call);
    const std::shared_ptr<CallView> view = call;
    m_events.RaiseEvent([&](EndpointViewEventHandler* handler) { handler->OnIncomingCall(view); });
}

std::shared_ptr<NoticeSipCstaSession> NoticeSipEndpoint::SessionOf(
    const zor::sip::Call* call) const {
    for (const auto& session : sessions) {
        // A session whose call is gone yields null here and so matches no live call; if two
        // sessions share a call, the one created first wins.
        if (session->GetCall() == call) {
            return session;
        }
    }
    return nullptr;
}

// ---- NoticePointCall

NoticePointCall::NoticePointCall(const zor::sip::SipInviteService& service,
                                 const zor::sip::IEndpointInfo* endpoint, NoticeSipEndpoint& views)
    : TestPointCall(service, endpoint, zor::sip::SIP_STANDARD), m_views(views) {
    view = std::make_shared<NoticeSipCall>(this);
}

NoticePointCall::~NoticePointCall() {
    // Others may still hold the view, so it must lose its raw pointer before this object goes.
    view->Detach();
}

void NoticePointCall::onNewState() {
    TestPointCall::onNewState();
    // The mode is remembered from one state change to the next, starting at 0. If it becomes 1,
    // that event carries 1 and 0; a further state change in the same mode carries 1 and 1.
    const int previous = m_lastMode;
    m_lastMode = static_cast<int>(mode);
    // Kept alive through the handlers, which may drop the call's channel.
    const std::shared_ptr<NoticeSipCall> self = view;
    self->Raise(static_cast<int>(state), m_lastMode, previous);
}

void NoticePointCall::OnCSTARequest(const std::shared_ptr<::SipRequest>& request) {
    TestPointCall::OnCSTARequest(request);
    if (auto session = m_views.SessionOf(this)) {
        session->OnRequest(request);
    } else {
        SendCSTAReject(request, 481);  // no session rides on this dialog
    }
}

void NoticePointCall::OnCSTAResponse(const std::shared_ptr<::SipRequest>& request,
                                     const std::shared_ptr<::SipResponse>& response) {
    TestPointCall::OnCSTAResponse(request, response);
    if (auto session = m_views.SessionOf(this)) {
        const std::string body =
            response && response->m_pPayload ? response->m_pPayload->GetData() : std::string();
        session->OnResponse(request, response->GetStatus().GetCode(), body);
    }
}

void NoticePointCall::OnCSTAResponseFailed(const std::shared_ptr<::SipRequest>& request) {
    TestPointCall::OnCSTAResponseFailed(request);
    if (auto session = m_views.SessionOf(this)) {
        // A request that got no answer is passed on as a 408 (Request Timeout) with an empty body,
        // so it takes the same path as a bare error status.
        session->OnResponse(request, 408, "");
    }
}

// ---- NoticeInviteService

std::shared_ptr<zor::sip::SipInviteRequestAcceptor>
NoticeInviteService::CreateInviteRequestAcceptor(const zor::sip::Hop&,
                                                 const std::shared_ptr<::SipRequest>&) {
    auto call = std::make_unique<NoticePointCall>(*this, m_endpointInfo, m_views);
    // Set before AddIncoming runs the handlers and before the acceptor is returned.
    call->autoAnswer = true;
    NoticePointCall* raw = call.get();
    // The list owns the call from here on, and the move empties the local pointer, hence the raw
    // one taken above. NoticeSipFixture::Call returns the last entry.
    calls.push_back(std::move(call));
    m_views.AddIncoming(raw->view);
    return raw->getInviteRequestAcceptorPtr();
}

// ---- NoticeSipFixture

void NoticeSipFixture::SetUp() {
    if (!zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kSippMissing;
    }
    m_port = zor::sip::test::FreeSipPort();
    m_peerPort = zor::sip::test::FreeSipPort();
    // The ports are picked by two separate calls, so they are also checked to differ.
    ASSERT_TRUE(m_port != 0 && m_peerPort != 0 && m_port != m_peerPort);
    m_endpointInfo.cstaEnabled = true;
    zor::sip::test::SipCoreOptions options;
    options.transports = 2;  // UDP
    ASSERT_TRUE(StartCore(options, [](SipCore& core) {
        // SIP bases its retransmission intervals and transaction timeouts on T1, so a small value
        // keeps tests of a silent peer short.
        core.m_defaultTimeout.T1 = 50;
        core.m_defaultTimeout.InviteCompletedTimeout = 1000;
    }));
    const std::string root = m_dir.MakeDirectory("recordings");
    auto settings = zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path() + "/settings");
    long error = 0;
    ASSERT_TRUE(settings.WriteString(Manager::kRecordingFolderKey, root, error));
    OnLoop([&] {
        m_endpoint = std::make_shared<NoticeSipEndpoint>();
        m_endpoint->manager = std::make_shared<Manager>(m_media, "Notice", settings);
        m_server = std::make_unique<zor::sip::SipStandaloneServer>(
            &m_endpointInfo, zor::sip::test::MakeContact("sip:alice@" + Me()), false);
        m_server->AddIdentity(zor::sip::test::MakeAddress("sip:alice@" + Me()));
        // The service keeps references to the server and the endpoint, so both have to exist by
        // now.
        m_service = new NoticeInviteService(*m_server, &m_endpointInfo, *m_endpoint);
    });
}

void NoticeSipFixture::TearDown() {
    // The order matters: calls refer to the endpoint and were built on the service, so they go
    // while both still stand, and m_service is not used once the server is reset. The null checks
    // cover a SetUp that was skipped or stopped early, since TearDown runs then too.
    OnLoop([&] {
        m_notices.reset();
        if (m_endpoint) {
            m_endpoint->manager.reset();
        }
        if (m_service != nullptr) {
            m_service->calls.clear();
        }
        m_server.reset();
        m_endpoint.reset();
    });
    SipCorePeerFixture::TearDown();
}

NoticePointCall* NoticeSipFixture::Call() const {
    return m_service == nullptr || m_service->calls.empty()
               ? nullptr
               : static_cast<NoticePointCall*>(m_service->calls.back().get());
}

// Writes the scenario to disk first, as SIPp is started from a file; PeerLog reads the log named
// here.
std::unique_ptr<zor::sip::test::SippPeer> NoticeSipFixture::StartPeer(const std::string& scenario) {
    zor::test::WriteWholeFile(m_dir.Path() + "/peer.xml", scenario);
    return zor::sip::test::StartSippFile(m_dir.Path() + "/peer.xml", m_peerPort,
                                         m_dir.Path() + "/peer.log", 30, 1, Me());
}

}  // namespace recording::notice_test
