// The full client: first-hop search through the locator, the CANCEL rules,
// redirects (with the limits on following them), challenges, the 488 retry,
// next hops on failure, connection errors, and the lifetime rules (a client
// not held by shared pointer, a retry or transaction outliving its client).

#include <gtest/gtest.h>

#include "FakeLocatorCore.h"
#include "UaFixture.h"
#include "UaTestClient.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipFullClient.h"
#include "zor/sip/SipTransactionCallbacks.h"

namespace zor::sip::test {
namespace {

using Error = SipFullClient::ConnectionError;

// Drives the client against the fake core and an environment that records each sent message. Tests
// run client calls on the loop and use Settle to let queued work, such as the retry after a
// redirect, take its turn.
class UaFullClient : public UaFixture {
protected:
    void TearDown() override {
        // The client goes first, so that transactions finished in the next step have no client
        // left to report to. The base teardown comes last, because both steps still need the loop.
        OnLoop([&] { client.reset(); });
        FinishTransactions();
        UaFixture::TearDown();
    }

    // The default target is a numeric address with a port, so the search needs no DNS.
    std::shared_ptr<SipCallContext> Context(const std::string& remote = "sip:bob@127.0.0.2:5062") {
        return MakeOutgoingContext("sip:alice@127.0.0.1", remote, "sip:alice@127.0.0.1:5070");
    }
    void Start(std::shared_ptr<SipCallContext> context = nullptr) {
        OnLoop([&] {
            // Replaces the client held so far, and builds a default context when none is given.
            // The shared pointer must exist before the search starts.
            client = std::make_shared<TestClient>(context ? context : Context());
            client->ObtainFirstHop();
        });
    }
    std::vector<std::shared_ptr<SipRequest>> Messages() const { return SentRequests("MESSAGE"); }
    // The peer answers the request sent last.
    void Answer(int code, const std::string& lines = "") {
        // Answers go to the newest MESSAGE, so after a retry the next call answers the retry. A
        // failed assertion leaves this helper but not the test that called it.
        auto sent = Messages();
        ASSERT_FALSE(sent.empty());
        ASSERT_TRUE(DeliverResponse(ResponseTo(sent.back(), code, "peer", lines)));
        Settle();  // the retry timer of a redirect
    }
    Hop HopOfLastMessage() const {
        // Searches from the end, because a CANCEL may have been sent after the last MESSAGE. The
        // test on position 0 accepts texts that start with the method. If nothing matches, an
        // undefined hop is returned.
        for (auto it = env->sent.rbegin(); it != env->sent.rend(); ++it) {
            if (it->text.rfind("MESSAGE ", 0) == 0) {
                return it->hop;
            }
        }
        return Hop();
    }

