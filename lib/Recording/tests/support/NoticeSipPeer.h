#pragma once

// The endpoint views over lib/sip's real core for the notices against a SIPp
// far end: point calls that report their state to the notification agents,
// and a CSTA session that rides on a call's dialog (INFO with a csta+xml
// body out through the call's SipInfoClient, answers through its
// SipInfoService). Everything runs on the SIP core's dispatcher.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeRecordable.h"
#include "NoticeCstaCodec.h"
#include "NoticeFakes.h"
#include "PointCallPeerFixture.h"
#include "SipCorePeer.h"
#include "TestPointCall.h"
#include "recording/EndpointView.h"
#include "recording/Manager.h"
#include "recording/NotificationService.h"
#include "zor/base/EventSource.h"

namespace recording::notice_test {

class NoticeSipEndpoint;
class NoticePointCall;

// The agents' view of one point call.
class NoticeSipCall : public CallView, public std::enable_shared_from_this<NoticeSipCall> {
public:
    explicit NoticeSipCall(NoticePointCall* call) : m_call(call) {}

    int GetState() const override;
    std::string GetCallId() const override;
    int GetConferenceMarker() const override { return 0; }
    bool IsPresentationReinvitePending() const override { return false; }
    void AddCallHandler(CallViewEventHandler* handler) override { m_events.AddHandler(handler); }
    void RemoveCallHandler(CallViewEventHandler* handler) override {
        m_events.RemoveHandler(handler);
    }

    void Raise(int state, int mode, int previous_mode);
    void Detach() { m_call = nullptr; }
    NoticePointCall* Call() const { return m_call; }

private:
    NoticePointCall* m_call;
    std::string m_lastCallId;
    ::events::EventSource<CallViewEventHandler*> m_events;
};

// A CSTA session on a call's dialog.
class NoticeSipCstaSession : public CstaSessionView,
                             public std::enable_shared_from_this<NoticeSipCstaSession> {
public:
    NoticeSipCstaSession(NoticeSipEndpoint& endpoint, std::shared_ptr<NoticeSipCall> call)
        : m_endpoint(endpoint), m_call(std::move(call)) {}

    std::shared_ptr<CallView> GetEndpointCall() const override { return m_call; }
    zor::sip::Call* GetCall() const override;
    void SendRequest(const std::string& xml) override;
    void SendResponse(long id, const std::string& xml) override;
    int GetNextIncomingResponseSIPResultCode() override;
    std::string GetReasonPhrase(int status_code) const override;
    bool Remove() override;
    void AddSessionHandler(CstaSessionViewEventHandler* handler) override {
        m_events.AddHandler(handler);
    }
    void RemoveSessionHandler(CstaSessionViewEventHandler* handler) override {
        m_events.RemoveHandler(handler);
    }

    // From the call.
    void OnRequest(const std::shared_ptr<::SipRequest>& request);
    void OnResponse(const std::shared_ptr<::SipRequest>& request, int status,
                    const std::string& body);

    // Every body sent in a request.
    std::vector<std::string> sent;

private:
    NoticeSipEndpoint& m_endpoint;
    std::shared_ptr<NoticeSipCall> m_call;
    long m_nextId = 1;
    std::map<long, std::shared_ptr<::SipRequest>> m_received;
    std::vector<int> m_status;
    ::events::EventSource<CstaSessionViewEventHandler*> m_events;
};

class NoticeSipEndpoint : public EndpointView {
public:
    std::shared_ptr<Manager> GetRecordingManager() const override { return manager; }
    void AddEndpointHandler(EndpointViewEventHandler* handler) override {
        m_events.AddHandler(handler);
    }
    void RemoveEndpointHandler(EndpointViewEventHandler* handler) override {
        m_events.RemoveHandler(handler);
    }
    std::size_t GetCallCount() const override { return calls.size(); }
    bool GetCallItem(unsigned index, std::shared_ptr<CallView>& out) const override;
    // The last call made is the current one while it is not finished.
    std::shared_ptr<CallView> GetCurrentCall() const override;
    bool IsCSTAEnabled() const override { return true; }
    std::shared_ptr<CstaSessionView> CreateCSTASessionForCall(
        const std::shared_ptr<CallView>& call) override;
    void SetupCallNetworking(zor::sip::Call* /*call*/) override {}  // loopback as it is
    std::shared_ptr<ConferencesView> GetConferences() const override { return conferences; }
    const RecordEventCodec& GetRecordEventCodec() const override { return codec; }

    void AddIncoming(const std::shared_ptr<NoticeSipCall>& call);
    // The session that rides on `call`, or null.
    std::shared_ptr<NoticeSipCstaSession> SessionOf(const zor::sip::Call* call) const;

    std::shared_ptr<Manager> manager;
    // No conference here; the conference agent needs a collection.
    std::shared_ptr<ConferencesView> conferences = std::make_shared<FakeConferences>();
    CstaRecordEventCodec codec;
    std::vector<std::shared_ptr<NoticeSipCall>> calls;
    std::vector<std::shared_ptr<NoticeSipCstaSession>> sessions;
    // Every body any session sent, in order, kept after the sessions go.
    std::vector<std::string> sentBodies;

private:
    ::events::EventSource<EndpointViewEventHandler*> m_events;
};

// A test point call that tells its view of state changes and hands its CSTA
// requests and answers to the session riding on it.
class NoticePointCall : public zor::sip::test::TestPointCall {
public:
    NoticePointCall(const zor::sip::SipInviteService& service,
                    const zor::sip::IEndpointInfo* endpoint, NoticeSipEndpoint& views);
    ~NoticePointCall() override;

    void onNewState() override;
    void OnCSTARequest(const std::shared_ptr<::SipRequest>& request) override;
    void OnCSTAResponse(const std::shared_ptr<::SipRequest>& request,
                        const std::shared_ptr<::SipResponse>& response) override;
    void OnCSTAResponseFailed(const std::shared_ptr<::SipRequest>& request) override;

    std::shared_ptr<NoticeSipCall> view;

private:
    NoticeSipEndpoint& m_views;
    int m_lastMode = 0;
};

class NoticeInviteService : public zor::sip::test::TestPointCallInviteService {
public:
    NoticeInviteService(zor::sip::SipStandaloneServer& server,
                        const zor::sip::IEndpointInfo* endpoint, NoticeSipEndpoint& views)
        : TestPointCallInviteService(server, endpoint), m_endpointInfo(endpoint), m_views(views) {}
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const zor::sip::Hop& hop, const std::shared_ptr<::SipRequest>& request) override;

private:
    const zor::sip::IEndpointInfo* m_endpointInfo;
    NoticeSipEndpoint& m_views;
};

// The SIP core on loopback with CSTA on, the views, a recording manager over
// a fake recordable, and a started notification service.
class NoticeSipFixture : public zor::sip::test::SipCorePeerFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    NoticePointCall* Call() const;
    std::unique_ptr<zor::sip::test::SippPeer> StartPeer(const std::string& scenario);
    std::string PeerLog() { return zor::test::ReadWholeFile(m_dir.Path() + "/peer.log"); }

    std::uint16_t m_peerPort = 0;
    zor::sip::test::FakeEndpointInfo m_endpointInfo;
    std::unique_ptr<zor::sip::SipStandaloneServer> m_server;
    NoticeInviteService* m_service = nullptr;
    recording::test::FakeRecordable m_media;
    std::shared_ptr<NoticeSipEndpoint> m_endpoint;
    std::unique_ptr<NotificationService> m_notices;
};

}  // namespace recording::notice_test
