// The register session and its REGISTER client on the simulated clock: what a
// REGISTER carries, how the granted expiry turns into a refresh, how each
// failure is classified and retried, and how un-registration ends.

#include <gtest/gtest.h>

#include "RsaPki.h"
#include "UaFixture.h"
#include "zor/net/Certificate.h"
#include "zor/sip/RegisterSession.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipRegisterClient.h"

namespace zor::sip::test {
namespace {

// The Contact given to each REGISTER. Most answers repeat its URI without the instance parameter,
// and one keeps only the instance, so the session has to recognise its binding either way.
const char kContact[] = "<sip:alice@192.0.2.1:5070>;+sip.instance=\"<urn:uuid:00000001>\"";

// Writes each callback of the session into `events` as a short string, so that a test can compare
// what happened and in which order. Callbacks run on the loop.
class TestSession : public RegisterSession {
public:
    using RegisterSession::RegisterSession;

    void OnRegistrationRequestSent() override { events.push_back("sent"); }
    void OnRegistered(const std::shared_ptr<SipResponse>&) override {
        events.push_back("registered");
    }
    void OnUnregistered(const std::shared_ptr<SipResponse>&) override {
        events.push_back("unregistered");
    }
    // The format is failed:<session error>:<last status>. For example, failed:1:200 is a 200 whose
    // granted time was too short, and failed:23:401 is a challenge about to be answered.
    void OnRegisterFailed() override {
        events.push_back("failed:" + std::to_string(GetSessionError()) + ":" +
                         std::to_string(GetLastStatus().GetCode()));
    }
    // The contact is set once the transport is known, and the request is passed along with it. The
    // tests expect to find exactly kContact in the REGISTER that leaves.
    void onSipTransportSelected(const Hop&, const std::shared_ptr<SipRequest>& request) override {
        SetLocalContact(MakeContact(kContact), request);
    }
    void onSipLocalAddressSelected(const Hop&) override {}
    // Only records the wish. No new session is built here, so tests can see what the old one does
    // next.
    void RestartRegistration() override { events.push_back("restart"); }
    void SetRegistrationEvent(bool unregistering) override {
        events.push_back(unregistering ? "event:unregistering" : "event");
    }
    // The base class does its work first, so "terminate" comes after anything it reports itself.
    void Terminate() override {
        RegisterSession::Terminate();
        events.push_back("terminate");
    }

    std::vector<std::string> events;
};

class RegisterSessionTest : public UaFixture {
protected:
    // The identity given to auth is what lets the session answer the digest challenges below. The
    // session is created on the loop because its callbacks and timers run there.
    void SetUp() override {
        UaFixture::SetUp();
        auth = std::make_shared<SipAuthentication>();
        auth->AddUserIdentity("sip:alice@example.com", "alice", "secret");
        OnLoop([&] {
            session = std::make_unique<TestSession>(&endpoint, MakeAddress("sip:alice@example.com"),
                                                    MakeAddress("sip:192.0.2.2"), auth);
        });
    }
    // The session is destroyed on the loop first, so it is gone when the remaining transactions
    // are finished and the base fixture is torn down.
    void TearDown() override {
        OnLoop([&] { session.reset(); });
        FinishTransactions();
        UaFixture::TearDown();
    }

    // Moves the simulated clock by 1 ms after Start so that the first REGISTER is out.
    // LastRegister and Answer need it to have been sent.
    void StartAndSend() {
        OnLoop([&] { session->Start(); });
        AdvanceMs(1);
    }
    std::shared_ptr<SipRequest> LastRegister() const {
        auto sent = SentRequests("REGISTER");
        return sent.empty() ? nullptr : sent.back();
    }
    // Counts what was sent, retransmissions included. An unanswered REGISTER therefore raises the
    // number by itself after 500 ms of simulated time.
    std::size_t RegisterCount() const { return SentRequests("REGISTER").size(); }
    // Answers the latest REGISTER. Each header in `lines` has to end with CRLF. The clock is not
    // advanced, so whatever a test sees straight after this call happened as a direct reaction to
    // the response.
    void Answer(int code, const std::string& lines) {
        auto request = LastRegister();
        ASSERT_TRUE(request);
        ASSERT_TRUE(DeliverResponse(ResponseTo(request, code, "reg-tag", lines)));
    }
    // A missing header gives 0xffffffff and not 0, because 0 is a real value here: it is how a
    // REGISTER removes its binding.
    static std::uint32_t ExpiresOf(const std::shared_ptr<SipRequest>& request) {
        const auto* h = static_cast<const SipHdrExpires*>(
            SipHeader::Find(SipHeader::HDR_EXPIRES, request->m_Headers));
        return h ? h->m_Expires.m_nSeconds : 0xffffffffu;
    }

