/*
 * Drives the subscribe, service, message and publish clients on the simulated clock and judges
 * them by the text they send, by what their calls return and by what their callbacks log. A test
 * normally builds a client through the fixture, starts a request on the loop, reads the text back
 * and feeds in a response derived from that text. The subclasses turn callbacks into short strings
 * in one shared list, so comparing the whole list checks order and count as well as content.
 * Clients live in the fixture until teardown, which releases them on the loop.
 */
#include <gtest/gtest.h>

#include <set>

#include "ClientsTestSupport.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipMessageClient.h"
#include "zor/sip/SipPrivateHeaders.h"
#include "zor/sip/SipPublishClient.h"
#include "zor/sip/SipServiceClient.h"
#include "zor/sip/SipSubscribeClient.h"

namespace zor::sip::test {
namespace {

using Events = std::vector<std::string>;

// The status code as decimal text, so that a 200 to a subscription is logged as "subscribe 200".
std::string Code(const std::shared_ptr<SipResponse>& r) {
    return std::to_string(r->GetStatus().GetCode());
}

// Holds a reference to the fixture's event list, not a list of its own, so the list has to outlive
// the client and several clients in one test write to it in call order.
class TestSubscribeClient : public SipSubscribeClient {
public:
    TestSubscribeClient(const IEndpointInfo* info, Events& ev)
        : SipSubscribeClient(info, SipAddressParser("<sip:alice@example.com>").GetAddress(),
                             Contact(), SipAddressParser("<sip:bob@example.com>").GetAddress(),
                             nullptr, nullptr),
          m_events(ev) {}
    // Static because the constructor calls it while working out the base class's arguments, when
    // no part of the object exists yet.
    static SipContact Contact() {
        SipContact c;
        c = SipAddressParser("<sip:alice@192.0.2.1:5070>").GetAddress();
        return c;
    }

protected:
    void onConnectionError(ConnectionError) override { m_events.push_back("connection error"); }
    // Logs nothing, so comparing the event list cannot show whether this callback ran.
    void OnGenericFailure(const std::shared_ptr<SipResponse>&) override {}
    void OnSubscribeResponse(const std::shared_ptr<SipResponse>& r) override {
        m_events.push_back("subscribe " + Code(r));
    }
    void OnSubscribeFailed() override { m_events.push_back("subscribe failed"); }

private:
    Events& m_events;
};

class TestServiceClient : public SipServiceClient {
public:
    // The proxy is a raw pointer passed on to the base; the test that supplies one keeps the URL
    // alive through both construction and the request.
    TestServiceClient(const IEndpointInfo* info, Events& ev, const SipURL* proxy = nullptr)
        : SipServiceClient(info, SipAddressParser("<sip:alice@example.com>").GetAddress(),
                           SipAddressParser("<sip:conf@example.com>").GetAddress(), proxy, nullptr),
          m_events(ev) {}

protected:
    void onConnectionError(ConnectionError) override { m_events.push_back("connection error"); }
    void OnGenericFailure(const std::shared_ptr<SipResponse>&) override {}
    void OnServiceResponse(const std::shared_ptr<SipResponse>& r) override {
        m_events.push_back("service " + Code(r));
    }
    void OnServiceFailed() override { m_events.push_back("service failed"); }

private:
    Events& m_events;
};

class TestMessageClient : public SipMessageClient {
public:
    TestMessageClient(const IEndpointInfo* info, Events& ev)
        : SipMessageClient(info, SipAddressParser("<sip:alice@example.com>").GetAddress(),
                           SipAddressParser("<sip:bob@example.com>").GetAddress(), nullptr,
                           nullptr),
          m_events(ev) {}

protected:
    void onConnectionError(ConnectionError) override { m_events.push_back("connection error"); }
    void OnGenericFailure(const std::shared_ptr<SipResponse>&) override {}
    // This callback is logged here and not in the other clients, so a message test sees "local
    // address" ahead of the outcome once a hop has been settled.
    void OnSipLocalAddressSelected(const Hop&) override { m_events.push_back("local address"); }
    void OnMessageResponse(const std::shared_ptr<SipResponse>& r) override {
        m_events.push_back("message " + Code(r));
    }
    void OnMessageFailed() override { m_events.push_back("message failed"); }

private:
    Events& m_events;
};

// Keeps no event list: the publish tests look at the result of SendPublish and at the text sent.
// The address is a parameter so that a test can choose characters that matter in XML.
class TestPublishClient : public SipPublishClient {
public:
    TestPublishClient(const IEndpointInfo* info, const std::string& address)
        : SipPublishClient(info, SipAddressParser(address).GetAddress(), nullptr, nullptr) {}

protected:
    void onConnectionError(ConnectionError) override {}
    void OnGenericFailure(const std::shared_ptr<SipResponse>&) override {}
};

class StandaloneClientsTest : public ClientsFixture {
protected:
    void TearDown() override {
        // Drops the fixture's references on the loop, where the clients were also created and
        // used, and does so before the base teardown takes the environment away.
        OnLoop([&] { clients.clear(); });
        FinishTransactions();
        ClientsFixture::TearDown();
    }
    // The client with its hop preset, as when the channel already exists.
    template <class T, class... Args>
    T& Make(Args&&... args) {
        // The arguments are captured by reference and used inside OnLoop, which has returned its
        // result before they go out of scope. The raw pointer stays valid because the vector
        // shares ownership until teardown; growth of the vector moves the shared pointers, not the
        // clients.
        T* made = OnLoop([&] {
            auto client = std::make_shared<T>(&endpoint, std::forward<Args>(args)...);
            client->GetContext()->remote.setHop(UdpHop());
            clients.push_back(client);
            return client.get();
        });
        return *made;
    }