    std::shared_ptr<TestClient> client;
};

TEST(UaFullClientStatic, DnsLookupErrorsMapToConnectionErrors) {
    using zor::net::dns::LookupError;
    struct Case {
        int lookupError;
        Error expected;
    };
    // Of the listed codes, 5 and 6 mean that the server could not be reached. The others, among
    // them 0 and 42, end in the general lookup failure.
    const Case cases[] = {
        {5, SipFullClient::ERR_DNS_UNREACHABLE},    {6, SipFullClient::ERR_DNS_UNREACHABLE},
        {0, SipFullClient::ERR_DNS_LOOKUP_FAILED},  {4, SipFullClient::ERR_DNS_LOOKUP_FAILED},
        {11, SipFullClient::ERR_DNS_LOOKUP_FAILED}, {42, SipFullClient::ERR_DNS_LOOKUP_FAILED}};
    for (const Case& c : cases) {
        EXPECT_EQ(SipFullClient::dns_lookup_err_to_connection_error(
                      static_cast<LookupError>(c.lookupError)),
                  c.expected)
            << c.lookupError;
    }
}

TEST_F(UaFullClient, SendsOnTheHopTheLocatorFound) {
    Start();
    // The fake locator finds the hop within the start call, so the request is already out when
    // Start returns.
    ASSERT_EQ(Messages().size(), 1U);
    EXPECT_EQ(client->GetClientState(), SipFullClient::REQUEST_SENT);
    EXPECT_EQ(HopOfLastMessage().getRemoteAddress().to_string(), "127.0.0.2:5062");
    EXPECT_EQ(Messages()[0]->GetRequestURI()->ToString(), "sip:bob@127.0.0.2:5062");
    Answer(200);
    EXPECT_EQ(client->GetClientState(), SipFullClient::ACCEPTED);
    EXPECT_TRUE(client->errors.empty());
}

TEST_F(UaFullClient, RequestsFromABareIpAreAnonymous) {
    OnLoop([&] {
        // The local identity is a bare address without a user part, which is what makes the
        // request's From anonymous.
        auto context = MakeOutgoingContext("sip:127.0.0.1:5070", "sip:bob@127.0.0.2");
        client = std::make_shared<TestClient>(context);
        auto request = client->CreateRequest(SipMethod::MESSAGE);
        EXPECT_EQ(HeaderValue(*request, SipHeader::HDR_FROM),
                  "<sip:anonymous@anonymous.invalid>;tag=tag-1");
        // The replacement is made in the request alone. Writing it back to the context would lose
        // the configured identity for later requests.
        EXPECT_EQ(context->local.identities[0].GetURL()->ToString(), "sip:127.0.0.1:5070")
            << "only the request is changed";
    });
}

TEST_F(UaFullClient, CancelWithoutARequestInFlightDoesNothing) {
    for (auto state :
         {SipFullClient::IDLE, SipFullClient::ACCEPTED, SipFullClient::NEGATIVE_FINISHED}) {
        OnLoop([&] {
            client = std::make_shared<TestClient>(Context());
            // The state is set directly, not through SwitchToClientState, so that no side effects
            // of a switch mix with those of Cancel.
            client->m_nState = state;
            client->Cancel();
            EXPECT_EQ(client->GetClientState(), state);
            EXPECT_TRUE(client->errors.empty());
            EXPECT_FALSE(client->GetHeldCancel());
        });
    }
    EXPECT_TRUE(env->sent.empty());
}

TEST_F(UaFullClient, CancelWhileConnectingEndsTheSearch) {
    // Connections now stay pending, which holds the client in its search for the first hop.
    core->connectPending = true;
    Start();
    EXPECT_EQ(client->GetClientState(), SipFullClient::OBTAINING_FIRST_HOP);
    EXPECT_TRUE(client->HasLocator());
    OnLoop([&] { client->Cancel(); });
    // No request exists yet, so there is nothing to cancel on the wire. The client reports the
    // cancellation itself, drops the locator and finishes.
    EXPECT_EQ(client->errors, std::vector<Error>{SipFullClient::ERR_CANCELLED});
    EXPECT_EQ(client->GetClientState(), SipFullClient::NEGATIVE_FINISHED);
    EXPECT_FALSE(client->HasLocator());
    EXPECT_TRUE(env->sent.empty());
}

TEST_F(UaFullClient, CancelBeforeAProvisionalIsHeldUntilProceeding) {
    Start();
    OnLoop([&] { client->Cancel(); });
    // SIP does not allow a CANCEL before a provisional response to the request, so it is kept and
    // nothing is sent.
    EXPECT_EQ(client->GetClientState(), SipFullClient::CANCEL_PENDING);
    EXPECT_TRUE(SentRequests("CANCEL").empty());
    // The switch to CANCELLING is what releases the held CANCEL. The test makes it by hand instead
    // of delivering a provisional response.
    OnLoop([&] { client->SwitchToClientState(SipFullClient::CANCELLING); });
    auto cancels = SentRequests("CANCEL");
    ASSERT_EQ(cancels.size(), 1U);
    // The CANCEL reuses the request's CSeq number 1 and its Via, because the peer finds the
    // request to cancel by these values.
    EXPECT_EQ(HeaderValue(*cancels[0], SipHeader::HDR_CSEQ), "1 CANCEL");
    EXPECT_EQ(HeaderValue(*cancels[0], SipHeader::HDR_VIA),
              HeaderValue(*Messages()[0], SipHeader::HDR_VIA))
        << "the CANCEL travels in the request's transaction branch";

    // In PROCEEDING it goes out at once.
    OnLoop([&] { client.reset(); });
    Start();
    OnLoop([&] {
        client->SwitchToClientState(SipFullClient::PROCEEDING);
        client->Cancel();
    });
    EXPECT_EQ(client->GetClientState(), SipFullClient::CANCELLING);
    // The sent list was not cleared between the two halves, so 2 is one CANCEL from each.
    EXPECT_EQ(SentRequests("CANCEL").size(), 2U);
}

TEST_F(UaFullClient, Redirect302FollowsTheFirstContactOnTheNextTurn) {
    Start();
    OnLoop([&] {
        // The response is delivered inside this loop callback, so the queued retry cannot run
        // until the callback ends. That makes the state in between visible: no second request yet,
        // and the client back in IDLE.
        ASSERT_TRUE(DeliverResponseHere(
            ResponseTo(Messages().back(), 302, "peer",
                       "Contact: <sip:carol@127.0.0.3:5064>, <sip:dave@127.0.0.4>\r\n"
                       "Contact: <sip:erin@127.0.0.5>\r\n")));
        EXPECT_EQ(Messages().size(), 1U) << "the retry waits for the next turn";
        EXPECT_EQ(client->GetClientState(), SipFullClient::IDLE);
    });
    Settle();
    auto sent = Messages();
    // The response offered carol, dave and erin over two Contact headers. One retry goes out, to
    // carol, the first of them.
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[1]->GetRequestURI()->ToString(), "sip:carol@127.0.0.3:5064");
    EXPECT_EQ(HeaderValue(*sent[1], SipHeader::HDR_TO), "<sip:carol@127.0.0.3:5064>");
    EXPECT_EQ(HopOfLastMessage().getRemoteAddress().to_string(), "127.0.0.3:5064");
    // The retry is a new request and takes the next number: 1 becomes 2.
    EXPECT_EQ(HeaderValue(*sent[1], SipHeader::HDR_CSEQ), "2 MESSAGE");
    // Going through a set counts each locator once, even if the core was asked to remove it more
    // than once.
    EXPECT_EQ(std::set<Locator*>(core->removedLocators.begin(), core->removedLocators.end()).size(),
              1U)
        << "the first search was dropped";
}

TEST_F(UaFullClient, RedirectsAreLimitedAndNeverLoop) {
    Start();
    // Each redirect names a new port, 5100 to 5105, so the repeated-target rule cannot be what
    // stops the client. The original request and five followed redirects make 6 messages; the
    // sixth 302 goes to the owner as a failure.
    for (int i = 0; i < 6; ++i) {
        Answer(302, "Contact: <sip:hop" + std::to_string(i) +
                        "@127.0.0.3:" + std::to_string(5100 + i) + ">\r\n");
    }
    EXPECT_EQ(Messages().size(), 6U) << "five redirects followed";
    EXPECT_EQ(client->failures, std::vector<int>{302});
    EXPECT_EQ(client->events.back(), "unhandledRedirect");

    // A target already tried is not tried again.
    OnLoop([&] { client.reset(); });
    // Clearing the list makes the count below cover the second client alone.
    env->sent.clear();
    Start();
    Answer(302, "Contact: <sip:carol@127.0.0.3:5064>\r\n");
    // This points back to the address of the very first request. The first request and the one to
    // carol make 2 messages, and a third is not sent.
    Answer(302, "Contact: <sip:bob@127.0.0.2:5062>\r\n");
    EXPECT_EQ(Messages().size(), 2U);
    EXPECT_EQ(client->failures, std::vector<int>{302});
}

TEST_F(UaFullClient, SecureRequestNeverFollowsAPlainTarget) {
    // A sips target must be reached over TLS, and the redirect below offers a sip address.
    // Following it would drop the protection the caller asked for, so the 302 is passed on as a
    // failure.
    Start(Context("sips:bob@127.0.0.2:5061"));
    ASSERT_EQ(Messages().size(), 1U);
    EXPECT_EQ(HopOfLastMessage().getTransport().GetType(), SipTransportType::TLS);
    Answer(302, "Contact: <sip:bob@127.0.0.3>\r\n");
    EXPECT_EQ(Messages().size(), 1U);
    EXPECT_EQ(client->failures, std::vector<int>{302});
}

TEST_F(UaFullClient, Redirect305KeepsTheHopOnlyForAConfiguredProxy) {
    auto context = Context();
    context->remote.outboundProxies.push_back(MakeUrl("sip:127.0.0.7:5070"));
    Start(context);
    const Hop proxyHop = HopOfLastMessage();
    EXPECT_EQ(proxyHop.getRemoteAddress().to_string(), "127.0.0.7:5070");
    // The Contact names the same host and port as the configured proxy, so the request is repeated
    // on the unchanged hop, now with that address as a Route.
    Answer(305, "Contact: <sip:127.0.0.7:5070;lr>\r\n");
    auto sent = Messages();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(HopOfLastMessage(), proxyHop);
    EXPECT_EQ(HeaderValues(*sent[1], SipHeader::HDR_ROUTE),
              std::vector<std::string>{"<sip:127.0.0.7:5070;lr>"});

    // This proxy comes from the response alone and is not in the configuration. The count stays at
    // 2 and the owner gets the 305.
    Answer(305, "Contact: <sip:127.0.0.66;lr>\r\n");
    EXPECT_EQ(Messages().size(), 2U) << "not a configured proxy";
    EXPECT_EQ(client->failures, std::vector<int>{305});
}

TEST_F(UaFullClient, RedirectsThatAreNotFollowed) {
    struct Case {
        int code;
        const char* lines;
    };
    // The 303 has a usable Contact but is not a code the client follows. The 302 would be followed
    // but has no Contact to go to.
    const Case cases[] = {{303, "Contact: <sip:carol@127.0.0.3>\r\n"}, {302, ""}};
    for (const Case& c : cases) {
        OnLoop([&] { client.reset(); });
        Start();
        Answer(c.code, c.lines);
        EXPECT_EQ(client->failures, std::vector<int>{c.code});
        EXPECT_EQ(client->events.back(), "unhandledRedirect");
    }
}

TEST_F(UaFullClient, Retry488OnlyForIncompatibleTransport) {
    // One row: the Warning header sent with the 488, the owner's answer to whether a retry is
    // wanted, and whether a second request is expected.
    struct Case {
        const char* warning;
        bool hook;
        bool retried;
    };
    // A retry needs both the right warning and the owner's consent. The 302 inside the header is a
    // Warning code, not a response status; another code such as 399, or no header, leaves the 488
    // with the owner.
    const Case cases[] = {
        {"Warning: 302 127.0.0.2 \"Incompatible transport protocol\"\r\n", true, true},
        {"Warning: 302 127.0.0.2 \"Incompatible transport protocol\"\r\n", false, false},
        {"Warning: 399 127.0.0.2 \"Miscellaneous warning\"\r\n", true, false},
        {"", true, false},
    };
    for (const Case& c : cases) {
        OnLoop([&] { client.reset(); });
        env->sent.clear();
        Start();
        // The switch sits on the client, so it is set after Start has created one and before the
        // answer arrives.
        client->retry488 = c.hook;
        Answer(488, c.warning);
        EXPECT_EQ(Messages().size(), c.retried ? 2U : 1U) << c.warning << c.hook;
        EXPECT_EQ(client->failures.empty(), c.retried);
    }
}

TEST_F(UaFullClient, ChallengesAreAnsweredOnTheSameHop) {
    const std::string challenge =
        "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"n1\", algorithm=MD5\r\n";
    // Without an authentication object the challenge is the owner's.
    Start();
    // The context has no credentials, so the client cannot answer the challenge and hands the 401
    // to its owner.
    Answer(401, challenge);
    EXPECT_EQ(client->failures, std::vector<int>{401});

    OnLoop([&] { client.reset(); });
    env->sent.clear();
    auto context = Context();
    auto authentication = std::make_shared<SipAuthentication>();
    // The credentials are filed under the address that Context uses as the local identity, which
    // lets the client find them.
    authentication->AddUserIdentity("sip:alice@127.0.0.1", "alice", "secret");
    context->SetAuthentication(authentication);
    Start(context);
    const Hop first = HopOfLastMessage();
    Answer(401, challenge);
    auto sent = Messages();
    ASSERT_EQ(sent.size(), 2U);
    // The answer to a challenge has to reach the server that issued it, so the hop is kept and no
    // new search is made.
    EXPECT_EQ(HopOfLastMessage(), first);
    EXPECT_EQ(SipHeader::CountAll(SipHeader::HDR_AUTHORIZATION, sent[1]->m_Headers), 1U);
    EXPECT_TRUE(client->failures.empty());

    // The same challenge again: the credentials failed, the owner hears it.
    Answer(401, challenge);
    EXPECT_EQ(Messages().size(), 2U);
    EXPECT_EQ(client->failures, std::vector<int>{401});
}

TEST_F(UaFullClient, RedirectsToAnotherServerForgetTheChallenges) {
    // One row: the redirect code, an optional outbound proxy, the new target, and whether the
    // Authorization from the earlier challenge may go along.
    struct Case {
        const char* what;
        int code;
        const char* proxy;  // "" for none
        const char* target;
        bool keepsCredentials;
    };
    // A 302 to a different host drops the credentials. In the second row the target's host is that
    // of the configured proxy, so they are kept although the port differs (5070 and 5090). A 301
    // drops them even then.
    const Case cases[] = {
        {"302 elsewhere", 302, "", "sip:carol@127.0.0.3", false},
        {"302 to the proxy's host", 302, "sip:127.0.0.7:5070", "sip:carol@127.0.0.7:5090", true},
        {"301 even to the proxy's host", 301, "sip:127.0.0.7:5070", "sip:carol@127.0.0.7:5090",
         false},
    };
    for (const Case& c : cases) {
        OnLoop([&] { client.reset(); });
        env->sent.clear();
        auto context = Context();
        if (*c.proxy != '\0') {
            context->remote.outboundProxies.push_back(MakeUrl(c.proxy));
        }
        auto authentication = std::make_shared<SipAuthentication>();
        authentication->AddUserIdentity("sip:alice@127.0.0.1", "alice", "secret");
        context->SetAuthentication(authentication);
        Start(context);
        // The 401 comes first, so the second request carries credentials. The redirect then
        // produces the third, which is the one examined.
        Answer(401, "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"n1\"\r\n");
        Answer(c.code, std::string("Contact: <") + c.target + ">\r\n");
        auto sent = Messages();
        ASSERT_EQ(sent.size(), 3U) << c.what;
        EXPECT_EQ(SipHeader::CountAll(SipHeader::HDR_AUTHORIZATION, sent[2]->m_Headers),
                  c.keepsCredentials ? 1U : 0U)
            << c.what;
        EXPECT_EQ(context->remote.identity.GetURL()->ToString(), c.target) << c.what;
        // 301 moves the identity only; 300 and 302 the remote target too.
        EXPECT_EQ(context->remote.contact.GetURL() != nullptr, c.code != 301) << c.what;
    }
}

TEST_F(UaFullClient, FailureResponsesReachTheOwner) {
    Start();
    // A 503 is not retried on its own here: one message was sent and the owner gets the code.
    Answer(503);
    EXPECT_EQ(client->failures, std::vector<int>{503});
    EXPECT_EQ(Messages().size(), 1U);

    OnLoop([&] { client.reset(); });
    // The sent list still holds the first request, so this half checks the new client's failures
    // and events but not the message count.
    Start();
    Answer(404);
    EXPECT_EQ(client->failures, std::vector<int>{404});
    EXPECT_EQ(client->events.back(), "requestFailure");
}

TEST_F(UaFullClient, TimeoutMovesToTheNextHopThenGivesUp) {
    auto context = Context();
    context->remote.outboundProxies.push_back(MakeUrl("sip:127.0.0.7:5070"));
    // With two proxies configured, the search has a second hop to go to when the first stays
    // silent.
    context->remote.outboundProxies.push_back(MakeUrl("sip:127.0.0.8:5070"));
    Start(context);
    EXPECT_EQ(HopOfLastMessage().getRemoteAddress().to_string(), "127.0.0.7:5070");
    RunForMs(33000, 500);
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(HopOfLastMessage().getRemoteAddress().to_string(), "127.0.0.8:5070");
    EXPECT_TRUE(client->errors.empty());
    // The second proxy times out as well. No hop is left, so the owner now hears the error, once.
    RunForMs(33000, 500);
    EXPECT_EQ(client->errors, std::vector<Error>{SipFullClient::ERR_NO_CONNECTION});
}

TEST_F(UaFullClient, LostConnectionDependsOnTheState) {
    auto context = Context();
    context->remote.outboundProxies.push_back(MakeUrl("sip:127.0.0.7:5070;transport=tcp"));
    context->remote.outboundProxies.push_back(MakeUrl("sip:127.0.0.8:5070;transport=tcp"));
    Start(context);
    const Hop first = HopOfLastMessage();
    OnLoop([&] {
        // The client is put into PROCEEDING by hand. A connection lost before a final response
        // still allows the request to be tried on the next hop.
        client->SwitchToClientState(SipFullClient::PROCEEDING);
        // The channel is removed from the core before the client hears of the loss, so the core
        // cannot offer the dead connection again.
        core->DropChannel(first);
        client->onDisconnected(first);
    });
    EXPECT_EQ(HopOfLastMessage().getRemoteAddress().to_string(), "127.0.0.8:5070");
    EXPECT_EQ(client->GetClientState(), SipFullClient::REQUEST_SENT);
    EXPECT_TRUE(client->errors.empty());

    OnLoop([&] {
        // After acceptance the request must not be sent a second time, so the same event leads to
        // an error and not to another hop.
        client->SwitchToClientState(SipFullClient::ACCEPTED);
        client->onDisconnected(HopOfLastMessage());
    });
    EXPECT_EQ(client->errors, std::vector<Error>{SipFullClient::ERR_NO_CONNECTION});
}

TEST_F(UaFullClient, ExhaustedSearchReportsTheSecureCause) {
    // One row: the target and proxies to search, the core settings, an optional remote target, and
    // the one error expected when no hop works.
    struct Case {
        const char* what;
        const char* remote;
        std::vector<const char*> proxies;
        UaCore::Settings settings;
        const char* target;  // remote target, "" for none
        Error expected;
    };
    UaCore::Settings secure;
    secure.m_nSecureTransport = 1;
    // Plain proxies tried over TLS only (best effort, no plain transport).
    UaCore::Settings bestEffortOnly = secure;
    bestEffortOnly.m_bBestEffortOutgoingTLS = true;
    bestEffortOnly.m_nTransports = 0;
    // The error names the reason the user can act on. A sips target that fails directly or through
    // a sips proxy gives the general secure error; with plain proxies, the proxies are named as
    // the cause. A plain target on a core that demands security lacks the sips scheme, and with no
    // security involved it is a simple lack of connection.
    const Case cases[] = {
        {"tls, no proxy",
         "sips:bob@127.0.0.2",
         {},
         {},
         "",
         SipFullClient::ERR_NO_SECURE_CONNECTION},
        {"tls, plain proxy",
         "sips:bob@127.0.0.2",
         {"sip:127.0.0.7", "sip:127.0.0.8"},
         bestEffortOnly,
         "",
         SipFullClient::ERR_PROXY_NOT_SECURE},
        {"tls, secure proxy",
         "sips:bob@127.0.0.2",
         {"sips:127.0.0.7"},
         {},
         "",
         SipFullClient::ERR_NO_SECURE_CONNECTION},
        {"plain target, secure core",
         "sip:bob@127.0.0.2",
         {},
         secure,
         "sip:bob@127.0.0.2",
         SipFullClient::ERR_NO_SIPS_SCHEME},
        {"plain target, plain core",
         "sip:bob@127.0.0.2",
         {},
         {},
         "sip:bob@127.0.0.2",
         SipFullClient::ERR_NO_CONNECTION},
    };
    for (const Case& c : cases) {
        OnLoop([&] { client.reset(); });
        // Creating a channel now always fails, so each search runs through its hops and ends
        // inside Start.
        core->createFails = true;
        core->settings = c.settings;
        auto context = Context(c.remote);
        for (const char* proxy : c.proxies) {
            context->remote.outboundProxies.push_back(MakeUrl(proxy));
        }
        if (*c.target != '\0') {
            context->remote.SetContact(MakeAddress(c.target));
        }
        Start(context);
        EXPECT_EQ(client->errors, std::vector<Error>{c.expected}) << c.what;
        EXPECT_FALSE(client->HasLocator()) << c.what;
    }
    // Checked once for all rows, since the sent list is not cleared between them.
    EXPECT_TRUE(env->sent.empty());
}

// Best-effort TLS towards two proxies: a TLS peer that could not be reached
// gives way to the plain transports of the same proxy; one that spoke TLS
// and was refused leaves only the TLS hops of the others, and the search
// ends in the secure connection's error.
TEST_F(UaFullClient, ARefusedTlsServerLeavesOnlyTlsHops) {
    UaCore::Settings bestEffort;
    bestEffort.m_nSecureTransport = 2;
    bestEffort.m_bBestEffortOutgoingTLS = true;
    bestEffort.m_nTransports = 3;
    // Lists the hops for which a new connection was asked, in order. Requests that only look for
    // an existing channel are left out, because they do not show an attempt.
    const auto hopsAsked = [&] {
        std::vector<std::string> hops;
        for (const auto& request : core->channelRequests) {
            if (request.create) {
                hops.push_back(request.hop.getTransport().get_token(true) + " " +
                               request.hop.getRemoteAddress().to_string());
            }
        }
        return hops;
    };
    // The hop the client waits on fails, as the core reports it.
    const auto fail = [&](bool refused) {
        OnLoop([&] {
            // Exactly one connection is pending at a time, so the first entry is the hop the
            // client waits on. The locator and hop are copied out before DropChannel changes the
            // core's records.
            ASSERT_EQ(core->connecting.size(), 1u);
            const auto [locator, hop] = *core->connecting.begin();
            core->DropChannel(hop);
            // This is the single difference between the two rounds: whether the peer refused the
            // secure connection or was not reached at all.
            if (refused) {
                locator->onSecureConnectRefused(hop);
            } else {
                locator->onConnectFailed(hop);
            }
        });
    };
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "unreachable");
        // Dropping the client must also end its pending connection from the round before, or the
        // count of one in the fail helper would not hold.
        OnLoop([&] { client.reset(); });
        core->channelRequests.clear();
        core->settings = bestEffort;
        core->connectPending = true;
        auto context = Context();
        context->remote.outboundProxies.push_back(MakeUrl("sip:127.0.0.7:5070"));
        context->remote.outboundProxies.push_back(MakeUrl("sip:127.0.0.8:5070"));
        Start(context);
        // The first attempt in either round is TLS to 127.0.0.7. What follows depends on how it
        // fails.
        fail(refused);
        if (!refused) {
            // An unreachable TLS port says nothing about the plain one, so TCP to the same proxy
            // is next. The search is still open, hence no error yet.
            EXPECT_EQ(hopsAsked(),
                      (std::vector<std::string>{"TLS 127.0.0.7:5070", "TCP 127.0.0.7:5070"}));
            EXPECT_TRUE(client->errors.empty());
            continue;
        }
        EXPECT_EQ(hopsAsked(),
                  (std::vector<std::string>{"TLS 127.0.0.7:5070", "TLS 127.0.0.8:5070"}));
        // The second proxy is merely unreachable, which in the other round led to TCP. After the
        // earlier refusal plain hops stay ruled out, so no new hop is asked for and the search
        // ends in the secure error.
        fail(false);
        EXPECT_EQ(hopsAsked(),
                  (std::vector<std::string>{"TLS 127.0.0.7:5070", "TLS 127.0.0.8:5070"}));
        EXPECT_EQ(client->errors, std::vector<Error>{SipFullClient::ERR_NO_SECURE_CONNECTION});
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UaFullClient, HostNameTargetsGoThroughDnsOrAutodiscovery) {
    auto lookup = std::make_shared<FakeLookup>();
    // The callback holds the variable by reference, so each later assignment of a new FakeLookup
    // is what the next search gets, with empty query lists.
    core->locator.lookups = [&](bool fromStart) {
        return fromStart ? lookup : std::shared_ptr<FakeLookup>();
    };
    // The request URI's host is looked up; its address becomes the hop.
    Start(Context("sip:bob@example.com"));
    ASSERT_EQ(lookup->hostQueries.size(), 1U);
    EXPECT_EQ(lookup->hostQueries[0].name, "example.com");
    OnLoop([&] {
        // The test plays the DNS server and answers through the listener stored with the query.
        // The address comes from the answer, and the port is the SIP default 5060 because the URI
        // names none.
        lookup->hostQueries[0].listener->OnHostNameLookupSuccessful(
            "example.com", {zor::net::inet_address::from_string("127.0.0.2")});
    });
    EXPECT_EQ(HopOfLastMessage().getRemoteAddress().to_string(), "127.0.0.2:5060");

    // A server that does not answer: unreachable.
    OnLoop([&] { client.reset(); });
    lookup = std::make_shared<FakeLookup>();
    Start(Context("sip:bob@example.com"));
    ASSERT_EQ(lookup->hostQueries.size(), 1U);
    // A timeout means that the DNS server could not be reached, which is a different error from a
    // name that does not exist.
    OnLoop([&] {
        lookup->hostQueries[0].listener->OnHostNameLookupFailure(
            "example.com", zor::net::dns::LookupError::timeout);
    });
    EXPECT_EQ(client->errors, std::vector<Error>{SipFullClient::ERR_DNS_UNREACHABLE});

    // With autodiscovery the domain's servers are asked for instead.
    OnLoop([&] { client.reset(); });
    lookup = std::make_shared<FakeLookup>();
    OnLoop([&] {
        client = std::make_shared<TestClient>(Context("sip:bob@example.com"));
        // The flag has to be set between creating the client and starting the search, so Start
        // cannot be used here.
        client->m_bAutodiscoverProxy = true;
        client->ObtainFirstHop();
    });
    // The SRV query takes the place of the host lookup; it does not come in addition to it.
    EXPECT_TRUE(lookup->hostQueries.empty());
    ASSERT_FALSE(lookup->srvQueries.empty());
    EXPECT_NE(lookup->srvQueries[0].name.find("example.com"), std::string::npos);
}

