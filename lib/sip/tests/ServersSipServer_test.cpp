/*
 * Tests how requests find their way to a standalone server, a dialog server or a dialog setup
 * server, and what each does with them. Route sends a request through the fake core and returns
 * the kind of server that took it, or an empty string when none did; the server then passes it to
 * the service registered for its method or answers with an error. RecordingService stands in for
 * real services and logs what reached it and when it was destroyed. Servers are built and
 * destroyed on the event loop, and each owns the services created on it.
 */
#include "zor/sip/SipServer.h"

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "ServersTestSupport.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipOptionsService.h"

namespace zor::sip::test {
namespace {

// Answers nothing; records what reached it and, when destroyed, whether its
// server was still registered with the core.
class RecordingService : public SipService {
public:
    // The log may be null, in which case nothing is logged. Without a core, the destructor cannot
    // look for the server and reports it as not registered.
    RecordingService(SipServer& server, SipMethod method, std::vector<std::string>* log,
                     std::string name, const FakeUaCore* core = nullptr)
        : SipService(server),
          m_method(std::move(method)),
          m_log(log),
          m_name(std::move(name)),
          m_core(core) {}
    ~RecordingService() override {
        if (m_log != nullptr) {
            // The server pointer is used just as a lookup key here and is not dereferenced,
            // because the server is itself being destroyed when its services go.
            const bool registered =
                m_core != nullptr && (m_core->dialogServers.count(m_pServer) != 0 ||
                                      m_core->servers.count(m_pServer) != 0);
            m_log->push_back("destroyed " + m_name + (registered ? " (server registered)" : ""));
        }
    }
    // The server picks a service by this method, so two instances on one server need different
    // ones for a test to tell them apart.
    SipMethod GetMethod() const override { return m_method; }
    void OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) override {
        // Request and hop are stored together, so the same index in both lists belongs to one
        // request. Nothing is sent back, which is why a delivered request leaves SentCodes empty.
        requests.push_back(request);
        hops.push_back(hop);
        if (m_log != nullptr) {
            m_log->push_back(m_name + " got " + request->GetMethod().GetToken());
        }
    }

    std::vector<std::shared_ptr<SipRequest>> requests;
    std::vector<Hop> hops;

private:
    SipMethod m_method;
    std::vector<std::string>* m_log;
    std::string m_name;
    const FakeUaCore* m_core;
};

class StandaloneServerTest : public ServersFixture {
protected:
    // bob's server at sip:bob@192.0.2.2 with identity sip:bob@example.com.
    void Make(bool anyRequestUri, bool withIdentity = true) {
        OnLoop([&] {
            server = std::make_unique<SipStandaloneServer>(
                &endpoint, MakeContact("sip:bob@192.0.2.2"), anyRequestUri);
            if (withIdentity) {
                server->AddIdentity(MakeAddress("sip:bob@example.com"));
            }
            // Construction attaches the service to the server, which later deletes it. The raw
            // pointers are for inspection and must not be used after the server is reset.
            invite = new RecordingService(*server, SipMethod(SipMethod::INVITE), &log, "invite");
            message = new RecordingService(*server, SipMethod(SipMethod::MESSAGE), &log, "message");
        });
    }
    void TearDown() override {
        // The server goes first, on the loop, taking its services with it; leftover transactions
        // are finished before the base fixture is torn down.
        OnLoop([&] { server.reset(); });
        FinishTransactions();
        ServersFixture::TearDown();
    }

