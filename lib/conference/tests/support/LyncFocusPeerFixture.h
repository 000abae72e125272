#pragma once

// Our endpoint over the real SIP core with SIPp as a Lync focus on a port of
// its own: the endpoint's networking gives each call alice's identity as a
// registration would, CSTA is on (the focus's C3P INFOs need it), and a
// handler notes what a user session raises. Used from the test's thread;
// everything on the sessions runs on the SIP dispatcher.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RootCapture.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "SippPeerFixture.h"
#include "TestEndpoint.h"
#include "TestFiles.h"
#include "UaFixture.h"
#include "conference/Conference.h"
#include "conference/fsm/State.h"
#include "conference/fsm/StateMachine.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/UserSession.h"
#include "zor/msproto/ProtoEventHandler.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::test {

using conference::lync::UserSession;
using zor::msproto::C3PConfSession;
// The endpoint's networking as a registered endpoint sets a call up: the
// registration's identity as the call's local address and contact.
class IdentityNetworking : public endpoint::test::TestNetworking {
public:
    void SetupCallNetworking(zor::sip::Call* call) override {
        TestNetworking::SetupCallNetworking(call);
        if (!identity.empty()) {
            call->setLocalAddress(zor::sip::test::MakeAddress(identity));
            call->localContact = zor::sip::test::MakeContact(identity);
        }
    }
    std::string identity;
};

class IdentityParts : public endpoint::test::TestEndpointParts {
public:
    std::shared_ptr<endpoint::EndpointBaseNetworking> MakeNetworking(
        EndpointBase& endpoint, const KDSIPCompatibilityMode* mode,
        const zor::base::SettingsIO& store, bool relaxed,
        const std::shared_ptr<CertificateManagment>& certificates) override {
        TestEndpointParts::MakeNetworking(endpoint, mode, store, relaxed, certificates);
        identityNetworking = std::make_shared<IdentityNetworking>();
        identityNetworking->mode = KDCM_LyncServer;
        networking = identityNetworking;
        return networking;
    }
    std::shared_ptr<IdentityNetworking> identityNetworking;
};

inline std::string BodyOf(const std::shared_ptr<SipMessage>& message) {
    const auto& part = message ? message->GetMainPart() : nullptr;
    return part && part->m_pPayload ? part->m_pPayload->GetData() : std::string("-");
}

// Notes every event with the session's state where it matters.
class NotingHandler : public zor::msproto::ProtoEventHandler {
public:
    void OnError(long code) override { Note("error " + std::to_string(code)); }
    void OnError(const SipStatusCode& status) override {
        Note("failed " + std::to_string(status.GetCode()));
    }
    void OnResponse(const std::shared_ptr<SipResponse>& response) override {
        Note("response " + std::to_string(response->GetStatus().GetCode()) + " " +
             BodyOf(response));
    }
    void OnResponse(const std::string& text) override { Note("text " + text); }
    void OnRequest(const std::shared_ptr<SipRequest>& request) override {
        requests.push_back(request);
        Note("request " + BodyOf(request));
    }
    void OnStateChanged() override {
        Note(std::string("state ") +
             (session ? C3PConfSession::StateName(session->GetC3PSession()->GetState()) : "?"));
    }
    void Note(std::string event) { events.push_back(std::move(event)); }

    UserSession* session = nullptr;
    std::vector<std::string> events;
    std::vector<std::shared_ptr<SipRequest>> requests;
};

// SIPp's answer to our last request, with `body` as C3P (none when empty).
inline std::string Reply(const std::string& status, const std::string& body = "", bool inDialog = false) {
    std::string out = "  <send><![CDATA[\nSIP/2.0 " + status +
                      "\n[last_Via:]\n[last_From:]\n[last_To:]" + (inDialog ? "" : ";tag=focus1") +
                      "\n[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:focus@[local_ip]:[local_port]>\n";
    if (body.empty()) {
        return out + "Content-Length: 0\n\n]]></send>\n";
    }
    return out + "Content-Type: application/cccp+xml\nContent-Length: [len]\n\n" + body +
           "]]></send>\n";
}