TEST_F(UaFullClient, FailedHopWithoutLocatorIsNotSearchedAgain) {
    auto context = Context();
    const Hop preset = MakeHop(SipTransportType::TCP, "127.0.0.2:5062", "127.0.0.1:5070");
    context->remote.setHop(preset);
    // The core already has a channel for this hop, so no search is needed and the client never
    // gets a locator.
    core->channels.push_back(preset);
    Start(context);
    EXPECT_EQ(HopOfLastMessage(), preset) << "a preset hop with a channel is used at once";
    EXPECT_FALSE(client->HasLocator());
    OnLoop([&] {
        core->DropChannel(preset);
        // Without a locator there is no list of further hops, so the loss ends in an error at
        // once.
        client->onDisconnected(preset);
    });
    EXPECT_EQ(client->errors, std::vector<Error>{SipFullClient::ERR_NO_CONNECTION});
}

TEST_F(UaFullClient, TransactionListKeepsOneEntryEach) {
    OnLoop([&] {
        client = std::make_shared<TestClient>(Context());
        // These are made-up addresses. The list stores and compares the pointers without using
        // what they point to, so the test needs no real transactions.
        auto* a = reinterpret_cast<SipTransaction*>(0x10);
        auto* b = reinterpret_cast<SipTransaction*>(0x20);
        client->AddTransaction(a);
        client->AddTransaction(a);
        client->AddTransaction(nullptr);
        client->AddTransaction(b);
        // Adding a twice keeps one entry and null is ignored. Removing an address that was never
        // added must leave the list as it is.
        client->RemoveTransaction(reinterpret_cast<SipTransaction*>(0x30));
        EXPECT_EQ(client->GetTransactions(), (std::vector<SipTransaction*>{a, b}));
        client->RemoveTransaction(a);
        EXPECT_EQ(client->GetTransactions(), std::vector<SipTransaction*>{b});
        // The list is emptied so that the client is not destroyed later with an invalid pointer
        // still in it.
        client->RemoveTransaction(b);
    });
}