    // Declared before the clients, so it is also destroyed after them and their references to it
    // hold to the end.
    Events events;
    std::vector<std::shared_ptr<SipClient>> clients;
};

TEST_F(StandaloneClientsTest, SubscribeSendsAnAcceptOnlyWhenGivenOne) {
    auto& plain = Make<TestSubscribeClient>(events);
    OnLoop([&] { plain.SendSubscribe(EventPackage("presence"), nullptr); });
    std::string text = LastSent("SUBSCRIBE");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The space after the address makes sure that no port or parameter follows it.
    EXPECT_EQ(text.rfind("SUBSCRIBE sip:bob@example.com ", 0), 0u) << text;
    EXPECT_EQ(HeaderValue(text, "Event"), "presence");
    // "(none)" is what HeaderValue returns for an absent header, which differs from a header with
    // an empty value.
    EXPECT_EQ(HeaderValue(text, "Accept"), "(none)");
    EXPECT_EQ(HeaderValue(text, "Expires"), "(none)");
    EXPECT_NE(HeaderValue(text, "Allow"), "(none)");

    auto& typed = Make<TestSubscribeClient>(events);
    OnLoop([&] {
        typed.SendSubscribe(EventPackage("presence"),
                            std::make_shared<SipMediaType>(SipMediaType::TYPE_APPLICATION,
                                                           SipMediaType::SUBTYPE_PIDF_XML));
    });
    text = LastSent("SUBSCRIBE");
    EXPECT_EQ(HeaderValue(text, "Accept"), "application/pidf+xml");
    // Entry 0 is still the first client's request, so different Call-IDs show that the second
    // client did not reuse the first one's dialog.
    EXPECT_NE(HeaderValue(text, "Call-ID"), HeaderValue(SentTexts("SUBSCRIBE")[0], "Call-ID"));
    // Neither is answered: each reports its failure once, and no other hop
    // is tried.
    RunForMs(32000, 1000);
    // The clock ran 32000 ms, which is 64 times the 500 ms default T1 of RFC 3261, the time a
    // non-INVITE transaction waits for a final response.
    EXPECT_EQ(events, (Events{"subscribe failed", "subscribe failed"}));
    std::set<std::string> requests;  // retransmissions aside
    for (const auto& sent : SentTexts("SUBSCRIBE")) {
        // A retransmission repeats both Call-ID and CSeq and so falls into an existing set entry.
        // Two clients with one request each leave two entries, however often the texts were
        // resent.
        requests.insert(HeaderValue(sent, "Call-ID") + " " + HeaderValue(sent, "CSeq"));
    }
    EXPECT_EQ(requests.size(), 2u);
}

TEST_F(StandaloneClientsTest, TheFirstFinalResponseMakesTheSubscriptionDialog) {
    auto& client = Make<TestSubscribeClient>(events);
    OnLoop([&] { client.SendSubscribe(EventPackage("presence"), nullptr); });
    EXPECT_EQ(client.GetClientState(), SipFullClient::REQUEST_SENT);
    // A 100 only says that the next hop has the request, so the state must not move; the 180
    // below, which carries a To tag, is what makes it PROCEEDING.
    ASSERT_TRUE(Answer("SUBSCRIBE", 100));
    EXPECT_EQ(client.GetClientState(), SipFullClient::REQUEST_SENT);
    ASSERT_TRUE(Answer("SUBSCRIBE", 180, "n1"));
    EXPECT_EQ(client.GetClientState(), SipFullClient::PROCEEDING);
    // The extra header text goes into the response unchanged, so it has to bring its own line
    // ending.
    ASSERT_TRUE(Answer("SUBSCRIBE", 200, "n1", "Contact: <sip:bob@192.0.2.2:5060>\r\n"));
    EXPECT_EQ(client.GetClientState(), SipFullClient::ACCEPTED);
    // The list holds one entry after three responses: the 100 and the 180 changed at most the
    // state and were not reported.
    EXPECT_EQ(events, Events{"subscribe 200"});
    OnLoop([&] {
        EXPECT_EQ(client.GetContext()->remote.tag, "n1");
        // The refresh goes to the notifier's contact, in the dialog.
        auto refresh = client.CreateRequest(SipMethod(SipMethod::SUBSCRIBE));
        EXPECT_EQ(refresh->GetRequestURI()->ToString(), "sip:bob@192.0.2.2:5060");
    });
    // Another fork's 200 is not reported and does not re-point the dialog.
    auto other =
        std::static_pointer_cast<SipResponse>(Parse(ResponseTo(LastSent("SUBSCRIBE"), 200, "n2")));
    // Given straight to the client, bypassing Deliver and its search for a matching transaction,
    // so that the client itself has to turn down the tag "n2" after "n1".
    OnLoop([&] { client.OnFinalResponse(other); });
    EXPECT_EQ(events, Events{"subscribe 200"});
    OnLoop([&] { EXPECT_EQ(client.GetContext()->remote.tag, "n1"); });
}

// A refresh is a request inside the dialog: its answer may move the target,
// never the route set (RFC 3261 12.2.1.2), so later requests still pass the
// proxies that recorded the route.
TEST_F(StandaloneClientsTest, ARefreshAnswerKeepsTheDialogsRouteSet) {
    auto& client = Make<TestSubscribeClient>(events);
    OnLoop([&] { client.SendSubscribe(EventPackage("presence"), nullptr); });
    ASSERT_TRUE(Answer("SUBSCRIBE", 200, "n1",
                       "Record-Route: <sip:proxy.example.com;lr>\r\n"
                       "Contact: <sip:bob@192.0.2.2:5060>\r\n"));
    // The same client sends again, so this request belongs to the dialog the 200 set up and must
    // carry the route recorded there.
    OnLoop([&] { client.SendSubscribe(EventPackage("presence"), nullptr); });
    EXPECT_EQ(HeaderValue(LastSent("SUBSCRIBE"), "Route"), "<sip:proxy.example.com;lr>");
    // The refresh's answer carries no Record-Route and a new contact.
    ASSERT_TRUE(Answer("SUBSCRIBE", 200, "n1", "Contact: <sip:bob@192.0.2.3:5060>\r\n"));
    EXPECT_EQ(events, (Events{"subscribe 200", "subscribe 200"}));
    OnLoop([&] { client.SendSubscribe(EventPackage("presence"), nullptr); });
    const std::string third = LastSent("SUBSCRIBE");
    EXPECT_EQ(HeaderValue(third, "Route"), "<sip:proxy.example.com;lr>") << third;
    EXPECT_EQ(third.rfind("SUBSCRIBE sip:bob@192.0.2.3:5060 ", 0), 0u) << third;
    OnLoop([&] { EXPECT_EQ(client.GetContext()->remote.tag, "n1"); });
}

TEST_F(StandaloneClientsTest, ServiceHeadersFollowTheContextsOwnInOrder) {
    auto& client = Make<TestServiceClient>(events);
    OnLoop([&] {
        auto first = std::make_shared<SipHdrMsConversationID>();
        first->m_Id.SetIdAtHost("c1", "");
        auto second = std::make_shared<SipHdrSubject>();
        second->m_sSubject = "roaming";
        client.ServiceRequest(new SipCstaPayload("<x/>"), {first, second});
    });
    const std::string text = LastSent("SERVICE");
    auto names = HeaderNames(text);
    // A missing name gives the list's size, not an error. If Ms-Conversation-ID were absent, the
    // first check could still pass, but the second would fail, because size + 1 is beyond any
    // position.
    auto at = [&](const std::string& n) {
        return std::find(names.begin(), names.end(), n) - names.begin();
    };
    EXPECT_LT(at("To"), at("Ms-Conversation-ID"));
    // Adjacent positions prove that the two headers keep the order they were passed in, with
    // nothing put between them.
    EXPECT_EQ(at("Ms-Conversation-ID") + 1, at("Subject"));
    EXPECT_EQ(Body(text), "<x/>");
    ASSERT_TRUE(Answer("SERVICE", 200, "s"));
    EXPECT_EQ(events, Events{"service 200"});
}

TEST_F(StandaloneClientsTest, MessageBodyEndsAtTheFirstNul) {
    auto& client = Make<TestMessageClient>(events);
    // The length 12 counts 5 letters, the NUL and 6 more letters. Without it the string would
    // itself stop at the NUL and the client would never see the rest.
    OnLoop([&] { client.SendMessage(std::string("hello\0secret", 12)); });
    const std::string text = LastSent("MESSAGE");
    EXPECT_EQ(HeaderValue(text, "Content-Type"), "text/plain");
    EXPECT_EQ(Body(text), "hello");
    EXPECT_EQ(HeaderValue(text, "Contact"), "(none)");
    RunForMs(32000, 1000);
    EXPECT_EQ(events, (Events{"local address", "message failed"}));
}

// What xmllint reads out of the document at a path.
std::string XPath(const std::string& document, const std::string& path) {
    zor::test::TempDir dir;
    const std::string file = dir.Write("presence.xml", document);
    // The path holds quotes, brackets and asterisks, so it must be quoted for the shell. Error
    // output is merged into the result, so a document that does not parse shows its message in the
    // failed comparison.
    auto result = zor::test::RunTool("xmllint --xpath " + zor::test::ShellQuote(path) + " " +
                                         zor::test::ShellQuote(file) + " 2>&1",
                                     20);
    std::string out = result.output;
    // The empty check comes first because back() on an empty string is undefined. One newline is
    // removed, so a value that ends in a newline of its own keeps it.
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();  // xmllint ends the value with a newline
    }
    return out;
}

TEST_F(StandaloneClientsTest, PublishFillsThePresenceDocumentAndEscapesWhatItCarries) {
    // The apostrophe and the ampersand are legal in a SIP user part but special in XML: the first
    // can end a quoted attribute, the second starts an entity.
    auto& client = Make<TestPublishClient>("<sip:o'hara&co@example.com>");
    bool sent = OnLoop([&] { return client.SendPublish(false, "on-the-phone", "a<b & \"c\""); });
    ASSERT_TRUE(sent);
    const std::string text = LastSent("PUBLISH");
    // The request line carries the address as it is; escaping belongs to the body alone.
    EXPECT_EQ(text.rfind("PUBLISH sip:o'hara&co@example.com ", 0), 0u) << text;
    EXPECT_EQ(HeaderValue(text, "Event"), "presence");
    EXPECT_EQ(HeaderValue(text, "Content-Type"), "application/pidf+xml");
    EXPECT_EQ(HeaderValue(text, "Expires"), "(none)");
    EXPECT_EQ(HeaderValue(text, "SIP-If-Match"), "(none)");
    const std::string doc = Body(text);
    EXPECT_EQ(doc.rfind("<?xml version='1.0' encoding='UTF-8'?>\n<presence ", 0), 0u);
    // Values are read back through an XML parser, so they must match the unescaped input. The
    // local-name() tests in the paths below match elements without binding their namespace
    // prefixes.
    EXPECT_EQ(XPath(doc, "string(/*/@entity)"), "sip:o'hara&co@example.com");
    // The first argument, false, comes out as the basic status "closed".
    EXPECT_EQ(XPath(doc, "string(//*[local-name()='basic'])"), "closed");
    EXPECT_EQ(XPath(doc, "string(//*[local-name()='tuple']/@id)"), "t24ee9e45");
    EXPECT_EQ(XPath(doc, "namespace-uri(//*[local-name()='activities']/*)"),
              "urn:ietf:params:xml:ns:pidf:rpid");
    EXPECT_EQ(XPath(doc, "local-name(//*[local-name()='activities']/*)"), "on-the-phone");
    EXPECT_EQ(XPath(doc, "string(//*[local-name()='note'])"), "a<b & \"c\"");
}

TEST_F(StandaloneClientsTest, PublishRefusesAnActivityOutsideTheRpidList) {
    // Set up before the client so that the log lines of every refused call are caught.
    zor::net::test::LogCapture log("sip.fullClient");
    auto& client = Make<TestPublishClient>("<sip:alice@example.com>");
    // Four ways to miss the list: markup that would close the element early, an empty name, wrong
    // letter case ("busy" is accepted below) and an unlisted word.
    for (const char* activity : {"x/><evil", "", "Busy", "dancing"}) {
        EXPECT_FALSE(OnLoop([&] { return client.SendPublish(true, activity, "n"); })) << activity;
    }
    EXPECT_TRUE(SentTexts("PUBLISH").empty());
    const auto errors = log.Messages(zor::log::Priority::Error);
    // One error per refused activity. This is an ASSERT because the next line calls back(), which
    // needs a non-empty list.
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_NE(errors.back().find("dancing"), std::string::npos) << errors.back();
    // The refusals leave the client usable: a listed activity is sent, and it is the only PUBLISH
    // of the test.
    EXPECT_TRUE(OnLoop([&] { return client.SendPublish(true, "busy", "n"); }));
    EXPECT_EQ(SentTexts("PUBLISH").size(), 1u);
}

TEST_F(StandaloneClientsTest, TheOutboundProxyIsTheFirstHopAndTheTargetStaysInTheRequest) {
    // Does not go through Make, whose preset hop would stand in for the one the client has to
    // derive from the proxy.
    TestServiceClient* client = OnLoop([&] {
        auto proxy = MakeUrl("sip:192.0.2.9:5080");
        auto made = std::make_shared<TestServiceClient>(&endpoint, events, &proxy);
        clients.push_back(made);
        made->ServiceRequest(nullptr, {});
        return made.get();
    });
    ASSERT_NE(client, nullptr);
    const std::string text = LastSent("SERVICE");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.rfind("SERVICE sip:conf@example.com ", 0), 0u) << text;
    // The proxy shows up as the network destination, while the request line checked above still
    // names the conference address.
    EXPECT_EQ(env->sent.back().hop.getRemoteAddress().to_string(), "192.0.2.9:5080");
}

TEST_F(StandaloneClientsTest, AHopThatCannotBeReachedIsAConnectionError) {
    // The fixture's setup put a UDP channel here. With it gone and creation set to fail, the hop
    // that Make presets leads nowhere.
    core->channels.clear();
    core->createFails = true;
    auto& client = Make<TestMessageClient>(events);
    OnLoop([&] { client.SendMessage("hi"); });
    Settle();
    EXPECT_TRUE(SentTexts("MESSAGE").empty());
    // The only entry: neither "local address" nor "message failed" joins it, so one failed send is
    // reported once.
    EXPECT_EQ(events, Events{"connection error"});
}

}  // namespace
}  // namespace zor::sip::test
