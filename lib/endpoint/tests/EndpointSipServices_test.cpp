/*
 * Tests the SIP services of an endpoint by routing peer requests into a server and comparing the
 * response codes with what the host or the endpoint recorded. The same services are run once
 * against a test host and once against a TestEndpoint, whose objects are built and torn down on
 * the loop. The LocalContact tests need no server: they change fields of a TestServicesHost and
 * compare printed contacts and addresses. The last tests check which proxy and credentials a new
 * call receives and that attaching a server installs the SDP parser.
 */
#include "endpoint/EndpointSipServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IncomingPolicyTestHost.h"
#include "RecordingAppender.h"
#include "TestPointCall.h"
#include "endpoint/LocalContact.h"
#include "support/TestEndpoint.h"
#include "zor/log/Category.h"
#include "zor/sip/Call.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/TLSProfile.h"

namespace endpoint::test {
namespace {

using zor::sip::test::PeerRequest;

// Gives each request its own Call-ID and branch from one counter shared by the whole process. With
// repeated values the transaction layer could take a second request for a retransmission of the
// first and not hand it to the services.
PeerRequest Request(const std::string& method, const std::string& type = "",
                    const std::string& body = "", const std::string& extra = "") {
    static unsigned n = 0;
    PeerRequest request;
    request.method = method;
    request.callId = "svc" + std::to_string(++n) + "@192.0.2.1";
    request.branch = "z9hG4bKsvc" + std::to_string(n);
    request.contentType = type;
    request.body = body;
    request.extra = extra;
    return request;
}

// A message-summary body: 2 new and 8 old voice messages, of which 0 new and 2 old are urgent.
// Each line needs its CRLF.
const std::string kSummary = "Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n";

class EndpointSipServicesTest : public EndpointServicesFixture {};

// Checks the answer and the side effect together, because a service could send the right code and
// still deliver a request it refused. For NOTIFY both the event package and the body type count:
// the right package with a text/plain body gives 405, the right body with another package 481, and
// no Event header at all 489.
TEST_F(EndpointSipServicesTest, RequestsOutsideDialogsAreAnswered) {
    struct Case {
        const char* name;
        PeerRequest request;
        int code;
        std::size_t messages;
        int mwi;
    };
    const Case cases[] = {
        {"OPTIONS", Request("OPTIONS"), 200, 0, 0},
        {"MESSAGE text/plain", Request("MESSAGE", "text/plain", "hello"), 200, 1, 0},
        {"MESSAGE of an unknown type", Request("MESSAGE", "application/x-unknown", "x"), 415, 0, 0},
        {"MWI NOTIFY",
         Request("NOTIFY", "application/simple-message-summary", kSummary,
                 "Event: message-summary\r\nSubscription-State: active\r\n"),
         200, 0, 1},
        {"MWI NOTIFY with a text/plain body",
         Request("NOTIFY", "text/plain", "x",
                 "Event: message-summary\r\nSubscription-State: active\r\n"),
         405, 0, 0},
        {"NOTIFY of another package",
         Request("NOTIFY", "application/simple-message-summary", kSummary,
                 "Event: presence\r\nSubscription-State: active\r\n"),
         481, 0, 0},
        {"NOTIFY without an Event header",
         Request("NOTIFY", "application/simple-message-summary", kSummary,
                 "Subscription-State: active\r\n"),
         489, 0, 0},
    };
    for (const Case& c : cases) {
        // The counts are compared as absolute numbers, so each case starts from zero. Otherwise
        // the 415 case, which expects 0 messages, would still see the "hello" of the case before
        // it.
        OnLoop([&] {
            host.messages.clear();
            host.mwiNotifies = 0;
        });
        // Comparing the whole vector also fails when no answer, or more than one, was sent.
        EXPECT_EQ(Send(c.request, Hop()), std::vector<int>{c.code}) << c.name;
        EXPECT_EQ(host.messages.size(), c.messages) << c.name;
        EXPECT_EQ(host.mwiNotifies, c.mwi) << c.name;
    }
}

// The host records text, From and To joined by bars, so one string shows that the two addresses
// were not swapped.
TEST_F(EndpointSipServicesTest, MessageReachesTheEndpointWithItsAddresses) {
    Send(Request("MESSAGE", "text/plain", "hello"), Hop());
    ASSERT_EQ(host.messages.size(), 1U);
    EXPECT_EQ(host.messages[0], "hello|<sip:alice@192.0.2.1>|<sip:bob@192.0.2.2>");
}

// A 415 has to tell the sender which body types would be accepted, and it does so in the Accept
// header.
TEST_F(EndpointSipServicesTest, UnknownMessageTypeIsAnsweredWithAcceptTextPlain) {
    Send(Request("MESSAGE", "application/x-unknown", "x"), Hop());
    auto response = LastResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(zor::sip::test::HeaderValue(*response, SipHeader::HDR_ACCEPT), "text/plain");
}

// With a proxy configured, the source of a mailbox NOTIFY decides: the default hop gets 403, the
// listed proxy address 200. The final count of 1 shows that the refused request never reached the
// host.
TEST_F(EndpointSipServicesTest, MailboxNotifyWithAProxyOnlyFromIt) {
    OnLoop([&] {
        host.proxyMode = 1;
        host.proxies = {zor::net::inet_address::from_string("198.51.100.7:5060")};
    });
    const std::string extra = "Event: message-summary\r\nSubscription-State: active\r\n";
    EXPECT_EQ(Send(Request("NOTIFY", "application/simple-message-summary", kSummary, extra), Hop()),
              std::vector<int>{403});
    // Only the hop differs from the request above. Request is called again rather than reused, so
    // that this one has a new Call-ID and branch and starts its own transaction.
    EXPECT_EQ(Send(Request("NOTIFY", "application/simple-message-summary", kSummary, extra),
                   Hop(SipTransportType::UDP, "198.51.100.7:5060")),
              std::vector<int>{200});
    EXPECT_EQ(host.mwiNotifies, 1);
}

TEST_F(EndpointSipServicesTest, ServicesAreOnTheServerInOrder) {
    // RequestsReachTheEndpoint expects the same number, so adding or removing a service means
    // changing both tests.
    EXPECT_EQ(server->GetServiceCount(), 4U);
}

// ---- the endpoint's side

class RecordingEndpoint : public TestEndpoint {
public:
    using TestEndpoint::TestEndpoint;
    // Uses the same text|from|to form as the host of the other fixture, so the expected strings of
    // both look alike.
    void OnIncomingMessage(const std::string& text, const std::string& from,
                           const std::string& to) override {
        messages.push_back(text + "|" + from + "|" + to);
    }
    void OnMWIMailboxNotify(const std::shared_ptr<SipRequest>& /*request*/) override { ++mwi; }
    std::vector<std::string> messages;
    int mwi = 0;
};

// Describes a fixed network that is up, has no proxy addresses and does not use SIPS URLs. The
// plain contact is on port 5060 and the TLS one on 5061 of the same host.
class FakeServicesNetworking : public SipServicesNetworking {
public:
    std::uint32_t GetMediaEncryptionPolicy() const override { return 0; }
    CallProxySettings GetCallProxySettings() const override { return proxy; }
    bool GetSIPProxyDomainCallsOnly() const override { return false; }
    std::vector<zor::net::inet_address> GetProxyAddresses() const override { return {}; }
    bool IsRegistrationFlow(const zor::sip::Hop&) const override { return false; }
    bool IsNetworkingDown() const override { return false; }
    bool GetUseSipsSecureUrl() const override { return false; }
    std::string GetContactUser() const override { return "bob"; }
    std::string GetSipDisplayName() const override { return "Bob"; }
    SipURL GetContactUrl() const override { return zor::sip::test::MakeUrl("sip:198.18.0.1:5060"); }
    // Keeps the sip scheme and names TLS as the transport, which agrees with GetUseSipsSecureUrl
    // returning false.
    SipURL GetSecureContactUrl() const override {
        return zor::sip::test::MakeUrl("sip:198.18.0.1:5061;transport=tls");
    }
    CallProxySettings proxy;
};

// The test endpoint behind its own services on a standalone server.
class EndpointSideTest : public zor::sip::test::ServersFixture {
protected:
    // Builds from the bottom up on the loop: parts, endpoint, services, server. The services learn
    // of the server last, when both exist.
    void SetUp() override {
        zor::sip::InstallSdpSessionFactory();
        ServersFixture::SetUp();
        OnLoop([&] {
            parts = std::make_shared<TestEndpointParts>();
            testEndpoint = std::make_shared<RecordingEndpoint>(
                "services", zor::base::SettingsIO::CreateDummySettingsIO("services"), parts);
            services = std::make_unique<EndpointSipServices>(*testEndpoint, networking);
            server = std::make_unique<zor::sip::SipStandaloneServer>(
                &endpoint, zor::sip::test::MakeContact("sip:bob@192.0.2.2"), true);
            services->SetSipServer(server.get());
        });
    }
    // Undoes SetUp in reverse. The services let go of the server before it is destroyed, and they
    // are gone before the endpoint they were built on. The SDP payload factory is process-wide, so
    // it is cleared at the end to keep it from leaking into the next test.
    void TearDown() override {
        OnLoop([&] {
            services->SetSipServer(nullptr);
            server.reset();
            services.reset();
            testEndpoint.reset();
        });
        FinishTransactions();
        ServersFixture::TearDown();
        zor::sip::SetSdpPayloadFactory(nullptr);
    }
    std::vector<int> Send(const PeerRequest& request) {
        // Drops what earlier requests left, so that the returned codes belong to this request
        // alone.
        env->sent.clear();
        Route(request.Build(), PeerHop());
        return SentCodes();
    }

