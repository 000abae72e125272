// Adding a Lync participant by transferring our established call with a
// real peer: SIPp answers our call and our hold; the transfer, started in an
// active conference, is begun, waits for the hold to be answered, runs its
// inner operation once, and after its success the manager hangs the held
// call up.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "EndpointCallBaresipFixture.h"
#include "FsmTestSupport.h"
#include "LyncTransferFakes.h"
#include "ParticipantFakes.h"
#include "SippPeer.h"
#include "conference/Participant.h"
#include "conference/lync/AddParticipantByCallTransfer.h"
#include "conference/lync/AddParticipantOperationManager.h"
#include "conference/lync/User.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using namespace conference::participants::lync;
using fsm::AsyncOperationState;

// Wraps a noting inner operation into the transfer the call's state needs.
class NotingTransferFactory : public participants::OperationFactory {
public:
    // The transfer goes back to the caller, while inner stays reachable here so that the test can
    // end it by hand. A second call would replace inner and leave the earlier one to its transfer.
    OperationPtr NewInstanceOfAddByTransferAsync(const Context& context,
                                                 const ParticipantPtr& participant,
                                                 const CallPtr& call,
                                                 InviteMethod method) override {
        // FakeAdd gets the address of this factory's journal, so the factory must live for as long
        // as the inner operation may write to it.
        inner = std::make_shared<FakeAdd>(context, participant, method, &journal);
        return std::make_shared<AddParticipantByCallTransferAsync>(context, participant, call,
                                                                   inner);
    }
    std::shared_ptr<FakeAdd> inner;
    std::vector<std::string> journal;
};

class TransferService : public FakeConferenceService {
public:
    TransferService() : FakeConferenceService("sip:focus@example.com", KDCST_Lync, nullptr) {}
    std::shared_ptr<participants::OperationFactory> GetParticipantsOperationFactory()
        const override {
        return factory;
    }
    // Kept under its concrete type, so that the test can read inner and journal from the same
    // object that the getter above hands out as the base type.
    std::shared_ptr<NotingTransferFactory> factory = std::make_shared<NotingTransferFactory>();
};

// Answers our call and our hold, then takes our BYE.
std::string HoldingPeer() {
    // One PCMU stream without a direction line: each answer that carries it appends its own,
    // sendrecv for the call and recvonly for the hold.
    const std::string sdp =
        "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
        "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n";
    // Builds one SIPp send step. The words in square brackets are SIPp keywords, filled in when
    // the message is sent. An empty body selects a zero Content-Length and no Content-Type, as in
    // the answer to the BYE.
    const auto answer = [](const std::string& status, const std::string& to,
                           const std::string& body) {
        return "  <send><![CDATA[\nSIP/2.0 " + status + "\n[last_Via:]\n[last_From:]\n" + to +
               "\n[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:bob@[local_ip]:[local_port]>\n" +
               (body.empty() ? "Content-Length: 0\n\n"
                             : "Content-Type: application/sdp\nContent-Length: [len]\n\n" + body) +
               "]]></send>\n";
    };
    // The steps run in order. The first answer alone adds a To tag, because later requests of the
    // dialog bring it back in their own To line. An INVITE or ACK that arrives again before the
    // BYE jumps back to the label instead of failing the scenario.
    return zor::sip::test::SippScenario(
        "  <recv request=\"INVITE\"/>\n" +
            answer("200 OK", "[last_To:];tag=[pid]bob[call_number]", sdp + "a=sendrecv\n") +
            "  <recv request=\"ACK\"/>\n"
            "  <recv request=\"INVITE\" timeout=\"10000\"/>\n" +
            answer("200 OK", "[last_To:]", sdp + "a=recvonly\n") +
            "  <recv request=\"ACK\" timeout=\"10000\"/>\n"
            "  <label id=\"waitbye\"/>\n"
            "  <recv request=\"INVITE\" optional=\"true\" next=\"waitbye\"/>\n"
            "  <recv request=\"ACK\" optional=\"true\" next=\"waitbye\"/>\n"
            "  <recv request=\"BYE\" timeout=\"15000\"/>\n" +
            answer("200 OK", "[last_To:]", ""),
        "held");
}

