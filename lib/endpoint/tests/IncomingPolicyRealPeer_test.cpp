// The endpoint's SIP services against SIPp on loopback, through the real
// core and channels: one scenario per refusal of the incoming INVITE policy,
// with its status and Warning, and the requests outside dialogs.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "IncomingPolicyTestHost.h"
#include "PeerProcess.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "SippRequestScenario.h"
#include "zor/sip/SipPayloadFactory.h"

namespace endpoint::test {
namespace {

using zor::sip::test::SippOptions;
using zor::sip::test::SippPeer;

// Sends one SIP request at a time from a SIPp process to the real core on loopback and checks the
// answer through SIPp's exit status. A scenario joins the request and its expected reply to a
// function that prepares the host. Before each run the test installs a fresh host on the loop and
// applies that function; Run then writes the SIPp scenario, starts the process and waits for it.
// The server works with the same host object throughout, so a test assigns to it and never
// replaces the server. SIPp puts its own address in place of [local_ip].
const char* const kSdp =
    "v=0\r\no=- 1 1 IN IP4 [local_ip]\r\ns=-\r\nc=IN IP4 [local_ip]\r\nt=0 0\r\n";

// Pairs a request with the host state it needs, so that a table row holds both and the loop can
// apply the state just before sending.
struct Scenario : SippRequest {
    Scenario(const char* n, std::function<void(TestServicesHost&)> s) : setup(std::move(s)) {
        name = n;
    }

    std::function<void(TestServicesHost&)> setup;
};

class IncomingPolicyRealPeer : public zor::sip::test::SipCorePeerFixture {
protected:
    // A skip or a failed ASSERT leaves this method early, and GoogleTest still calls TearDown,
    // which may then find no server.
    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
        zor::sip::InstallSdpSessionFactory();
        // The core and SIPp share the loopback host, so each needs a port of its own; zero means
        // that none was found.
        m_port = zor::sip::test::FreeSipPort();
        m_peerPort = zor::sip::test::FreeSipPort();
        ASSERT_NE(m_port, 0);
        ASSERT_NE(m_peerPort, 0);
        zor::sip::test::SipCoreOptions core;
        // A derived fixture sets m_address in its constructor, which runs before SetUp, so the
        // core already binds to that address here.
        core.address = m_address;
        ASSERT_TRUE(StartCore(core));
        // The server belongs to the loop: it is created, used and destroyed there. Its contact
        // carries the address and port the core was started with.
        OnLoop([&] {
            SipURL contact;
            contact.FromString("sip:bob@" + m_address + ":" + std::to_string(m_port));
            server = std::make_unique<zor::sip::SipStandaloneServer>(
                &m_endpoint, SipContact(SipAddress(contact)), true);
            InstallEndpointSipServices(*server, host);
        });
    }
    // The server goes before the hardware handler it can reach through the host, and both go while
    // the loop still runs. The core stops next, and the process-wide SDP factory is removed last,
    // when no request can need it.
    void TearDown() override {
        OnLoop([&] {
            server.reset();
            host.hardware.reset();
        });
        SipCorePeerFixture::TearDown();
        zor::sip::SetSdpPayloadFactory(nullptr);
    }

    // `from`: the peer's own loopback address.
    int Run(const Scenario& s, const std::string& from = "127.0.0.1") {
        SippOptions options;
        options.directory = m_dir.Path();
        options.name = "policy";
        options.scenario = SippRequestScenario(s);
        options.port = m_peerPort;
        options.target = m_address + ":" + std::to_string(m_port);
        // SIPp gets 20 seconds and the wait 30, so SIPp has time to give up by itself and leave
        // its error file.
        options.seconds = 20;
        // "-s" sets the user part of the request URI, "-nr" turns off SIPp's UDP retransmissions,
        // and "-i" sets the local address, which is also what [local_ip] becomes in the SDP.
        options.extra = {"-s", "bob", "-nr", "-i", from};
        options.waitListening = false;
        SippPeer peer(std::move(options));
        const int status = peer.Wait(std::chrono::seconds(30));
        // The error text is an extra for the log. The status is returned even when there is no
        // readable error file, so the caller's check still fails the test.
        if (status != 0 && ::access(peer.ErrorPath().c_str(), R_OK) == 0) {
            ADD_FAILURE() << s.name << ": " << peer.Failure();
        }
        return status;
    }

