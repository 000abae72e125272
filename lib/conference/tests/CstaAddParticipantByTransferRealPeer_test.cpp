// The add by transfer against real peers, inside the test's namespace: our
// established call with baresip is referred to the focus of the SIPp
// conference engine; baresip calls the engine, our call ends held, and the
// add succeeds. SIPp as the transferee refuses our REFER with 603: the add
// is declined and our call is hung up.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CommandFakes.h"
#include "EndpointCallBaresipFixture.h"
#include "SippConferenceEngine.h"
#include "SippPeer.h"
#include "conference/Participant.h"
#include "conference/csta/AddParticipantOperations.h"
#include "conference/fsm/ParticipantOperationEventHandler.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using namespace conference::participants::csta;

class Completions : public fsm::events::ParticipantOperationEventHandlerDefaultImpl {
public:
    void OnOperationCompleted(const std::shared_ptr<fsm::StateContextBase>&, const std::string&,
                              const std::shared_ptr<Participant>&,
                              KDParticipantReasonCode reason) override {
        reasons.push_back(reason);
    }
    std::vector<KDParticipantReasonCode> reasons;
};

class CstaAddParticipantByTransferRealPeer : public endpoint::test::EndpointCallBaresipFixture {
protected:
    void TearDown() override {
        if (m_ep) {
            OnLoop([&] {
                m_op.reset();
                m_context.reset();
                m_call.reset();
            });
        }
        EndpointCallBaresipFixture::TearDown();
    }
    // Starts the add of our only call, with the participant `uri`, by its
    // transfer to `focus` of the engine `engineUri`.
    void StartAdd(const std::string& engineUri, const std::string& focus, const std::string& uri) {
        OnLoop([&] {
            m_call = m_ep->GetCall(std::size_t{0});
            m_context = std::make_shared<CstaCommandsContext>(m_ep.get(), engineUri);
            m_context->focus = focus;
            auto participant = std::make_shared<CstaParticipant>(uri, m_call->GetCallId());
            m_op =
                std::make_shared<AddParticipantByCallTransferAsync>(m_context, participant, m_call);
            m_op->fsm::ParticipantOperation::AddHandler(&m_completions);
            m_op->Begin();
            m_op->Execute();
            EXPECT_EQ(m_op->GetTarget(), focus);
        });
    }
    bool WaitCompleted() {
        return WaitFor([&] { return OnLoop([&] { return !m_completions.reasons.empty(); }); }, 30s);
    }

    Completions m_completions;
    std::shared_ptr<CstaCommandsContext> m_context;
    std::shared_ptr<AddParticipantByCallTransferAsync> m_op;
    std::shared_ptr<EndpointCall> m_call;
};

TEST_F(CstaAddParticipantByTransferRealPeer, BaresipTakesOurReferToTheFocusAndTheAddSucceeds) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << ", or " << zor::sip::test::kSippMissing;
    }
    SippConferenceEngine engine(m_dir, EngineOptions{});
    ASSERT_TRUE(engine.Started()) << engine.Failure();
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    ASSERT_NO_FATAL_FAILURE(Establish(true));

    StartAdd(engine.Uri(), FocusUri(engine.Port()), m_peer->Uri());
    ASSERT_TRUE(WaitCompleted()) << m_peer->Log() << engine.Failure();
    OnLoop([&] {
        EXPECT_EQ(m_completions.reasons, std::vector<KDParticipantReasonCode>{KDPRC_Success});
        EXPECT_EQ(m_op->GetState(), fsm::AsyncOperationState::Succeeded);
        EXPECT_EQ(m_call->GetState(), zor::sip::FINISHED);
        EXPECT_EQ(m_call->GetMode(), zor::sip::KDCallMode_LocalHold);
    });
    // baresip is in the conference call with the engine; it ends it.
    ASSERT_TRUE(m_peer->Hangup().ok) << m_peer->Log();
    EXPECT_EQ(engine.Wait(20s), 0) << engine.Failure() << m_peer->Log();
}