class LyncAddByTransferRealPeer : public endpoint::test::EndpointCallBaresipFixture {
protected:
    void TearDown() override {
        // A test that is skipped or fails before StartEndpoint comes through here too, and then
        // there is no endpoint whose loop could run the block.
        if (m_ep) {
            OnLoop([&] {
                // The manager goes first, while the context, conference and service it works with
                // still exist. The context then loses its raw pointers to the conference and the
                // state before their owners are reset.
                m_manager.reset();
                if (m_context) {
                    m_context->SetConference(nullptr);
                    m_context->SetCurrentState(nullptr);
                }
                m_conference.reset();
                m_active.reset();
                m_machine.reset();
                m_context.reset();
                m_service.reset();
                m_operation.reset();
            });
        }
        EndpointCallBaresipFixture::TearDown();
    }

    // Filled on the loop once the call is established and emptied there by TearDown. They are
    // members because they must last from one OnLoop block to the next, across the waits.
    std::shared_ptr<TransferService> m_service;
    std::shared_ptr<fsm::test::TestContext> m_context;
    std::unique_ptr<fsm::test::TestMachine> m_machine;
    std::shared_ptr<FixedState> m_active;
    std::shared_ptr<FakeConference> m_conference;
    std::unique_ptr<OperationManager> m_manager;
    participants::OperationManager::OperationPtr m_operation;
};

TEST_F(LyncAddByTransferRealPeer, HeldCallRunsTheInnerOperationOnceAndIsHungUpAfterSuccess) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kSippMissing;
    }
    zor::sip::test::SippOptions sippOptions;
    sippOptions.directory = m_dir.Path();
    sippOptions.name = "held";
    sippOptions.scenario = HoldingPeer();
    // The peer is up before Dial, since the address to call is built from its port.
    zor::sip::test::SippPeer peer(sippOptions);
    ASSERT_TRUE(peer.Started()) << peer.Failure();
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    Dial("sip:bob@127.0.0.1:" + std::to_string(peer.Port()), false);
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::ESTABLISHED; }, 30s)) << peer.Failure();

    OnLoop([&] {
        m_service = std::make_shared<TransferService>();
        m_context = std::make_shared<fsm::test::TestContext>(m_ep.get());
        m_machine = std::make_unique<fsm::test::TestMachine>(m_context);
        m_active = std::make_shared<FixedState>(m_machine.get(), KDCCS_Active, m_context);
        // The active state is set before the start: in this state the manager begins an operation
        // at once instead of leaving it queued.
        m_context->SetCurrentState(m_active.get());
        m_conference = std::make_shared<FakeConference>(nullptr, m_service, "c1");
        m_context->SetConference(m_conference.get());
        m_manager = std::make_unique<OperationManager>();
        m_manager->SetStateContext(m_context);
        const std::string bob = "sip:bob@127.0.0.1";
        auto participant = std::make_shared<Participant>(std::shared_ptr<Conference>(), bob, "",
                                                         false, false, false);
        participant->SetIdentity(std::make_shared<lync::UserIdentity>(bob));
        m_operation = m_manager->StartAddByTransferAsync(
            m_context, participant, m_ep->GetCall(std::size_t{0}), false,
            fsm::AddParticipantOperation::NotChosen);
        ASSERT_NE(m_operation, nullptr);
        // Still Began, because the transfer has to wait for the peer's answer to the hold, and
        // this block must return before the loop can handle it.
        EXPECT_EQ(m_operation->GetState(), AsyncOperationState::Began);
    });
    // The hold's answer runs the inner operation.
    ASSERT_TRUE(WaitFor(
        [&] { return OnLoop([&] { return m_service->factory->inner->executions == 1; }); }, 30s))
        << peer.Failure();
    OnLoop([&] {
        // A fake notes its begin as well as its execution, so the single line shows that the
        // transfer executes the inner operation without beginning it.
        EXPECT_EQ(m_service->factory->journal,
                  std::vector<std::string>{"execute sip:bob@127.0.0.1"});
        EXPECT_EQ(m_operation->GetState(), AsyncOperationState::Executing);
        auto call = m_ep->GetCall(std::size_t{0});
        EXPECT_EQ(call->GetMode(), zor::sip::KDCallMode_LocalHold);
        // Stands in for the real result of the inner operation. It reaches the transfer within
        // this call, so the state can be read on the next line.
        m_service->factory->inner->End(KDPRC_Success);
        EXPECT_EQ(m_operation->GetState(), AsyncOperationState::Succeeded);
        EXPECT_EQ(m_service->factory->inner->executions, 1);
    });
    // The hangup is an exchange with the peer, so the end of the call is waited for outside the
    // loop.
    EXPECT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s)) << peer.Failure();
    // SIPp exits with 0 when its call went through the whole scenario, here including the BYE.
    EXPECT_EQ(peer.Wait(20s), 0) << peer.Failure();
}

}  // namespace
}  // namespace conference::test
