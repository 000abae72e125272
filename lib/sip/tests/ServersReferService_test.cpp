/*
 * Checks how incoming REFER requests are answered, by sending them as a fake peer and comparing
 * the status codes and headers that come back. Make builds a server with one REFER service on the
 * event loop, Refer builds a request with a rising CSeq, and Route delivers it. The test then
 * answers through the acceptor, inside OnLoop, and looks at the sent codes and the context's count
 * of pending transactions. The server owns the service, so the raw service pointer is good until
 * TearDown resets the server.
 */
#include "zor/sip/SipReferService.h"

#include <gtest/gtest.h>

#include "ServersTestSupport.h"
#include "zor/sip/SipAddressHeaders.h"

namespace zor::sip::test {
namespace {

class TestReferAcceptor : public SipReferRequestAcceptor {
public:
    TestReferAcceptor(const CallElement& element, std::vector<std::string>* events)
        : SipReferRequestAcceptor(element), m_events(events) {}
    void OnReferContextInitialized() override { m_events->push_back("context"); }
    void OnRefer() override {
        m_events->push_back("refer");
        if (onRefer) {
            onRefer();
        }
    }
    std::function<void()> onRefer;

private:
    std::vector<std::string>* m_events;
};

class TestReferService : public SipReferService {
public:
    using SipReferService::SipReferService;
    // Hands out the same acceptor for each REFER, which is what lets a second request supersede
    // the first one. Returning by value gives the caller a reference of its own, even if a hook
    // resets the member meanwhile.
    std::shared_ptr<SipReferRequestAcceptor> GetOrCreateReferAcceptor() override {
        ++asked;
        return acceptor;
    }
    std::shared_ptr<TestReferAcceptor> acceptor;
    int asked = 0;
};

class ReferServiceTest : public ServersFixture {
protected:
    // A dialog server with a REFER service, or the standalone server (no
    // local tag) when `outsideDialog`.
    void Make(bool outsideDialog) {
        OnLoop([&] {
            if (outsideDialog) {
                server = std::make_unique<SipStandaloneServer>(
                    &endpoint, MakeContact("sip:bob@192.0.2.2"), false);
                context = server->GetContext();
            } else {
                context = std::make_shared<SipCallContext>(
                    &endpoint, MakeContact("sip:bob@192.0.2.2"), "b1", false);
                // The peer's request gives the context its remote side. The state is then set by
                // hand, because no INVITE is really answered here.
                context->Init(PeerHop(), PeerRequest().Build(), false);
                context->dialogState = CallDialogState::ESTABLISHED;
                server = std::make_unique<SipDialogServer>(CallElement(context));
            }
            service = new TestReferService(*server);
            service->acceptor = std::make_shared<TestReferAcceptor>(CallElement(context), &events);
        });
    }
    void TearDown() override {
        // The acceptor is released while the service still exists, since resetting the server
        // destroys the service and leaves the pointer dangling. Dropping it also gives a REFER
        // that is still open its final answer.
        OnLoop([&] {
            if (service != nullptr) {
                service->acceptor.reset();
            }
            server.reset();
        });
        FinishTransactions();
        ServersFixture::TearDown();
    }
    PeerRequest Refer(const std::string& extra, bool inDialog = true) {
        PeerRequest request;
        request.method = "REFER";
        request.toTag = inDialog ? "b1" : "";
        // Incremented before use, so the first REFER has CSeq 2 and branch z9hG4bKr2, the next 3
        // and z9hG4bKr3. A dialog server answers 500 to a number that does not rise.
        request.cseq = ++cseq;
        request.branch = "z9hG4bKr" + std::to_string(cseq);
        request.extra = extra;
        return request;
    }
    TestReferAcceptor& Acceptor() { return *service->acceptor; }