TEST_F(UaFullClient, RetryAfterLeavingIdleOnlyLogs) {
    Start();
    OnLoop([&] {
        ASSERT_TRUE(DeliverResponseHere(
            ResponseTo(Messages().back(), 302, "peer", "Contact: <sip:carol@127.0.0.3>\r\n")));
        // The retry is already queued when the state changes within the same loop callback. When
        // its turn comes it finds the client no longer in IDLE and must neither send nor change
        // the state.
        client->m_nState = SipFullClient::ACCEPTED;
    });
    Settle();
    EXPECT_EQ(Messages().size(), 1U);
    EXPECT_EQ(client->GetClientState(), SipFullClient::ACCEPTED);
}

TEST_F(UaFullClient, StateSwitchTable) {
    OnLoop([&] {
        client = std::make_shared<TestClient>(Context());
        // A finished client can only stay as it is or go back to IDLE for a new request. The loop
        // tries the state values from 0 to 8.
        client->m_nState = SipFullClient::POSITIVE_FINISHED;
        for (int next = 0; next <= 8; ++next) {
            const auto state = static_cast<SipFullClient::ClientState>(next);
            EXPECT_EQ(client->IsStateSwitchAllowed(state),
                      state == SipFullClient::IDLE || state == SipFullClient::POSITIVE_FINISHED)
                << next;
        }
        // While no provisional response has come, a cancel has to pass through CANCEL_PENDING. A
        // direct step to CANCELLING would send the CANCEL too early.
        client->m_nState = SipFullClient::REQUEST_SENT;
        EXPECT_TRUE(client->IsStateSwitchAllowed(SipFullClient::CANCEL_PENDING));
        EXPECT_FALSE(client->IsStateSwitchAllowed(SipFullClient::CANCELLING));
        EXPECT_TRUE(client->isActive());
    });
}