// SIPp answers our call, our hold and, with 603, our REFER; then it takes
// our resume, if one comes, and our BYE. Our hang-up follows the resume
// before any response to it: the resume cannot be cancelled without a
// provisional response, so the BYE waits for its 200 and follows the ACK.
// A resume sent again, or an ACK of a 200 sent again, while the 200 is under
// way is let by; a CANCEL, or a BYE ahead of the ACK, fails the scenario.
std::string RefusingTransferee() {
    const std::string sdp =
        "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
        "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n";
    const auto answer = [](const std::string& status, const std::string& to,
                           const std::string& body) {
        return "  <send><![CDATA[\nSIP/2.0 " + status + "\n[last_Via:]\n[last_From:]\n" + to +
               "\n[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:bob@[local_ip]:[local_port]>\n" +
               (body.empty() ? "Content-Length: 0\n\n"
                             : "Content-Type: application/sdp\nContent-Length: [len]\n\n" + body) +
               "]]></send>\n";
    };
    const std::string tagged = "[last_To:];tag=[pid]bob[call_number]";
    return zor::sip::test::SippScenario(
        "  <recv request=\"INVITE\"/>\n" + answer("200 OK", tagged, sdp + "a=sendrecv\n") +
            "  <recv request=\"ACK\"/>\n"
            "  <recv request=\"INVITE\" timeout=\"10000\"/>\n" +
            answer("200 OK", "[last_To:]", sdp + "a=recvonly\n") +
            "  <recv request=\"ACK\" timeout=\"10000\"/>\n"
            "  <recv request=\"REFER\" timeout=\"10000\"/>\n" +
            answer("603 Decline", "[last_To:]", "") +
            "  <recv request=\"INVITE\" optional=\"true\" next=\"resume\"/>\n"
            "  <recv request=\"BYE\" timeout=\"10000\" next=\"byereceived\"/>\n"
            "  <label id=\"resume\"/>\n" +
            answer("200 OK", "[last_To:]", sdp + "a=sendrecv\n") +
            "  <label id=\"waitack\"/>\n"
            "  <recv request=\"INVITE\" optional=\"true\" next=\"waitack\"/>\n"
            "  <recv request=\"ACK\" timeout=\"10000\"/>\n"
            "  <label id=\"waitbye\"/>\n"
            "  <recv request=\"INVITE\" optional=\"true\" next=\"waitbye\"/>\n"
            "  <recv request=\"ACK\" optional=\"true\" next=\"waitbye\"/>\n"
            "  <recv request=\"BYE\" timeout=\"10000\"/>\n"
            "  <label id=\"byereceived\"/>\n" +
            answer("200 OK", "[last_To:]", ""),
        "transferee");
}

TEST_F(CstaAddParticipantByTransferRealPeer, ATransfereeRefusingTheReferDeclinesTheAdd) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kSippMissing;
    }
    zor::sip::test::SippOptions sippOptions;
    sippOptions.directory = m_dir.Path();
    sippOptions.name = "transferee";
    sippOptions.scenario = RefusingTransferee();
    zor::sip::test::SippPeer transferee(sippOptions);
    ASSERT_TRUE(transferee.Started()) << transferee.Failure();
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    Dial("sip:bob@127.0.0.1:" + std::to_string(transferee.Port()), false);
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::ESTABLISHED; }, 30s))
        << transferee.Failure();

    StartAdd("sip:engine@127.0.0.1", "sip:conf-1@127.0.0.1:9", "sip:bob@127.0.0.1");
    ASSERT_TRUE(WaitCompleted()) << transferee.Failure();
    OnLoop([&] {
        EXPECT_EQ(m_completions.reasons, std::vector<KDParticipantReasonCode>{KDPRC_Err_Declined})
            << transferee.Failure();
        EXPECT_EQ(m_op->GetState(), fsm::AsyncOperationState::Failed);
    });
    // The declined transfer's call is hung up.
    EXPECT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s))
        << transferee.Failure();
    EXPECT_EQ(transferee.Wait(20s), 0) << transferee.Failure();
    // What SIPp heard after the REFER, a request sent again counted once.
    std::vector<std::string> heard;
    bool afterRefer = false;
    for (const auto& entry : zor::sip::test::ReadSippTrace(transferee.TracePath())) {
        const std::string method = entry.startLine.substr(0, entry.startLine.find(' '));
        if (!entry.received || method == "SIP/2.0") {
            continue;
        }
        if (afterRefer && (heard.empty() || heard.back() != method)) {
            heard.push_back(method);
        }
        afterRefer = afterRefer || method == "REFER";
    }
    EXPECT_TRUE(heard == (std::vector<std::string>{"INVITE", "ACK", "BYE"}) ||
                heard == std::vector<std::string>{"BYE"})
        << ::testing::PrintToString(heard) << transferee.Failure();
}

}  // namespace
}  // namespace conference::test