    unsigned cseq = 1;
    std::vector<std::string> events;
    std::shared_ptr<SipCallContext> context;
    std::unique_ptr<SipServer> server;
    TestReferService* service = nullptr;
};

const char* const kReferTo = "Refer-To: \"Carol\" <sip:carol@192.0.2.9;transport=tcp>;p=1\r\n";

TEST_F(ReferServiceTest, ReferToMustBeThereExactlyOnce) {
    Make(false);
    // A second Refer-To cannot come off the wire (the parser keeps one), so
    // it is added to the parsed request.
    auto twice = Refer(kReferTo).Build();
    // Cloned so that the new shared_ptr owns a separate header and not the one already in the
    // list.
    twice->m_Headers.push_back(std::shared_ptr<SipHeader>(
        SipHeader::Find(SipHeader::HDR_REFER_TO, twice->m_Headers)->Clone()));
    Route(twice, PeerHop());
    Route(Refer(""));
    EXPECT_EQ(SentCodes(), (std::vector<int>{400, 400}));
    // The header check comes before the acceptor is asked for, so a malformed REFER leaves no
    // trace in the service.
    EXPECT_EQ(service->asked, 0);
}

TEST_F(ReferServiceTest, NoAcceptorIs406) {
    Make(false);
    OnLoop([&] { service->acceptor.reset(); });
    Route(Refer(kReferTo));
    EXPECT_EQ(SentCodes(), std::vector<int>{406});
}

struct SubscriptionCase {
    const char* extra;
    bool subscription;
};

class ReferSubscriptionTest : public ReferServiceTest,
                              public ::testing::WithParamInterface<SubscriptionCase> {};

TEST_P(ReferSubscriptionTest, AnswersCarryTheSubscriptionChoice) {
    Make(false);
    const SubscriptionCase& c = GetParam();
    for (bool accept : {true, false}) {
        // Both rounds use one dialog and one acceptor; clearing keeps the codes of the accepted
        // REFER out of the rejected one's list.
        env->sent.clear();
        Route(Refer(std::string(kReferTo) + c.extra));
        EXPECT_EQ(Acceptor().IsSubscription(), c.subscription);
        OnLoop([&] {
            if (accept) {
                Acceptor().ReferAccept();
            } else {
                Acceptor().ReferReject(SipStatusCode(603));
            }
        });
        ASSERT_EQ(SentCodes(), (std::vector<int>{100, accept ? 202 : 603}));
        auto answer = LastResponse();
        EXPECT_EQ(HeaderValue(*answer, SipHeader::HDR_REFER_SUB), c.subscription ? "" : "false");
        // Only a rejection without a subscription carries Require. With "Refer-Sub: false"
        // accepted for use, the 202 has just Refer-Sub, while the 603 has Refer-Sub and "Require:
        // norefersub".
        EXPECT_EQ(HeaderValue(*answer, SipHeader::HDR_REQUIRE),
                  !accept && !c.subscription ? "norefersub" : "");
        EXPECT_EQ(context->pendingTransactions, 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rfc4488, ReferSubscriptionTest,
    ::testing::Values(SubscriptionCase{"", true},
                      SubscriptionCase{"Supported: norefersub\r\nRefer-Sub: false\r\n", false},
                      SubscriptionCase{"Supported: norefersub\r\nRefer-Sub: true\r\n", true},
                      // Without "norefersub" the Refer-Sub header is not looked at.
                      SubscriptionCase{"Refer-Sub: false\r\n", true}));

TEST_F(ReferServiceTest, OutsideADialogTheAnswerCarriesAFreshTag) {
    Make(true);
    Route(Refer(kReferTo, false));
    OnLoop([&] { Acceptor().ReferAccept(); });
    ASSERT_EQ(SentCodes(), (std::vector<int>{100, 202}));
    EXPECT_FALSE(ToTag(*LastResponse()).empty());
    // The tag belongs to this one answer. The standalone context keeps its local tag empty, so it
    // does not become bound to a single request.
    EXPECT_TRUE(context->local.tag.empty());
}

TEST_F(ReferServiceTest, TargetKeepsDisplayNameAndParameters) {
    Make(false);
    Route(Refer(kReferTo));
    SipAddress target = Acceptor().GetTarget();
    EXPECT_EQ(target.ToString(), "\"Carol\" <sip:carol@192.0.2.9;transport=tcp>;p=1");
    // A provisional status given before the REFER is accepted goes out as a response to the REFER
    // itself, after the automatic 100.
    OnLoop([&] { Acceptor().ReferNotify(SipStatusCode(180), false, nullptr); });
    EXPECT_EQ(SentCodes(), (std::vector<int>{100, 180}));
}

TEST_F(ReferServiceTest, AcceptedReferLeavesNothingPending) {
    Make(false);
    Route(Refer(kReferTo));
    EXPECT_EQ(context->pendingTransactions, 1U);
    // The "context" hook does not run for a REFER that arrives in an existing dialog.
    EXPECT_EQ(events, std::vector<std::string>{"refer"});
    OnLoop([&] { Acceptor().ReferAccept(); });
    EXPECT_EQ(context->pendingTransactions, 0U);
    // The transaction went with the answer.
    EXPECT_TRUE(env->servers.empty());
}

TEST_F(ReferServiceTest, UnansweredReferIsAnsweredWhenSupersededOrDropped) {
    Make(false);
    Route(Refer(kReferTo));
    Route(Refer(kReferTo));
    // The second REFER ends the first with 500 before it gets its own 100, so one transaction
    // stays pending, not two.
    EXPECT_EQ(SentCodes(), (std::vector<int>{100, 500, 100}));
    EXPECT_EQ(context->pendingTransactions, 1U);
    // The owner lets go of the acceptor from inside its hook.
    OnLoop([&] { Acceptor().onRefer = [&] { service->acceptor.reset(); }; });
    Route(Refer(kReferTo));
    EXPECT_FALSE(service->acceptor);
    // The third REFER adds three codes: 500 for the second, 100 for itself, then 500 when the hook
    // drops the acceptor without an answer.
    EXPECT_EQ(SentCodes(), (std::vector<int>{100, 500, 100, 500, 100, 500}));
    EXPECT_EQ(context->pendingTransactions, 0U);
    EXPECT_TRUE(env->servers.empty());
}

}  // namespace
}  // namespace zor::sip::test