    zor::sip::test::FakeEndpointInfo m_endpoint;
    std::string m_address = "127.0.0.1";
    std::uint16_t m_peerPort = 0;
    // Declared before the server, so it is destroyed after it: the services refer to this object.
    TestServicesHost host;
    std::unique_ptr<zor::sip::SipStandaloneServer> server;
};

TEST_F(IncomingPolicyRealPeer, EachRefusalWithItsStatusAndWarning) {
    auto none = [](TestServicesHost&) {};
    const std::string sdp = kSdp;
    std::vector<Scenario> rows;
    auto add = [&rows](Scenario s) { rows.push_back(std::move(s)); };
    {
        Scenario s{"to-tag", none};
        // A tag in To claims an existing dialog. None matches, hence 481.
        s.toTag = "x";
        s.code = 481;
        add(s);
    }
    {
        Scenario s{"message m-line", none};
        s.contentType = "application/sdp";
        s.body = sdp + "m=message 7394 TCP/MSRP *\n";
        s.code = 488;
        add(s);
    }
    {
        Scenario s{"sips over UDP", none};
        s.uriScheme = "sips";
        s.code = 480;
        // The pattern is a regular expression: "[^ ]+" takes the agent name after the code, and
        // the dot takes the opening quote of the text.
        s.expect = "Warning: 380 [^ ]+ .Use of SIPS is not allowed over an insecure transport";
        add(s);
    }
    {
        Scenario s{"RTP/SAVP over UDP", none};
        s.contentType = "application/sdp";
        s.body = sdp +
                 "m=audio 6000 RTP/SAVP 0\na=crypto:1 AES_CM_128_HMAC_SHA1_80 "
                 "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\n";
        s.code = 488;
        s.expect = "Warning: 302 [^ ]+ .Incompatible Transport Protocol";
        add(s);
    }
    {
        Scenario s{"reject non-SRTP offers",
                   [](TestServicesHost& h) { h.encryption = REJECT_NON_SRTP_OFFERS; }};
        s.contentType = "application/sdp";
        s.body = sdp + "m=audio 6000 RTP/AVP 0\n";
        s.code = 488;
        s.expect = "Warning: 302 ";
        add(s);
    }
    {
        Scenario s{"CSTA off", none};
        s.contentType = "application/csta+xml";
        s.body = "<x/>\n";
        // A CSTA body with the feature off gets 415, while the text/plain INVITE below gets 488.
        s.code = 415;
        add(s);
    }
    {
        Scenario s{"text/plain", none};
        s.contentType = "text/plain";
        s.body = "hello\n";
        s.code = 488;
        add(s);
    }
    {
        // The count is scripted, so the limit is reached without ten real calls.
        Scenario s{"ten calls ringing", [](TestServicesHost& h) { h.calls->ringing = 10; }};
        s.contentType = "application/sdp";
        s.body = sdp + "m=audio 6000 RTP/AVP 0\n";
        s.code = 503;
        add(s);
    }
    {
        // Two parts: the 2007 fallback SDP and a text part; neither can be
        // the main part.
        Scenario s{"Lync multipart, fallback part only",
                   [](TestServicesHost& h) { h.mode = KDCM_LyncServer; }};
        s.contentType = "multipart/alternative;boundary=b1";
        s.body =
            "--b1\nContent-Type: application/sdp\nContent-Disposition: session; "
            "handling=optional; ms-proxy-2007fallback\n\n" +
            sdp + "m=audio 6000 RTP/AVP 0\n--b1\nContent-Type: text/plain\n\nhello\n--b1--\n";
        s.code = 400;
        add(s);
    }
    {
        Scenario s{"OPTIONS", none};
        s.method = "OPTIONS";
        s.code = 200;
        add(s);
    }
    {
        Scenario s{"MESSAGE text/plain", none};
        s.method = "MESSAGE";
        s.contentType = "text/plain";
        s.body = "hello\n";
        s.code = 200;
        add(s);
    }
    {
        Scenario s{"MWI NOTIFY", none};
        s.method = "NOTIFY";
        // The event headers are the same in the next row; the body type alone turns 200 into 405.
        s.extra = "Event: message-summary\r\nSubscription-State: active\r\n";
        s.contentType = "application/simple-message-summary";
        s.body = "Messages-Waiting: yes\nVoice-Message: 2/8 (0/2)\n";
        s.code = 200;
        add(s);
    }
    {
        Scenario s{"MWI NOTIFY with a text/plain body", none};
        s.method = "NOTIFY";
        s.extra = "Event: message-summary\r\nSubscription-State: active\r\n";
        s.contentType = "text/plain";
        s.body = "x\n";
        s.code = 405;
        add(s);
    }
    for (const Scenario& s : rows) {
        // The host changes on the loop because the services read it there. The setup function runs
        // last so that it can override the fresh defaults.
        OnLoop([&] {
            host = TestServicesHost();
            host.hardware = std::make_unique<TestHardware>();
            s.setup(host);
        });
        EXPECT_EQ(Run(s), 0) << s.name;
    }
    // These counts belong to the last row, since every row starts with a new host: a NOTIFY
    // answered with 405 must not reach the mailbox callback.
    OnLoop([&] {
        EXPECT_EQ(host.mwiNotifies, 0);
        EXPECT_TRUE(host.calls->kinds.empty());
    });
}

// The endpoint on 127.0.0.2, its proxy on 127.0.0.4: with domain calls only,
// a caller on 127.0.0.3 is refused and the proxy's address is taken.
class IncomingPolicyDomainRealPeer : public IncomingPolicyRealPeer {
protected:
    IncomingPolicyDomainRealPeer() { m_address = "127.0.0.2"; }
};

TEST_F(IncomingPolicyDomainRealPeer, DomainCallsOnlyByTheProxysAddress) {
    auto domainOnly = [](TestServicesHost& h) {
        h.proxyMode = 1;
        h.domainCallsOnly = true;
        // The proxy is listed with port 5060 while SIPp sends from m_peerPort, so the call passes
        // by the address and not by the port.
        h.proxies = {zor::net::inet_address::from_string("127.0.0.4:5060")};
    };
    const std::string sdp = kSdp;
    Scenario outer{"caller outside the domain", domainOnly};
    outer.contentType = "application/sdp";
    outer.body = sdp + "m=audio 6000 RTP/AVP 0\n";
    outer.code = 403;
    Scenario proxied{"call through the proxy", domainOnly};
    proxied.contentType = "application/sdp";
    proxied.body = outer.body;
    // 100 Trying marks the INVITE as taken; the refused caller gets 403 instead.
    proxied.code = 100;
    proxied.method = "INVITE";
    const std::pair<const Scenario*, const char*> runs[] = {{&outer, "127.0.0.3"},
                                                            {&proxied, "127.0.0.4"}};
    for (const auto& [scenario, from] : runs) {
        OnLoop([&] {
            host.calls->acceptors.clear();
            host = TestServicesHost();
            host.hardware = std::make_unique<TestHardware>();
            scenario->setup(host);
        });
        EXPECT_EQ(Run(*scenario, from), 0) << scenario->name;
    }
    OnLoop([&] {
        // The host was renewed for the second run, so exactly one call of kind 0 comes from the
        // proxied INVITE. Its acceptor is dropped here because TearDown does not do it before the
        // server goes.
        EXPECT_EQ(host.calls->kinds, std::vector<int>{0});
        host.calls->acceptors.clear();
    });
}

}  // namespace
}  // namespace endpoint::test
