/*
 * Exercises both ends of a SIP subscription on a simulated clock: the server side that sends
 * NOTIFY requests and expires, and the client side whose watchdog waits for them. The fixture
 * builds a dialog context and a server subscription lasting 50 seconds on it. Tests send NOTIFYs
 * on the loop, read them back from the fake environment, feed in responses or advance time, and
 * compare the callbacks recorded by the test subclasses. Subscriptions are destroyed on the loop
 * too, before the context element they were built from.
 */
#include "zor/sip/SipSubscription.h"

#include <gtest/gtest.h>

#include "ServersTestSupport.h"

namespace zor::sip::test {
namespace {

TEST(SubscriptionTexts, StatesAndReasons) {
    EXPECT_EQ(ToString(SUBSCRIPTION_STATE_ACTIVE), "active");
    EXPECT_EQ(ToString(SUBSCRIPTION_STATE_PENDING), "pending");
    EXPECT_EQ(ToString(SUBSCRIPTION_STATE_TERMINATED), "terminated");
    // 3 lies past the last state. Unknown values give an empty text.
    EXPECT_EQ(ToString(static_cast<SubscriptionState>(3)), "");
    const char* const reasons[] = {"",        "deactivated", "probation",  "rejected",
                                   "timeout", "giveup",      "noresource", ""};
    // Index 0 is the "no reason" value and 7 lies past the last one; both give an empty text, as
    // does -1 below.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(ToString(static_cast<SubscriptionReasonCode>(i)), reasons[i]) << i;
    }
    EXPECT_EQ(ToString(static_cast<SubscriptionReasonCode>(-1)), "");
    const std::pair<const char*, SubscriptionState> parsed[] = {
        {"active", SUBSCRIPTION_STATE_ACTIVE},         {"pending", SUBSCRIPTION_STATE_PENDING},
        {"terminated", SUBSCRIPTION_STATE_TERMINATED}, {"", SUBSCRIPTION_STATE_TERMINATED},
        {"Active", SUBSCRIPTION_STATE_TERMINATED},     {"gone", SUBSCRIPTION_STATE_TERMINATED}};
    // Parsing is case-sensitive and treats whatever it does not know as terminated, so "Active",
    // "gone" and an empty text all end a subscription.
    for (const auto& [text, state] : parsed) {
        EXPECT_EQ(ToSubscriptionState(text), state) << text;
    }
}

class TestServerSubscription : public ServerSubscription {
public:
    using ServerSubscription::ServerSubscription;
    void OnNotifyResponse(const std::shared_ptr<SipResponse>& response) override {
        events.push_back("response " + std::to_string(response->GetStatus().GetCode()));
    }
    void OnNotifyFailed() override { events.push_back("failed"); }
    void OnExpired() override { events.push_back("expired"); }
    std::vector<std::string> events;
};

class TestClientSubscription : public ClientSubscription {
public:
    using ClientSubscription::ClientSubscription;
    void OnNotify(const std::shared_ptr<SipRequest>& /*request*/) override {}
    void OnWatchdogExpired() override { expiries.push_back(NowMs()); }
    // Must be set before the watchdog can fire: calling an empty std::function throws
    // std::bad_function_call.
    std::function<long long()> NowMs;
    std::vector<long long> expiries;
};

class SubscriptionTest : public ServersFixture {
protected:
    void SetUp() override {
        ServersFixture::SetUp();
        OnLoop([&] {
            // bob's dialog with alice, which a transfer's progress is told in.
            context = MakeOutgoingContext("sip:bob@192.0.2.2", "sip:alice@192.0.2.1",
                                          "sip:bob@192.0.2.2");
            // Gives the dialog its remote tag and a hop to send to, as if alice had answered. The
            // responses fed in later use the same tag.
            context->remote.tag = "a1";
            context->remote.setHop(PeerHop());
            element = std::make_unique<CallElement>(context);
            // The expiry of 50 seconds runs from construction, without a call to Start.
            subscription = std::make_unique<TestServerSubscription>(EventPackage("refer"), *element,
                                                                    SipCallID(), 50);
        });
    }
    void TearDown() override {
        OnLoop([&] {
            subscription.reset();
            element.reset();
        });
        FinishTransactions();
        ServersFixture::TearDown();
    }
    std::shared_ptr<SipRequest> LastNotify() const {
        // Null when nothing was sent, so a test should check the result before reading headers
        // from it.
        auto notifies = SentRequests("NOTIFY");
        return notifies.empty() ? nullptr : notifies.back();
    }