    // Declared before the services, which are built on it: members are destroyed in reverse order,
    // so it outlives them.
    FakeServicesNetworking networking;
    std::shared_ptr<TestEndpointParts> parts;
    std::shared_ptr<RecordingEndpoint> testEndpoint;
    std::unique_ptr<EndpointSipServices> services;
    std::unique_ptr<zor::sip::SipStandaloneServer> server;
};

// Sends one request of each kind through the services to a real endpoint object. The exact message
// list and the count of 1 at the end show that OPTIONS and INVITE left no trace there and that the
// NOTIFY did not arrive as a message.
TEST_F(EndpointSideTest, RequestsReachTheEndpoint) {
    EXPECT_EQ(server->GetServiceCount(), 4U);
    EXPECT_EQ(Send(Request("OPTIONS")), std::vector<int>{200});
    EXPECT_EQ(Send(Request("MESSAGE", "text/plain", "hi")), std::vector<int>{200});
    EXPECT_EQ(Send(Request("NOTIFY", "application/simple-message-summary", kSummary,
                           "Event: message-summary\r\nSubscription-State: active\r\n")),
              std::vector<int>{200});
    // No hardware handler is attached: the endpoint refuses new calls.
    EXPECT_EQ(Send(Request("INVITE")), std::vector<int>{503});
    OnLoop([&] {
        EXPECT_EQ(testEndpoint->messages,
                  std::vector<std::string>{"hi|<sip:alice@192.0.2.1>|<sip:bob@192.0.2.2>"});
        EXPECT_EQ(testEndpoint->mwi, 1);
    });
}

TEST_F(EndpointSideTest, ContactCarriesTheEndpointsIdentity) {
    OnLoop([&] {
        const SipURL url = zor::sip::test::MakeUrl("sip:198.18.0.1:5060");
        const std::string instance = testEndpoint->GetInstanceUUID();
        // rfind with position 0 is a prefix test: it returns 0 only if the string starts with the
        // text. A failing ASSERT leaves just this lambda, not the test.
        ASSERT_EQ(instance.rfind("urn:uuid:", 0), 0U);
        EXPECT_EQ(LocalContact::GetInstanceFromAddress(services->CreateLocalContact(url, false)),
                  "<" + instance + ">");
        // The services are not rebuilt after this change, so the mode must be looked up for each
        // contact. From here the instance comes from the EPID instead of the endpoint's UUID.
        parts->networking->mode = KDCM_LyncServer;
        const SipContact lync = services->CreateLocalContact(url, false);
        EXPECT_EQ(LocalContact::GetInstanceFromAddress(lync),
                  "<" + LocalContact::InstanceFromEpid(testEndpoint->GetEPID()) + ">");
        SipAddress aor(url);
        services->GetLocalContact().AddInstanceToAOR(aor);
        // back() on an empty list is undefined, so this has to be an ASSERT and not an EXPECT.
        ASSERT_FALSE(aor.GetParams().empty());
        EXPECT_EQ(aor.GetParams().back().GetName(), "epid");
        EXPECT_EQ(aor.GetParams().back().GetValue(), testEndpoint->GetEPID());
    });
}

// ---- local contact

std::string Printed(const SipAddress& address) {
    // Prints the whole address with display name and header parameters, which printing only the
    // URL would leave out. A SipContact can be passed as well.
    SipStringPrinter printer;
    address.Print(printer);
    return printer.GetText();
}

// One LocalContact serves both modes. In standard mode a contact carries the host's instance and
// the AOR stays bare; in Lync mode the contact gains proxy=replace and an instance derived from
// the EPID, and the AOR gains the EPID itself.
TEST(LocalContact, InstanceParametersByMode) {
    TestServicesHost host;
    LocalContact contact(host);
    const SipURL url = zor::sip::test::MakeUrl("sip:198.18.0.1:5060");

    const SipContact standard = contact.CreateLocalContact(url, false);
    EXPECT_EQ(Printed(standard),
              "\"Bob\" <sip:bob@198.18.0.1:5060>;+sip.instance=\"<" + host.instanceId + ">\"");
    SipAddress aor(url);
    contact.AddInstanceToAOR(aor);
    EXPECT_EQ(Printed(aor), "<sip:198.18.0.1:5060>");

    host.mode = KDCM_LyncServer;
    const std::string epidInstance = LocalContact::InstanceFromEpid("0A1B2C3D4E5F");
    EXPECT_EQ(
        Printed(contact.CreateLocalContact(url, false)),
        "\"Bob\" <sip:bob@198.18.0.1:5060>;proxy=replace;+sip.instance=\"<" + epidInstance + ">\"");
    // The standard mode call above left aor unchanged, so the parameter appears exactly once here.
    contact.AddInstanceToAOR(aor);
    EXPECT_EQ(Printed(aor), "<sip:198.18.0.1:5060>;epid=0A1B2C3D4E5F");
    EXPECT_EQ(LocalContact::GetInstanceFromAddress(contact.CreateLocalContact(url, false)),
              "<" + epidInstance + ">");
    // An epid parameter is not an instance: without +sip.instance the result is an empty string.
    EXPECT_EQ(LocalContact::GetInstanceFromAddress(aor), "");

    // Without an EPID the parameter is left out entirely, even in Lync mode, rather than written
    // with no value.
    host.epid.clear();
    SipAddress bare(url);
    contact.AddInstanceToAOR(bare);
    EXPECT_EQ(Printed(bare), "<sip:198.18.0.1:5060>");
}

// python3: uuid.UUID(bytes_le=sha1(UUID('fcacfb03-...').bytes_le + b'0A1B2C3D4E5F')[:16],
// version=5), upper case.
TEST(LocalContact, EpidInstanceIsTheLittleEndianNameUuid) {
    const std::string instance = LocalContact::InstanceFromEpid("0A1B2C3D4E5F");
    // The 5 that opens the third group is the version, and the 9 that opens the fourth holds the
    // variant bits. The first three groups are read as little-endian numbers, so big-endian code
    // would print their bytes swapped.
    EXPECT_EQ(instance, "urn:uuid:ACE577F9-F20F-5000-9EFD-D5DF1BB9B0AA");
    EXPECT_NE(instance, LocalContact::InstanceFromEpid("0A1B2C3D4E5E"));
}

// A sips URL needs a secure contact, useSips and standard mode together. If useSips is off or the
// mode is Lync, a secure contact is written as sip with transport=tls. The expected port is that
// of the hop URL: the secure rows end in 5061 although contactUrl says 5060.
TEST(LocalContact, SecureAndPlainContacts) {
    struct Case {
        const char* name;
        KDSIPCompatibilityMode mode;
        bool useSips;
        bool secure;
        std::string contactUrl;
        std::string expected;  // the URL
    };
    const Case cases[] = {
        {"secure with sips on", KDCM_Standard, true, true, "sip:198.18.0.1:5060",
         "sips:bob@198.18.0.1:5061"},
        {"secure with sips off", KDCM_Standard, false, true, "sip:198.18.0.1:5060",
         "sip:bob@198.18.0.1:5061;transport=tls"},
        {"secure in Lync mode", KDCM_LyncServer, true, true, "sip:198.18.0.1:5060",
         "sip:bob@198.18.0.1:5061;transport=tls"},
        {"plain", KDCM_Standard, false, false, "sip:198.18.0.1:5060", "sip:bob@198.18.0.1:5060"},
    };
    for (const Case& c : cases) {
        TestServicesHost host;
        host.mode = c.mode;
        host.useSips = c.useSips;
        host.contactUrl = c.contactUrl;
        LocalContact contact(host);
        const SipURL hop =
            zor::sip::test::MakeUrl(c.secure ? "sip:198.18.0.1:5061" : "sip:198.18.0.1:5060");
        const SipContact made = contact.CreateLocalContact(hop, c.secure);
        ASSERT_NE(made.GetSipURL(), nullptr) << c.name;
        SipStringPrinter printer;
        made.GetSipURL()->Print(printer);
        EXPECT_EQ(printer.GetText(), c.expected) << c.name;
    }
}

// The plain contact URL has a host but no port, so the port is taken from the secure one: 5061.
// The scheme is not taken over with it, and the result stays a plain sip URL.
TEST(LocalContact, OwnContactFallsBackToTheSecureListener) {
    TestServicesHost host;
    host.contactUrl = "sip:198.18.0.1";
    host.secureContactUrl = "sips:198.18.0.1:5061";
    LocalContact contact(host);
    const SipContact made = contact.CreateLocalContact(false);
    ASSERT_NE(made.GetSipURL(), nullptr);
    EXPECT_FALSE(made.GetSipURL()->IsSecure());
    EXPECT_EQ(made.GetSipURL()->GetPort().GetPort(), 5061);
    EXPECT_EQ(made.GetSipURL()->GetHost().GetHost(), "198.18.0.1");
}

// Before an AOR is set, the address is built from the contact user and the given URL. Once there
// is one, it replaces both, so the host becomes example.com, and Lync mode adds the EPID.
TEST(LocalContact, LocalAddressIsTheAorWhileRegistered) {
    TestServicesHost host;
    LocalContact contact(host);
    const SipURL url = zor::sip::test::MakeUrl("sip:198.18.0.1:5060");
    EXPECT_EQ(Printed(contact.CreateLocalAddress(url)), "\"Bob\" <sip:bob@198.18.0.1:5060>");
    host.aor = "sip:bob@example.com";
    host.mode = KDCM_LyncServer;
    EXPECT_EQ(Printed(contact.CreateLocalAddress(url)),
              "\"Bob\" <sip:bob@example.com>;epid=0A1B2C3D4E5F");
}

// Certificate, key and fingerprint only work as a set: a peer compares the fingerprint it was sent
// with the certificate it meets in the handshake. Handing out the same object each time keeps them
// matched.
TEST(WebRtcTlsProfile, OneProfilePerProcess) {
    const auto profile = GetWebRtcTlsProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile, GetWebRtcTlsProfile());
    EXPECT_EQ(profile->certificate.rfind("-----BEGIN CERTIFICATE-----", 0), 0U);
    // Searched for anywhere and without the BEGIN, because the PEM label may name the key type
    // before these words.
    EXPECT_NE(profile->privateKey.find("PRIVATE KEY-----"), std::string::npos);
    // 32 upper-case hex pairs joined by colons.
    EXPECT_EQ(profile->fingerprint.size(), 32U * 3U - 1U);
    EXPECT_EQ(profile->fingerprint[2], ':');
    EXPECT_EQ(profile->hashFunction, zor::encryption::HASH_FUNC_SHA256);
}

// ---- call networking

TEST_F(EndpointSipServicesTest, NewCallsTakeTheProxyAndCredentials) {
    // Every row offers the same proxy user and password, so the flags show when they are used.
    // Mode 0 ignores the proxy, mode 1 sets it as outbound proxy, and mode 2 also turns on proxy
    // routing. A URL that does not parse loses the proxy but keeps the credentials, and an H.323
    // call takes nothing.
    struct Case {
        const char* name;
        int mode;
        std::string proxy;
        zor::sip::SIPSubType kind;
        bool serverAuth;
        bool outboundProxy;
        bool authentication;
        bool proxyRouting;
    };
    const Case cases[] = {
        {"no proxy, no credentials", 0, "sip:proxy.example.com", zor::sip::SIP_STANDARD, false,
         false, false, false},
        {"no proxy, server credentials", 0, "sip:proxy.example.com", zor::sip::SIP_STANDARD, true,
         false, true, false},
        {"outbound proxy", 1, "sip:proxy.example.com;lr", zor::sip::SIP_STANDARD, false, true, true,
         false},
        {"proxy routing", 2, "sip:198.51.100.7:5060", zor::sip::SIP_WEBRTC, true, true, true, true},
        {"proxy that does not parse", 1, "not a url", zor::sip::SIP_STANDARD, false, false, true,
         false},
        {"H.323 call", 2, "sip:proxy.example.com", zor::sip::SIP_H323, false, false, false, false},
    };
    zor::log::Category& category = zor::log::Category::GetInstance("endpoint");
    auto recorder = std::make_unique<zor::log::test::RecordingAppender>();
    // Taken before the move below hands the recorder to the category. It stays valid until the
    // appenders are removed, so the messages must be read before that.
    zor::log::test::RecordingAppender& log = *recorder;
    category.AddAppender(std::move(recorder));
    // At the lowest priority even the most detailed lines are recorded and searched for the
    // password.
    category.SetPriority(zor::log::Priority::Trace);
    for (const Case& c : cases) {
        OnLoop([&] {
            zor::sip::test::TestPointCall call("net@192.0.2.2", &endpoint, c.kind);
            CallProxySettings proxy;
            proxy.mode = c.mode;
            proxy.currentProxy = c.proxy;
            proxy.user = "proxyuser";
            proxy.password = "s3cret-proxy-pw";
            proxy.aor = "sip:bob@example.com";
            const auto server = c.serverAuth ? std::make_shared<SipAuthentication>() : nullptr;
            const auto given = SetupCallNetworking(call, proxy, server);
            EXPECT_EQ(call.outboundProxy != nullptr, c.outboundProxy) << c.name;
            EXPECT_EQ(call.autodiscoverProxy, c.proxyRouting) << c.name;
            EXPECT_EQ(call.authentication != nullptr, c.authentication) << c.name;
            // The return value is the very object set on the call, or null when the call got none.
            EXPECT_EQ(call.authentication, given) << c.name;
            if (server) {
                // Credentials of the server win over those of the proxy, as in the proxy routing
                // row, which has both.
                EXPECT_EQ(given, server) << c.name;
            }
        });
    }
    for (const std::string& line : log.Messages()) {
        EXPECT_EQ(line.find("s3cret-proxy-pw"), std::string::npos) << line;
    }
    // The category is shared by the process, so its appenders and priority are put back for later
    // tests.
    category.remove_all_appenders();
    category.SetPriority(zor::log::Priority::NotSet);
}

// The endpoint's own server parses SDP bodies without any set-up of the
// test's: an SRTP offer over UDP meets the policy, not the hardware check.
TEST_F(EndpointSideTest, ServicesInstallTheSdpSessionParser) {
    // SetUp installed a factory itself, so the server is rebuilt with the factory cleared. After
    // that only attaching the new server can have brought a parser back.
    OnLoop([&] {
        services->SetSipServer(nullptr);
        server.reset();
        zor::sip::SetSdpPayloadFactory(nullptr);
        server = std::make_unique<zor::sip::SipStandaloneServer>(
            &endpoint, zor::sip::test::MakeContact("sip:bob@192.0.2.2"), true);
        services->SetSipServer(server.get());
    });
    const std::string savp =
        "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
        "m=audio 4000 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 "
        "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n";
    // A plain INVITE gets 503 in RequestsReachTheEndpoint, so 488 shows that the body was parsed
    // and refused earlier.
    EXPECT_EQ(Send(Request("INVITE", "application/sdp", savp)), std::vector<int>{488});
    const auto last = LastResponse();
    ASSERT_TRUE(last);
    // The header value starts with the warning code; 302 stands for an incompatible transport
    // protocol.
    EXPECT_EQ(zor::sip::test::HeaderValue(*last, SipHeader::HDR_WARNING).rfind("302 ", 0), 0U)
        << zor::sip::test::HeaderValue(*last, SipHeader::HDR_WARNING);
}

}  // namespace
}  // namespace endpoint::test