// ---- lifetimes (these matter under AddressSanitizer)

TEST_F(UaFullClient, ClientNotHeldBySharedPointerReportsNoConnection) {
    OnLoop([&] {
        // The client lives on the stack, so it cannot hand out shared ownership of itself to a
        // search that may outlast it. It reports an error and creates no locator.
        TestClient plain(Context());
        plain.ObtainFirstHop();
        EXPECT_EQ(plain.errors, std::vector<Error>{SipFullClient::ERR_NO_CONNECTION});
        EXPECT_FALSE(plain.HasLocator());
    });
    EXPECT_TRUE(env->sent.empty());
}

TEST_F(UaFullClient, DestroyingTheClientCancelsItsPendingRetry) {
    Start();
    OnLoop([&] {
        ASSERT_TRUE(DeliverResponseHere(
            ResponseTo(Messages().back(), 302, "peer", "Contact: <sip:carol@127.0.0.3>\r\n")));
        // The client goes away after the retry was queued but before it ran. The retry must not
        // keep the client alive or call into it, so the count stays at 1.
        client.reset();
    });
    Settle();
    EXPECT_EQ(Messages().size(), 1U);
}

TEST_F(UaFullClient, TransactionOutlivingItsClientReportsToNobody) {
    Start();
    // The requests are copied out first, because the response has to be built from one after the
    // client is gone.
    auto sent = Messages();
    OnLoop([&] { client.reset(); });
    // The transaction is still there and takes the response. Nobody is left to follow the
    // redirect, so no second message goes out.
    EXPECT_TRUE(DeliverResponse(
        ResponseTo(sent.back(), 302, "peer", "Contact: <sip:carol@127.0.0.3>\r\n")));
    Settle();
    EXPECT_EQ(Messages().size(), 1U);
}

TEST_F(UaFullClient, OwnerMayDropTheClientInsideItsConnectionError) {
    core->createFails = true;
    OnLoop([&] {
        client = std::make_shared<TestClient>(Context());
        // The owner gives up its pointer inside the callback, while the client's own
        // ObtainFirstHop is still on the stack. The client must therefore stay valid until that
        // call has returned.
        client->onError = [this] { client.reset(); };
        auto keep = client.get();
        (void)keep;
        client->ObtainFirstHop();
        // This also proves that the callback ran before ObtainFirstHop returned, since nothing
        // else here clears the pointer.
        EXPECT_FALSE(client);
    });
}

}  // namespace
}  // namespace zor::sip::test