class LyncFocusPeerFixture
    : public SippPeerFixture<endpoint::test::TestEndpoint, IdentityParts> {
protected:
    void SetUp() override {
        SippPeerFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        StartEndpoint();
        OnLoop([&] {
            m_parts->identityNetworking->identity = "sip:alice@" + Me();
            // The focus's C3P INFOs are taken only with CSTA on.
            m_parts->sessions->enabled = true;
        });
    }
    void Drop() override {
        if (m_session) {
            m_session->RemoveHandler(&m_handler);
        }
        m_session.reset();
    }

    // SIPp as the focus on `port` (a new one when 0) running `body`.
    std::unique_ptr<zor::sip::test::SippPeer> Focus(const std::string& body,
                                                    std::uint16_t port = 0) {
        m_focusPort = port != 0 ? port : zor::sip::test::FreeSipPort();
        EXPECT_NE(m_focusPort, 0);
        const std::string path = m_dir.Path("focus.xml");
        zor::test::WriteWholeFile(path, zor::sip::test::SippScenario(body, "focus"));
        return zor::sip::test::StartSippFile(path, m_focusPort, m_dir.Path("focus.log"), 60);
    }
    std::string FocusUri() const { return "sip:focus@127.0.0.1:" + std::to_string(m_focusPort); }
    std::string Alice() const { return "sip:alice@" + Me(); }

    void MakeSession() {
        OnLoop([&] {
            m_session = std::make_shared<UserSession>(m_ep.get());
            m_handler.session = m_session.get();
            m_session->AddHandler(&m_handler);
        });
    }
    std::vector<std::string> Events() {
        return OnLoop([&] { return m_handler.events; });
    }
    bool Saw(const std::string& event) {
        const bool seen = WaitFor(
            [&] {
                return std::find(m_handler.events.begin(), m_handler.events.end(), event) !=
                       m_handler.events.end();
            },
            std::chrono::seconds(20));
        if (!seen) {
            ADD_FAILURE() << "no \"" << event << "\" in " << ::testing::PrintToString(Events())
                          << "\n"
                          << zor::test::ReadWholeFile(m_dir.Path("focus.log"));
        }
        return seen;
    }
    // The messages of `category` that `capture` holds.
    static std::vector<std::string> CategoryLines(const zor::log::test::RootCapture& capture,
                                                  const std::string& category) {
        std::vector<std::string> out;
        for (const auto& event : capture.Events()) {
            if (event->GetCategoryName() == category) {
                out.emplace_back(event->data(), event->size());
            }
        }
        return out;
    }
    // The bodies of the INFOs the focus received, each as `describe` reads
    // it, the focus's URI written "<focus>".
    template <typename Describe>
    std::vector<std::string> DescribedInfos(Describe describe) {
        std::vector<std::string> out;
        for (const auto& entry : zor::sip::test::ReadSippTrace(m_dir.Path("focus.log"))) {
            if (entry.received && entry.startLine.rfind("INFO ", 0) == 0) {
                std::string::size_type at = entry.text.find("\r\n\r\n");
                at = at == std::string::npos ? entry.text.find("\n\n") + 2 : at + 4;
                std::string text = describe(entry.text.substr(at));
                for (std::string::size_type p; (p = text.find(FocusUri())) != std::string::npos;) {
                    text.replace(p, FocusUri().size(), "<focus>");
                }
                out.push_back(text);
            }
        }
        return out;
    }

    NotingHandler m_handler;
    std::shared_ptr<UserSession> m_session;
    std::uint16_t m_focusPort = 0;
};

// A conference of `service` whose local address is `local`; the rest does
// nothing.
class AddressedConference : public Conference {
public:
    AddressedConference(const std::shared_ptr<ConferenceService>& service, const std::string& local,
                        const std::string& id)
        : Conference(nullptr, service, zor::sip::test::MakeAddress(local), id, "conversation-" + id) {}
    std::shared_ptr<EndpointCall> Accept() override { return nullptr; }
    bool Reject() override { return false; }
    KDConferenceConnectionState GetConnectionState() override { return KDCCS_Initializing; }
    std::shared_ptr<EndpointCall> GetCall() override { return nullptr; }
    void Terminate(KDConferenceError) override {}
    void Release() override {}
    void OnAddToCollection(const std::shared_ptr<Conference>&) override {}
    int GetConnectionState() const override { return KDCCS_Initializing; }
    std::shared_ptr<recording::ParticipantView> GetSelfParticipant() const override {
        return nullptr;
    }
    void AddConferenceHandler(recording::ConferenceViewEventHandler*) override {}
    void RemoveConferenceHandler(recording::ConferenceViewEventHandler*) override {}
};

}  // namespace conference::test

// ---- a state that notes what its steps report

#include "conference/fsm/State.h"
#include "conference/fsm/StateMachine.h"

namespace conference::test {

// Each report of a step as one line: "update", "conference <reason> <code>",
// "conference <reason> status <sip code>", "participant <reason> <code>".
class ReportingState : public fsm::State {
public:
    ReportingState(fsm::StateMachine* machine, std::shared_ptr<fsm::StateContextBase> context,
                   KDConferenceConnectionState state = KDCCS_Initializing)
        : State(machine, state, std::move(context)) {}
    void Exit(State*) override {}
    void Update() override { reports.push_back("update"); }
    void OnStepError(fsm::ConfProvisionStep*, KDConferenceConnectionReasonCode reason,
                     long code) override {
        reports.push_back("conference " + std::to_string(reason) + " " + std::to_string(code));
    }
    void OnStepError(fsm::ConfProvisionStep*, KDConferenceConnectionReasonCode reason,
                     const SipStatusCode& status) override {
        reports.push_back("conference " + std::to_string(reason) + " status " +
                          std::to_string(status.GetCode()));
    }
    void OnStepError(fsm::ConfProvisionStep*, KDParticipantReasonCode reason, long code) override {
        reports.push_back("participant " + std::to_string(reason) + " " + std::to_string(code));
    }
    std::vector<std::string> reports;
};

// A `Step` of a reporting state over a `Context` toward the focus.
// DropStep() lets them go as the state does before its steps go, the
// context first letting go of what LetGo() names.
template <typename Context, typename Step>
class LyncStepPeerFixture : public LyncFocusPeerFixture {
protected:
    void Drop() override {
        DropStep();
        LyncFocusPeerFixture::Drop();
    }
    void DropStep() {
        if (m_step) {
            m_step->Release();
        }
        m_step.reset();
        m_state.reset();
        m_machine.reset();
        if (m_context) {
            LetGo(*m_context);
        }
        m_context.reset();
    }
    virtual void LetGo(Context& context) = 0;
    // The step over m_context, `args` after its state and context; on the
    // loop.
    template <typename... Args>
    void MakeStep(Args&&... args) {
        m_machine = std::make_shared<fsm::StateMachine>(m_context);
        m_state = std::make_unique<ReportingState>(m_machine.get(), m_context);
        m_step = std::make_unique<Step>(m_state.get(), m_context, std::forward<Args>(args)...);
    }
    std::vector<std::string> Reports() {
        return OnLoop([&] { return m_state->reports; });
    }