    std::shared_ptr<SipAuthentication> auth;
    std::unique_ptr<TestSession> session;
};

// The request URI names the registrar, while To names the address being registered. Without Lync
// mode neither Supported nor ms-keep-alive may appear.
TEST_F(RegisterSessionTest, RegisterCarriesExpiresOneContactAndTheAorAsTo) {
    StartAndSend();
    auto request = LastRegister();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->GetRequestURI()->ToString(), "sip:192.0.2.2");
    EXPECT_EQ(ExpiresOf(request), 3600u);
    EXPECT_EQ(HeaderValues(*request, SipHeader::HDR_CONTACT), std::vector<std::string>{kContact});
    EXPECT_EQ(HeaderValue(*request, SipHeader::HDR_TO), "<sip:alice@example.com>");
    EXPECT_EQ(HeaderValue(*request, SipHeader::HDR_SUPPORTED), "");
    EXPECT_EQ(HeaderValue(*request, SipHeader::HDR_MS_KEEP_ALIVE), "");
    const auto names = HeaderNames(*request);
    // A missing header gets the position past the end. A missing CSeq, To or Expires thus fails
    // the comparison in which it should come first, and a missing Contact was already caught
    // above.
    const auto pos = [&](const std::string& n) {
        return std::find(names.begin(), names.end(), n) - names.begin();
    };
    EXPECT_LT(pos("CSeq"), pos("To"));
    EXPECT_LT(pos("To"), pos("Expires"));
    EXPECT_LT(pos("Expires"), pos("Contact"));
    EXPECT_EQ(session->events, std::vector<std::string>{"sent"});
}

TEST_F(RegisterSessionTest, LyncModeAddsGruuAndKeepAliveAfterContact) {
    endpoint.mode = KDCM_LyncServer;
    StartAndSend();
    auto request = LastRegister();
    ASSERT_TRUE(request);
    const auto names = HeaderNames(*request);
    const auto contact = std::find(names.begin(), names.end(), "Contact");
    // Makes sure two more names follow Contact before three of them are copied.
    ASSERT_LE(contact + 3, names.end());
    EXPECT_EQ(std::vector<std::string>(contact, contact + 3),
              (std::vector<std::string>{"Contact", "Supported", "ms-keep-alive"}));
    EXPECT_EQ(HeaderValue(*request, SipHeader::HDR_SUPPORTED), "gruu-10");
    EXPECT_EQ(HeaderValue(*request, SipHeader::HDR_MS_KEEP_ALIVE), "UAC;hop-hop=yes");
}

// One row: the refresh interval in seconds, the header lines of the answer, and the expected delay
// in milliseconds.
struct RefreshCase {
    const char* name;
    std::uint32_t refreshInterval;
    const char* lines;         // of the 200
    long long refreshAfterMs;  // 0: failure with SHORT_EXPIRE_TIME_RESPONSE
};

class RegisterSessionRefresh : public RegisterSessionTest,
                               public ::testing::WithParamInterface<RefreshCase> {};

// Grants an expiry and then looks just before and just after the moment the refresh is due. A row
// with delay 0 expects the grant to be refused.
TEST_P(RegisterSessionRefresh, GrantedExpiryGivesTheRefreshDelay) {
    // Set before Start, so that the interval is in force when the 200 is evaluated.
    OnLoop([&] { session->m_nRefreshInterval = GetParam().refreshInterval; });
    StartAndSend();
    Answer(200, GetParam().lines);
    if (GetParam().refreshAfterMs == 0) {
        // The failure is reported first and the retry event comes last, so the failure is searched
        // for and not taken from the end.
        EXPECT_EQ(session->events.back(), "event");
        EXPECT_NE(std::find(session->events.begin(), session->events.end(), "failed:1:200"),
                  session->events.end());
        EXPECT_FALSE(OnLoop([&] { return session->IsRegistered(); }));
        return;
    }
    EXPECT_EQ(session->events.back(), "registered");
    EXPECT_TRUE(OnLoop([&] { return session->IsRegistered(); }));
    // For a delay of 15000 ms the clock stops at 14900, with one REGISTER so far, and then at
    // 15100, with two. The last step is short enough that the second one is not retransmitted yet
    // and counted twice.
    RunForMs(GetParam().refreshAfterMs - 100, 1000);
    EXPECT_EQ(RegisterCount(), 1u);
    RunForMs(200);
    ASSERT_EQ(RegisterCount(), 2u);
    auto sent = SentRequests("REGISTER");
    // A refresh belongs to the same registration: Call-ID and From, with its tag, stay as they
    // were, and only CSeq goes up.
    EXPECT_EQ(HeaderValue(*sent[0], SipHeader::HDR_CALL_ID),
              HeaderValue(*sent[1], SipHeader::HDR_CALL_ID));
    EXPECT_EQ(HeaderValue(*sent[0], SipHeader::HDR_FROM),
              HeaderValue(*sent[1], SipHeader::HDR_FROM));
    EXPECT_EQ(HeaderValue(*sent[1], SipHeader::HDR_CSEQ), "2 REGISTER");
}

// The delay is the granted time less 10 s, but at least 10 s and at most the refresh interval. So
// 25 gives 15, 12 gives 10 and not 2, 1800 with an interval of 60 gives 60, and 3600 with 86370
// gives 3590. A grant of 9 s is a failure. The first row also shows that the Expires header is
// used when the Contact has no expires of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, RegisterSessionRefresh,
    ::testing::Values(
        RefreshCase{"HeaderExpiryAboveInterval", 60,
                    "Contact: <sip:alice@192.0.2.1:5070>\r\nExpires: 1800\r\n", 60000},
        RefreshCase{"ContactExpiry25", 60, "Contact: <sip:alice@192.0.2.1:5070>;expires=25\r\n",
                    15000},
        RefreshCase{"ContactExpiry12", 60, "Contact: <sip:alice@192.0.2.1:5070>;expires=12\r\n",
                    10000},
        RefreshCase{"ContactExpiry9", 60, "Contact: <sip:alice@192.0.2.1:5070>;expires=9\r\n", 0},
        RefreshCase{"LongInterval", 86370, "Contact: <sip:alice@192.0.2.1:5070>;expires=3600\r\n",
                    3590000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegisterSessionTest, BindingFoundByInstanceWhenTheRegistrarRewroteTheHost) {
    StartAndSend();
    Answer(200,
           "Contact: <sip:alice@198.51.100.7:40000>;expires=300;"
           "+sip.instance=\"<urn:uuid:00000001>\"\r\n");
    EXPECT_EQ(session->events.back(), "registered");
}

// The two values contradict each other, 600 in the Contact and 0 in the header. The zero wins, and
// the session counts as unregistered without having asked for it.
TEST_F(RegisterSessionTest, ExpiresZeroHeaderOverridesContactExpiry) {
    StartAndSend();
    Answer(200, "Contact: <sip:alice@192.0.2.1:5070>;expires=600\r\nExpires: 0\r\n");
    EXPECT_EQ(session->events.back(), "unregistered");
    EXPECT_FALSE(OnLoop([&] { return session->IsRegistered(); }));
}

TEST_F(RegisterSessionTest, OkWithoutAnyExpiryIsAFailureRetriedLater) {
    StartAndSend();
    Answer(200, "Contact: <sip:alice@192.0.2.1:5070>\r\n");
    EXPECT_EQ(session->events, (std::vector<std::string>{"sent", "failed:2:200", "event"}));
    RunForMs(60000, 1000);
    // Exactly 2 also shows that the retry came only at the end of the 60 s: one sent more than
    // half a second earlier would have been retransmitted and counted again.
    EXPECT_EQ(RegisterCount(), 2u);
}

// 202 is handled like 200, so the expiry is read from it as well.
TEST_F(RegisterSessionTest, AnyTwoHundredClassResponseIsSuccess) {
    StartAndSend();
    Answer(202, "Contact: <sip:alice@192.0.2.1:5070>;expires=3600\r\n");
    EXPECT_EQ(session->events.back(), "registered");
}

TEST_F(RegisterSessionTest, IntervalTooBriefResendsAtOnceWithMinExpires) {
    StartAndSend();
    Answer(423, "Min-Expires: 7200\r\n");
    // The clock has not moved since the 423, so the second REGISTER did not wait for a timer.
    ASSERT_EQ(RegisterCount(), 2u);
    EXPECT_EQ(ExpiresOf(LastRegister()), 7200u);
    EXPECT_EQ(HeaderValue(*LastRegister(), SipHeader::HDR_CSEQ), "2 REGISTER");
}

TEST_F(RegisterSessionTest, ChallengeIsAnsweredAndReportedAsAuthenticatingFirst) {
    StartAndSend();
    Answer(401,
           "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"abc\", qop=\"auth\", "
           "algorithm=MD5\r\n");
    // The first 401 is reported as a failure with error 23 before the answer goes out, which lets
    // the owner show that authentication is under way.
    EXPECT_EQ(session->events, (std::vector<std::string>{"sent", "failed:23:401", "sent"}));
    ASSERT_EQ(RegisterCount(), 2u);
    EXPECT_NE(HeaderValue(*LastRegister(), SipHeader::HDR_AUTHORIZATION).find("username=\"alice\""),
              std::string::npos);

    // The same credentials refused again: no further attempt at once.
    Answer(401,
           "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"abc\", qop=\"auth\", "
           "algorithm=MD5\r\n");
    EXPECT_EQ(session->events.back(), "event");
    // Now the error is 0: the answer to the same nonce was refused, so trying once more with the
    // same credentials would only loop. What follows is the event for a later retry.
    EXPECT_EQ(session->events[session->events.size() - 2], "failed:0:401");
    EXPECT_EQ(RegisterCount(), 2u);
}

// The restart request reaches the owner before the failure is reported. TestSession does nothing
// on restart, so the session goes on to its usual retry event and keeps its register client.
TEST_F(RegisterSessionTest, ServerErrorAsksTheOwnerToRestart) {
    StartAndSend();
    Answer(503, "");
    EXPECT_EQ(session->events,
              (std::vector<std::string>{"sent", "restart", "failed:0:503", "event"}));
    EXPECT_TRUE(OnLoop([&] { return session->HasRegisterClient(); }));
}

TEST_F(RegisterSessionTest, UnansweredRegisterTimesOutAndRetriesAfterTenSeconds) {
    StartAndSend();
    // 32 s is 64 times the 500 ms base timer of SIP, after which a non-INVITE transaction over UDP
    // gives up. The 408 is made locally; nothing was received.
    RunForMs(32000);
    EXPECT_EQ(session->events, (std::vector<std::string>{"sent", "failed:0:408", "event"}));
    // Unlike after a 503, the register client is dropped here.
    EXPECT_FALSE(OnLoop([&] { return session->HasRegisterClient(); }));
    // Includes the retransmissions of the first REGISTER, so the checks below compare with this
    // number and not with a fixed count.
    const std::size_t before = RegisterCount();
    RunForMs(9900);
    EXPECT_EQ(RegisterCount(), before);
    RunForMs(200);
    EXPECT_GT(RegisterCount(), before);
}

TEST_F(RegisterSessionTest, UnregisterIsAnsweredLikeAnyRegister) {
    StartAndSend();
    Answer(200, "Contact: <sip:alice@192.0.2.1:5070>;expires=3600\r\n");
    // True means that an un-REGISTER was sent and an answer is to be expected.
    EXPECT_TRUE(OnLoop([&] { return session->Unregister(false, false); }));
    ASSERT_EQ(RegisterCount(), 2u);
    EXPECT_EQ(ExpiresOf(LastRegister()), 0u);
    // Retransmitted over UDP like any non-INVITE request.
    RunForMs(600);
    EXPECT_EQ(RegisterCount(), 3u);
    // The answer has neither Contact nor Expires. That would be a failure after an ordinary
    // REGISTER, but it is success here because zero was asked for.
    Answer(200, "");
    EXPECT_EQ(session->events.back(), "unregistered");
}

// The termination mark arrives while the REGISTER is still unanswered, so the registrar may yet
// create a binding. When the 200 grants one, the session sends Expires 0 by itself and terminates
// only after that is answered. The owner never sees "registered".
TEST_F(RegisterSessionTest, BindingGrantedWhileTerminatingIsTakenBack) {
    StartAndSend();
    OnLoop([&] { session->MarkForTermination(); });
    Answer(200, "Contact: <sip:alice@192.0.2.1:5070>;expires=3600\r\n");
    ASSERT_EQ(RegisterCount(), 2u);
    EXPECT_EQ(ExpiresOf(LastRegister()), 0u);
    Answer(200, "");
    EXPECT_EQ(session->events, (std::vector<std::string>{"sent", "sent", "terminate"}));
}

// A session that is ending still has to answer a challenge to its un-REGISTER. If it gave up on
// the 401, the registrar would keep the binding until it expired. The third REGISTER therefore
// carries credentials and still has Expires 0.
TEST_F(RegisterSessionTest, TerminatingUnregisterAnswersItsChallenge) {
    StartAndSend();
    Answer(200, "Contact: <sip:alice@192.0.2.1:5070>;expires=3600\r\n");
    OnLoop([&] {
        session->Unregister(false, false);
        session->MarkForTermination();
    });
    Answer(401,
           "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"n2\", qop=\"auth\", "
           "algorithm=MD5\r\n");
    ASSERT_EQ(RegisterCount(), 3u);
    EXPECT_EQ(ExpiresOf(LastRegister()), 0u);
    EXPECT_NE(HeaderValue(*LastRegister(), SipHeader::HDR_AUTHORIZATION), "");
    Answer(200, "");
    EXPECT_EQ(session->events.back(), "terminate");
}

// With the second argument true the session forgets its registration without telling the
// registrar, and false is returned because no answer will come. The timer object remains but is
// stopped, so no refresh follows.
TEST_F(RegisterSessionTest, LocalOnlyUnregisterSendsNothingAndKeepsTheTimer) {
    StartAndSend();
    Answer(200, "Contact: <sip:alice@192.0.2.1:5070>;expires=3600\r\n");
    EXPECT_FALSE(OnLoop([&] { return session->Unregister(false, true); }));
    EXPECT_EQ(RegisterCount(), 1u);
    EXPECT_TRUE(OnLoop([&] { return session->HasRefreshTimer(); }));
    EXPECT_FALSE(OnLoop([&] { return session->IsRefreshTimerStarted(); }));
    EXPECT_FALSE(OnLoop([&] { return session->IsRegistered(); }));
}

// This code makes the refusal final: the session marks itself as terminating and no retry event
// follows the failure. Two minutes of simulated time confirm that nothing more is sent.
TEST_F(RegisterSessionTest, ForbiddenWithDiagnostics4003EndsWithoutRetry) {
    StartAndSend();
    Answer(403, "ms-diagnostics-public: 4003;reason=\"From URI not enabled\"\r\n");
    EXPECT_EQ(session->events, (std::vector<std::string>{"sent", "failed:0:403"}));
    EXPECT_TRUE(OnLoop([&] { return session->IsTerminating(); }));
    RunForMs(120000, 10000);
    EXPECT_EQ(RegisterCount(), 1u);
}

// The same status with another code is temporary and retried after 2 s: nothing new at 1900 ms,
// the second REGISTER by 2100 ms. The code is read from ms-diagnostics here and from
// ms-diagnostics-public in the test above.
TEST_F(RegisterSessionTest, ForbiddenWithDiagnostics4172RetriesAfterTwoSeconds) {
    StartAndSend();
    Answer(403, "ms-diagnostics: 4172;reason=\"No certificate\"\r\n");
    RunForMs(1900);
    EXPECT_EQ(RegisterCount(), 1u);
    RunForMs(200);
    EXPECT_EQ(RegisterCount(), 2u);
}

// The highest q goes first, so p3 leads. p1 and p4 both have 0.5 and keep the order in which they
// were listed. p2 has no q and comes last, and the tel URI is left out because it names no SIP
// host.
TEST_F(RegisterSessionTest, RedirectContactsAreOrderedByQ) {
    StartAndSend();
    auto response = ResponseTo(LastRegister(), 302, "reg-tag",
                               "Contact: <sip:p1.example.com>;q=0.5, <sip:p2.example.com>\r\n"
                               "Contact: <sip:p3.example.com>;q=1.0, <tel:+1555>, "
                               "<sip:p4.example.com>;q=0.5\r\n");
    ASSERT_TRUE(response);
    OnLoop([&] {
        std::vector<SipHeader*> headers;
        for (const auto& h : SipHeader::FindAll(SipHeader::HDR_CONTACT, response->m_Headers)) {
            headers.push_back(h.get());
        }
        session->SetOutboundProxiesFromContacts(headers);
        std::vector<std::string> hosts;
        for (const auto& url : session->GetOutboundProxies()) {
            hosts.push_back(url.GetHost().GetHost());
        }
        EXPECT_EQ(hosts, (std::vector<std::string>{"p3.example.com", "p1.example.com",
                                                   "p4.example.com", "p2.example.com"}));
    });
}

// The redirect target itself asks for TLS, but the 302 came over a plain transport, so its
// contacts are not taken over. The session falls back to a later retry.
TEST_F(RegisterSessionTest, LyncRedirectOverPlainTransportIsNotFollowed) {
    endpoint.mode = KDCM_LyncServer;
    StartAndSend();
    Answer(302, "Contact: <sip:pool.example.com;transport=tls>\r\n");
    EXPECT_EQ(RegisterCount(), 1u);
    EXPECT_TRUE(OnLoop([&] { return session->GetOutboundProxies().empty(); }));
    EXPECT_EQ(session->events.back(), "event");
}

TEST_F(RegisterSessionTest, LyncRedirectFromATrustedRegistrarIsFollowed) {
    endpoint.mode = KDCM_LyncServer;
    // Following the redirect in Lync mode takes a secure transport and a registrar certificate, so
    // both are put in place before the session starts.
    core->settings.m_nSecureTransport = 1;
    zor::net::test::RsaPki pki;
    core->remoteCertificate = std::make_shared<zor::net::Certificate>(
        pki.Issue("registrar", "registrar.example.com").certificatePem);
    // Replaces the session of the fixture, which was never started, with one that uses sips
    // addresses.
    OnLoop([&] {
        session = std::make_unique<TestSession>(&endpoint, MakeAddress("sips:alice@example.com"),
                                                MakeAddress("sips:192.0.2.2"), auth);
    });
    StartAndSend();
    Answer(302,
           "Contact: <sip:192.0.2.7;transport=tls>;q=0.5, <sip:192.0.2.8;transport=tls>;q=0.9\r\n");
    EXPECT_EQ(OnLoop([&] {
                  std::vector<std::string> hosts;
                  for (const auto& url : session->GetOutboundProxies()) {
                      hosts.push_back(url.GetHost().GetHost());
                  }
                  return hosts;
              }),
              (std::vector<std::string>{"192.0.2.8", "192.0.2.7"}));
    // Sent again at once, to the first redirect target.
    ASSERT_EQ(RegisterCount(), 2u);
    // The redirect changes only where the request is sent. The request URI still names the
    // original registrar.
    EXPECT_EQ(SentRequests("REGISTER").back()->GetRequestURI()->ToString(), "sips:192.0.2.2");
}

// Pins the numeric codes of the connection layer to session errors. Code 3 lies inside the range
// but has no session error of its own, and 7, past the last mapped code, is treated the same way.
TEST(RegisterSessionErrors, ConnectionErrorTable) {
    using S = RegisterSession;
    EXPECT_EQ(S::ConnectionErrorToSessionError(0), S::NO_SESSION_ERROR);
    EXPECT_EQ(S::ConnectionErrorToSessionError(1), S::DNS_LOOKUP_FAILURE);
    EXPECT_EQ(S::ConnectionErrorToSessionError(2), S::DNS_LOOKUP_REFUSED);
    EXPECT_EQ(S::ConnectionErrorToSessionError(3), S::NO_SESSION_ERROR);
    EXPECT_EQ(S::ConnectionErrorToSessionError(4), S::NO_SECURE_CONNECTION);
    EXPECT_EQ(S::ConnectionErrorToSessionError(5), S::PROXY_IS_NOT_SECURE);
    EXPECT_EQ(S::ConnectionErrorToSessionError(6), S::INVALID_TRANSPORT_TYPE);
    EXPECT_EQ(S::ConnectionErrorToSessionError(7), S::NO_SESSION_ERROR);
}

}  // namespace
}  // namespace zor::sip::test