    std::vector<std::string> log;
    std::unique_ptr<SipStandaloneServer> server;
    RecordingService* invite = nullptr;
    RecordingService* message = nullptr;
};

struct MatchCase {
    const char* name;
    bool anyRequestUri;
    bool withIdentity;
    const char* uri;
    const char* to;
    const char* toTag;
    const char* route;  // where the core hands it
    // A positive value is the single status code expected; -1 means that neither the service nor
    // the list of sent codes shows anything.
    int answer;         // 0: the service got it
};

class StandaloneServerMatching : public StandaloneServerTest,
                                 public ::testing::WithParamInterface<MatchCase> {};

TEST_P(StandaloneServerMatching, RoutesAndAnswers) {
    const MatchCase& c = GetParam();
    Make(c.anyRequestUri, c.withIdentity);
    PeerRequest request;
    request.uri = c.uri;
    request.to = c.to;
    request.toTag = c.toTag;
    // The route is checked apart from the answer, since a server can accept a request as its own
    // and still refuse it, as in NoIdentityOtherTo: "server" with 403.
    EXPECT_EQ(Route(request), c.route);
    if (c.answer == 0) {
        EXPECT_EQ(invite->requests.size(), 1U);
        EXPECT_TRUE(SentCodes().empty());
    } else {
        EXPECT_TRUE(invite->requests.empty());
        // Parentheses select the count-and-value constructor: 403 gives one element {403}, and -1
        // gives zero elements. Braces would build a two-element list instead.
        EXPECT_EQ(SentCodes(), std::vector<int>(c.answer > 0 ? 1 : 0, c.answer));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StandaloneServerMatching,
                         ::testing::Values(
                             // A tagged To belongs to a dialog: the core answers it (481).
                             MatchCase{"TaggedTo", false, true, "sip:bob@192.0.2.2",
                                       "<sip:bob@192.0.2.2>", "x", "", -1},
                             MatchCase{"ContactUri", false, true, "sip:bob@192.0.2.2",
                                       "<sip:bob@example.com>", "", "server", 0},
                             MatchCase{"IdentityUri", false, true, "sip:bob@example.com",
                                       "<sip:bob@example.com>", "", "server", 0},
                             MatchCase{"UnknownUri", false, true, "sip:carol@192.0.2.2",
                                       "<sip:bob@example.com>", "", "", -1},
                             MatchCase{"AnyUriUnknownUser", true, true, "sip:carol@198.51.100.7",
                                       "<sip:carol@198.51.100.7>", "", "server", 0},
                             MatchCase{"NoIdentityToContact", false, false, "sip:bob@192.0.2.2",
                                       "<sip:bob@192.0.2.2>", "", "server", 0},
                             MatchCase{"NoIdentityOtherTo", false, false, "sip:bob@192.0.2.2",
                                       "<sip:dave@192.0.2.2>", "", "server", 403}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandaloneServerTest, MethodWithoutServiceIs405AndLoggedWithItsToken) {
    Make(false);
    zor::net::test::LogCapture capture("sip.server");
    PeerRequest request;
    request.method = "SUBSCRIBE";
    request.uri = "sip:bob@example.com";
    request.to = "<sip:bob@example.com>";
    request.extra = "Event: presence\r\n";
    // Matching does not look at the method, so the server takes the SUBSCRIBE and then finds no
    // service for it.
    EXPECT_EQ(Route(request), "server");
    EXPECT_EQ(SentCodes(), std::vector<int>{405});
    // The identity, not the contact, names the server here. The two spaces after "for" are part of
    // the text being matched.
    EXPECT_EQ(capture.Count("Standalone server for  sip:bob@example.com does not allow SUBSCRIBE"),
              1U);
    // The 405 goes back where the request came from.
    EXPECT_EQ(env->sent.back().hop, PeerHop());
}

TEST_F(StandaloneServerTest, FailedAuthenticationComesBeforeTheMissingService) {
    Make(false);
    OnLoop([&] { server->SetAuthentication(std::make_shared<SipAuthentication>()); });
    // With the verdict false the answer is 401, although SUBSCRIBE has no service and would
    // otherwise get 405. A caller that fails authentication does not learn which methods exist.
    env->requestVerdict = false;
    PeerRequest request;
    request.method = "SUBSCRIBE";
    request.uri = "sip:bob@example.com";
    request.to = "<sip:bob@example.com>";
    Route(request);
    EXPECT_EQ(SentCodes(), std::vector<int>{401});

    env->requestVerdict = true;
    request.method = "MESSAGE";
    // The new branch gives the second request a transaction of its own, apart from the one that
    // ended in 401.
    request.branch = "z9hG4bKp2";
    Route(request);
    EXPECT_EQ(message->requests.size(), 1U);
}

TEST_F(StandaloneServerTest, DescriptionNamesTheContactWhenThereIsNoIdentity) {
    OnLoop([&] {
        // Being a local of the lambda, this server is destroyed on the loop when the lambda ends,
        // which is why the core's set is empty afterwards.
        SipStandaloneServer bare(&endpoint, MakeContact("sip:192.0.2.10"), false);
        EXPECT_EQ(bare.GetDescription(), "Standalone server for  sip:192.0.2.10");
        bare.AddIdentity(MakeAddress("sip:bob@example.com"));
        EXPECT_EQ(bare.GetDescription(), "Standalone server for  sip:bob@example.com");
        EXPECT_EQ(core->servers.count(&bare), 1U);
    });
    EXPECT_TRUE(core->servers.empty());
}

TEST_F(StandaloneServerTest, AcceptFlagsComeFromTheEndpoint) {
    // The flags are set before Make, because the server gets the endpoint on construction:
    // cstaEnabled shows up as acceptCsta and tollanDualVideo as acceptPresentationTokenControl.
    endpoint.cstaEnabled = true;
    endpoint.tollanDualVideo = true;
    Make(false);
    EXPECT_TRUE(server->GetContext()->acceptCsta);
    EXPECT_TRUE(server->GetContext()->acceptPresentationTokenControl);
    OnLoop([&] {
        // A server may be built without an endpoint; the flag then stays false.
        SipStandaloneServer noEndpoint(nullptr, MakeContact("sip:bob@192.0.2.2"), false);
        EXPECT_FALSE(noEndpoint.GetContext()->acceptCsta);
    });
}

TEST_F(StandaloneServerTest, GruuReachesTheServices) {
    Make(false);
    auto gruu = std::make_shared<const SipContact>(MakeContact("sip:bob@example.com;gr=x"));
    // The services already exist at this point, so the GRUU has to reach them through the context
    // they share with the server. The comparisons are of pointers: it must be the same object, not
    // an equal copy.
    OnLoop([&] { server->SetGRUU(gruu); });
    EXPECT_EQ(server->GetContext()->local.gruu, gruu);
    EXPECT_EQ(invite->GetContext()->local.gruu, gruu);
}

// ---------------------------------------------------------------- dialogs

class DialogServerTest : public ServersFixture {
protected:
    void SetUp() override {
        ServersFixture::SetUp();
        OnLoop([&] {
            // bob's side of a dialog alice started: local tag "b1".
            context = std::make_shared<SipCallContext>(&endpoint, MakeContact("sip:bob@192.0.2.2"),
                                                       "b1", false);
            PeerRequest invite;
            // The request supplies the peer's side of the dialog. No INVITE goes through the
            // server, so the established state is assigned directly.
            context->Init(PeerHop(), invite.Build(), false);
            context->dialogState = CallDialogState::ESTABLISHED;
            CallElement element(context);
            server = std::make_unique<SipDialogServer>(element);
            // These services get the core, so their destructors can tell whether the server was
            // still registered. The order of creation matters to the tests that check the order of
            // destruction.
            reinvite = new RecordingService(*server, SipMethod(SipMethod::INVITE), &log, "reinvite",
                                            core.get());
            bye = new RecordingService(*server, SipMethod(SipMethod::BYE), &log, "bye", core.get());
        });
    }
    void TearDown() override {
        OnLoop([&] { server.reset(); });
        FinishTransactions();
        ServersFixture::TearDown();
    }
    PeerRequest InDialog(const std::string& method, unsigned cseq) const {
        PeerRequest request;
        request.method = method;
        request.uri = "sip:bob@192.0.2.2";
        request.toTag = "b1";
        request.cseq = cseq;
        // The branch follows the CSeq, so equal numbers share a branch: INVITE 2 and BYE 2 both
        // use z9hG4bKd2 and differ by method.
        request.branch = "z9hG4bKd" + std::to_string(cseq);
        return request;
    }

    std::vector<std::string> log;
    std::shared_ptr<SipCallContext> context;
    std::unique_ptr<SipDialogServer> server;
    RecordingService* reinvite = nullptr;
    RecordingService* bye = nullptr;
};

TEST_F(DialogServerTest, StaleCSeqIs500AndReachesNoService) {
    EXPECT_EQ(Route(InDialog("INVITE", 2)), "dialog");
    ASSERT_EQ(reinvite->requests.size(), 1U);
    // 2 equals the last number seen and 1 is below it; both count as stale. The core still routes
    // them to the dialog, because the number is checked by the server and not in matching.
    for (unsigned stale : {2U, 1U}) {
        EXPECT_EQ(Route(InDialog("BYE", stale)), "dialog");
    }
    EXPECT_TRUE(bye->requests.empty());
    EXPECT_EQ(SentCodes(), (std::vector<int>{500, 500}));
    // A refused request must not move the remote number. It stays at 2, and so BYE 3 is still
    // accepted.
    EXPECT_EQ(context->remote.cseq.m_nNumber, 2U);
    EXPECT_EQ(Route(InDialog("BYE", 3)), "dialog");
    EXPECT_EQ(bye->requests.size(), 1U);
}

TEST_F(DialogServerTest, StrayAckIsNeverAnswered) {
    EXPECT_EQ(Route(InDialog("INVITE", 4)), "dialog");
    env->sent.clear();
    // Stale CSeq, and no service for ACK: still no answer.
    EXPECT_EQ(Route(InDialog("ACK", 2)), "dialog");
    EXPECT_EQ(Route(InDialog("ACK", 9)), "dialog");
    EXPECT_TRUE(env->sent.empty());
    // ACK 9 is above 4 but does not advance the number, so the peer's next real request may still
    // be 5.
    EXPECT_EQ(context->remote.cseq.m_nNumber, 4U);
}

TEST_F(DialogServerTest, MethodsWithoutServiceAre405) {
    // The numbers rise, so the 405 cannot be confused with the 500 given for a stale CSeq.
    EXPECT_EQ(Route(InDialog("MESSAGE", 5)), "dialog");
    EXPECT_EQ(Route(InDialog("UPDATE", 6)), "dialog");
    EXPECT_EQ(SentCodes(), (std::vector<int>{405, 405}));
    // Answered with the dialog's tag, on the hop the request came on.
    EXPECT_EQ(ToTag(*LastResponse()), "b1");
}

TEST_F(DialogServerTest, OnlyRequestsOfTheDialogMatch) {
    PeerRequest otherTag = InDialog("BYE", 9);
    otherTag.toTag = "zz";
    EXPECT_EQ(Route(otherTag), "");
    PeerRequest upperCase = InDialog("BYE", 9);
    upperCase.toTag = "B1";
    // Tags are compared without regard to case: "B1" finds the dialog whose local tag is "b1",
    // while "zz" finds none.
    EXPECT_EQ(Route(upperCase), "dialog");
    EXPECT_EQ(server->GetDescription(), "Dialog server for call c1@192.0.2.1");
}

TEST_F(DialogServerTest, ServicesGoAfterTheServerLeftTheCoreLastFirst) {
    OnLoop([&] {
        // The result of new is not kept, because the server owns the service from here on.
        new RecordingService(*server, SipMethod(SipMethod::INFO), &log, "info", core.get());
    });
    log.clear();
    OnLoop([&] { server.reset(); });
    // Created as reinvite, bye, info, the services go in reverse. No entry ends in "(server
    // registered)", so the server had left the core before the first of them was destroyed.
    EXPECT_EQ(log,
              (std::vector<std::string>{"destroyed info", "destroyed bye", "destroyed reinvite"}));
    EXPECT_TRUE(core->dialogServers.empty());
}

class ShutdownObserver : public sipcore::events::SipCoreEventHandler {
public:
    void OnShutdown() override { ++calls; }
    int calls = 0;
};

TEST_F(DialogServerTest, CoreShutdownTellsObserversAndEndsTheServer) {
    // Declared outside the lambda so that it outlives the server, which holds a pointer to it.
    ShutdownObserver observer;
    OnLoop([&] {
        server->m_coreEvents.AddHandler(&observer);
        // Ownership is released first because OnCoreShutdown deletes the server; a unique_ptr
        // still holding it would delete it again. TearDown then resets an empty pointer.
        SipServer* raw = server.release();
        raw->OnCoreShutdown();  // deletes the server
    });
    EXPECT_EQ(observer.calls, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"destroyed bye", "destroyed reinvite"}));
    EXPECT_TRUE(core->dialogServers.empty());
}

TEST_F(DialogServerTest, SetupServerMatchesTheFirstRequestsOfTheDialog) {
    OnLoop([&] {
        // alice's view: an INVITE sent, no remote tag yet.
        auto sent = MakeOutgoingContext("sip:alice@192.0.2.1", "sip:bob@192.0.2.2",
                                        "sip:alice@192.0.2.1:5070");
        CallElement element(sent);
        SipDialogSetupServer setup(element);
        EXPECT_EQ(core->dialogSetupServers.count(&setup), 1U);
        EXPECT_EQ(setup.GetDescription(), "Dialog setup server for call " + sent->callId);
        // A REFER from bob during set-up: From tag set, remote tag still empty.
        PeerRequest refer;
        refer.method = "REFER";
        refer.uri = "sip:alice@192.0.2.1:5070";
        refer.to = "<sip:alice@192.0.2.1>";
        // Seen from bob, alice is the To side, so the tag that she chose for the dialog goes into
        // To.
        refer.toTag = sent->local.tag;
        refer.callId = sent->callId;
        auto text = refer.Text();
        // From is bob here.
        const std::string from = "<sip:alice@192.0.2.1>;tag=f1";
        // The builder writes alice as the sender, so the wire text is edited. If that exact From
        // text were not found, replace would throw std::out_of_range.
        text.replace(text.find(from), from.size(), "<sip:bob@192.0.2.2>;tag=b9");
        EXPECT_TRUE(setup.MatchRequest(RequestFromWire(text)));
        sent->remote.tag = "b9";
        // The same request stops matching once the context has a remote tag: the setup server
        // covers just the time before the peer's tag is known, even when the tags agree.
        EXPECT_FALSE(setup.MatchRequest(RequestFromWire(text)));
    });
}

}  // namespace
}  // namespace zor::sip::test