    std::shared_ptr<Context> m_context;
    std::shared_ptr<fsm::StateMachine> m_machine;
    std::unique_ptr<ReportingState> m_state;
    std::unique_ptr<Step> m_step;
};

// SIPp steps of a focus whose dialog the local user's addUser INVITE
// opened: it answers the INVITE with `answer` and notes the caller's From
// and Contact for its own in-dialog requests (close the scenario with
// FocusDialogEnd()).
inline std::string FocusDialogOpen(const std::string& answer) {
    return "  <recv request=\"INVITE\">\n    <action>\n"
           "      <ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" assign_to=\"from\"/>\n"
           "      <ereg regexp=\"sip:alice@[^&gt;]*\" search_in=\"hdr\" header=\"Contact:\" "
           "check_it=\"true\" assign_to=\"contact\"/>\n    </action>\n  </recv>\n" +
           Reply("200 OK", answer) + "  <recv request=\"ACK\"/>\n";
}
inline std::string FocusDialogEnd() { return "  <Reference variables=\"from,contact\"/>\n"; }
// An INFO of ours in the dialog, answered with `status` and `body`; the
// requestId of its C3P request is kept in the SIPp variable `id`.
inline std::string InfoReply(const std::string& status, const std::string& body = "",
                             const std::string& id = "rid") {
    return "  <recv request=\"INFO\">\n    <action>\n"
           "      <ereg regexp=\"requestId=&quot;([^&quot;]*)&quot;\" search_in=\"body\" "
           "assign_to=\"" + id + "_all," + id + "\"/>\n    </action>\n  </recv>\n"
           "  <Reference variables=\"" + id + "_all," + id + "\"/>\n" +
           Reply(status, body, true);
}
// The focus's own INFO in the dialog carrying the C3P `body`; a body made by
// C3PResponse answers the request whose requestId InfoReply kept in `id`.
inline std::string FocusInfoRequest(int cseq, std::string body, const std::string& id = "rid") {
    const std::string placeholder = "requestId=\"9\"";
    if (const std::size_t at = body.find(placeholder); at != std::string::npos) {
        body.replace(at, placeholder.size(), "requestId=\"[$" + id + "]\"");
    }
    return "  <send><![CDATA[\nINFO [$contact] SIP/2.0\n"
           "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From: <sip:focus@127.0.0.1>;tag=focus1\nTo:[$from]\nCall-ID: [call_id]\nCSeq: " +
           std::to_string(cseq) +
           " INFO\nContact: <sip:focus@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
           "Content-Type: application/cccp+xml\nContent-Length: [len]\n\n" +
           body +
           "]]></send>\n  <recv response=\"100\" optional=\"true\"/>\n"
           "  <recv response=\"200\"/>\n";
}
inline std::string C3PResponse(const std::string& attributes, const std::string& inner = "") {
    return "<response xmlns=\"urn:ietf:params:xml:ns:cccp\" requestId=\"9\" C3PVersion=\"1\" " +
           attributes + ">" + inner + "</response>";
}


// The focus's dialog opened by the local user's addUser, the `Operation`s
// of a context toward the focus over its user session.
template <typename Operation>
class LyncDialogPeerFixture : public LyncFocusPeerFixture {
protected:
    void Drop() override {
        m_operations.clear();
        if (m_context) {
            m_context->SetUserSession(nullptr);
        }
        m_context.reset();
        LyncFocusPeerFixture::Drop();
    }
    // SIPp opens the dialog, then plays `steps`.
    std::unique_ptr<zor::sip::test::SippPeer> Start(const std::string& steps) {
        return Focus(FocusDialogOpen(C3PResponse("code=\"success\"")) + steps + FocusDialogEnd());
    }

    std::shared_ptr<fsm::lync::ConferenceStateContext> m_context;
    std::vector<std::shared_ptr<Operation>> m_operations;
};

}  // namespace conference::test