    std::shared_ptr<SipCallContext> context;
    std::unique_ptr<CallElement> element;
    std::unique_ptr<TestServerSubscription> subscription;
};

TEST_F(SubscriptionTest, NotifiesCarryStateExpiryAndTheStatusLine) {
    OnLoop([&] {
        subscription->SendNotify(SipStatusCode(100), SUBSCRIPTION_STATE_ACTIVE,
                                 SUBSCRIPTION_REASON_NONE, 0, false);
    });
    auto first = LastNotify();
    ASSERT_TRUE(first);
    // The 50 comes from the constructor; the 0 passed to SendNotify does not replace it.
    EXPECT_EQ(HeaderValue(*first, SipHeader::HDR_SUBSCRIPTION_STATE), "active;expires=50");
    EXPECT_EQ(HeaderValue(*first, SipHeader::HDR_EVENT), "refer");
    EXPECT_EQ(HeaderValue(*first, SipHeader::HDR_ACCEPT), "");
    // The body is a bare status line, and the space after the reason phrase is part of the
    // expected text.
    EXPECT_EQ(first->m_pPayload->GetData(), "SIP/2.0 100 Trying ");
    EXPECT_EQ(first->m_pPayload->GetMediaType().GetSubType(), SipMediaType::SUBTYPE_SIPFRAG);

    OnLoop([&] {
        subscription->SendNotify(SipStatusCode(200), SUBSCRIPTION_STATE_TERMINATED,
                                 SUBSCRIPTION_REASON_NORESOURCE, 0, false);
    });
    EXPECT_EQ(HeaderValue(*LastNotify(), SipHeader::HDR_SUBSCRIPTION_STATE),
              "terminated;reason=noresource");
    EXPECT_EQ(LastNotify()->m_pPayload->GetData(), "SIP/2.0 200 OK ");
    EXPECT_EQ(subscription->GetExpires(), 0U);

    // Once terminated, the expiry never comes back.
    OnLoop([&] {
        subscription->SendNotify(SipStatusCode(180), SUBSCRIPTION_STATE_ACTIVE,
                                 SUBSCRIPTION_REASON_NONE, 0, false);
    });
    // The state follows the argument back to "active", but the expiry was set to 0 by the
    // termination, so no "expires" parameter is written.
    EXPECT_EQ(HeaderValue(*LastNotify(), SipHeader::HDR_SUBSCRIPTION_STATE), "active");
    EXPECT_EQ(SentRequests("NOTIFY").size(), 3U);
}

TEST_F(SubscriptionTest, TimeoutNotifyOffersSipfrag) {
    OnLoop([&] {
        subscription->SendNotify(SipStatusCode(408), SUBSCRIPTION_STATE_TERMINATED,
                                 SUBSCRIPTION_REASON_TIMEOUT, 0, true);
    });
    auto notify = LastNotify();
    EXPECT_EQ(HeaderValue(*notify, SipHeader::HDR_SUBSCRIPTION_STATE), "terminated;reason=timeout");
    // The first NOTIFY above, sent with false as the last argument, has no Accept; this one passes
    // true. A substring search leaves room for other types in the header.
    EXPECT_NE(HeaderValue(*notify, SipHeader::HDR_ACCEPT).find("message/sipfrag"),
              std::string::npos);
}

TEST_F(SubscriptionTest, OnlyTheLatestNotifyReportsItsOutcome) {
    OnLoop([&] {
        subscription->SendNotify(SipStatusCode(100), SUBSCRIPTION_STATE_ACTIVE,
                                 SUBSCRIPTION_REASON_NONE, 0, false);
        subscription->SendNotify(SipStatusCode(200), SUBSCRIPTION_STATE_TERMINATED,
                                 SUBSCRIPTION_REASON_NONE, 0, false);
    });
    auto notifies = SentRequests("NOTIFY");
    ASSERT_EQ(notifies.size(), 2U);
    // By now the second NOTIFY has replaced the first as the one being watched, so this 200
    // produces no event.
    DeliverResponse(ResponseTo(notifies[0], 200, "a1"));
    EXPECT_TRUE(subscription->events.empty());
    EXPECT_TRUE(DeliverResponse(ResponseTo(notifies[1], 481, "a1")));
    // An error status is still a response: 481 is reported through OnNotifyResponse and not as a
    // failure.
    EXPECT_EQ(subscription->events, std::vector<std::string>{"response 481"});
}

TEST_F(SubscriptionTest, UnansweredNotifyFails) {
    OnLoop([&] {
        subscription->SendNotify(SipStatusCode(100), SUBSCRIPTION_STATE_ACTIVE,
                                 SUBSCRIPTION_REASON_NONE, 0, false);
    });
    // A SIP request other than INVITE times out after 64 times T1, 32 seconds at the usual 500 ms,
    // so 33 seconds is just enough.
    RunForMs(33000, 500);
    // The 50 s expiry is still ahead.
    EXPECT_EQ(subscription->events, std::vector<std::string>{"failed"});
}

TEST_F(SubscriptionTest, ExpiryFiresOnceAndRestartsOnDemand) {
    RunForMs(49000, 1000);
    EXPECT_TRUE(subscription->events.empty());
    // Restarting at 49 s moves the expiry from 50 s to 69 s. Nothing has fired at 68 s, which
    // shows that the old timer is gone; at 70 s it has.
    OnLoop([&] { subscription->Start(20); });
    RunForMs(19000, 1000);
    EXPECT_TRUE(subscription->events.empty());
    RunForMs(2000, 1000);
    EXPECT_EQ(subscription->events, std::vector<std::string>{"expired"});
    // A further minute adds no second event, so the timer does not repeat.
    RunForMs(60000, 5000);
    EXPECT_EQ(subscription->events.size(), 1U);
}

TEST_F(SubscriptionTest, DestroyedSubscriptionNeverFires) {
    OnLoop([&] {
        subscription->SendNotify(SipStatusCode(100), SUBSCRIPTION_STATE_ACTIVE,
                                 SUBSCRIPTION_REASON_NONE, 0, false);
        // Destroyed while its NOTIFY is still unanswered, so both the transaction and the expiry
        // timer must let go of it. There is no expectation to check: the test passes if nothing
        // calls into the freed object.
        subscription.reset();
    });
    // The NOTIFY's time-out and the expiry both pass without anyone to tell.
    RunForMs(60000, 1000);
}

TEST_F(SubscriptionTest, WatchdogRestartMovesItsExpiry) {
    std::unique_ptr<TestClientSubscription> client;
    OnLoop([&] {
        client = std::make_unique<TestClientSubscription>(EventPackage("refer"), 60);
        client->NowMs = [this] { return env->NowMs(); };
        EXPECT_EQ(client->m_State, SUBSCRIPTION_STATE_PENDING);
        // Creating the client does not start the watchdog; that takes a call to
        // StartNotifyWatchdog.
        EXPECT_FALSE(client->IsWatchdogRunning());
        client->StartNotifyWatchdog(50);
    });
    RunForMs(40000, 1000);
    // Restarted at 40 s for 50 s, it is due at 90 s and not at the first deadline of 50 s. Running
    // on to 140 s shows that it fires once.
    OnLoop([&] { client->StartNotifyWatchdog(50); });
    RunForMs(100000, 1000);
    EXPECT_EQ(client->expiries, std::vector<long long>{90000});
    // Destroyed on the loop explicitly; otherwise the local pointer would delete it on the test's
    // own thread.
    OnLoop([&] { client.reset(); });
}

}  // namespace
}  // namespace zor::sip::test
