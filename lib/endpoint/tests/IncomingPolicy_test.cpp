/*
 * Feeds INVITEs as SIP text through the endpoint's services and checks the status, the Warning and
 * the kind of call that results. Small helpers put SDP together from a fixed head and chosen media
 * lines, and each INVITE gets its own identifiers. Table tests set the host on the loop, send one
 * request and compare what the host recorded. A derived fixture swaps the fake collection for the
 * real one to test the ringing limit end to end, and the last test calls the Lync body choice
 * directly, without a server.
 */
#include "endpoint/IncomingPolicy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "IncomingPolicyTestHost.h"
#include "endpoint/Calls.h"
#include "endpoint/EndpointInviteService.h"
#include "support/TestEndpoint.h"

namespace endpoint::test {
namespace {

using zor::sip::test::PeerRequest;

// `session` lands between the t= line and the first m= line, where attributes hold for all media.
// Lines placed at the front of `media` end up in the same spot, which is how the tests below add a
// session-level fingerprint.
std::string Sdp(const std::string& session, const std::string& media) {
    return "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n" + session +
           media;
}

const std::string kAudio = "m=audio 4000 RTP/AVP 0\r\n";
// SRTP by its profile, with the key in the offer: acceptable over TLS, and over UDP just when the
// policy allows it.
const std::string kSavpAudio =
    "m=audio 4000 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 "
    "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n";
// The same key on a plain RTP/AVP line. It counts as SRTP when best-effort SRTP is on and as an
// unencrypted offer otherwise.
const std::string kCryptoAvpAudio =
    "m=audio 4000 RTP/AVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 "
    "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n";
// A media line that is not RTP. Next to encrypted audio it must not make the offer count as
// unencrypted.
const std::string kBfcp = "m=application 5070 TCP/BFCP *\r\na=floorctrl:c-s\r\n";
// Has no m= line of its own, so it belongs to the session when put before the first media line.
const std::string kFingerprint =
    "a=fingerprint:sha-256 "
    "4A:AD:B9:B1:3F:82:18:3B:54:02:12:DF:3E:5D:49:6B:19:E5:7C:AB:4A:AD:B9:B1:3F:82:18:3B:54:02:"
    "12:DF\r\n";
// The line carries setup and, by default, a candidate but no fingerprint; the caller supplies
// that. Passing false leaves out the candidate, which is enough to stop the offer from counting as
// WebRTC.
std::string WebRtcLine(const std::string& kind, bool candidate = true) {
    return "m=" + kind + " 9 UDP/TLS/RTP/SAVPF 96\r\na=setup:actpass\r\n" +
           (candidate ? "a=candidate:1 1 UDP 2130706431 192.0.2.1 4000 typ host\r\n" : "");
}

// `n` audio descriptions, each on a port of its own.
std::string AudioLines(std::size_t n) {
    std::string lines;
    for (std::size_t i = 0; i < n; ++i) {
        // Ports go up in twos, leaving the odd one for RTCP: 4000, 4002 and so on. With n = 10000
        // the last port is 4000 + 2 * 9999 = 23998, still a valid port.
        lines += "m=audio " + std::to_string(4000 + 2 * i) + " RTP/AVP 0\r\n";
    }
    return lines;
}

PeerRequest Invite(const std::string& body = kAudio, const std::string& type = "application/sdp") {
    // The counter lives across tests, so no two requests share a Call-ID or branch. With a
    // repeated branch the transaction layer could take a new INVITE for a retransmission and the
    // policy would not see it.
    static unsigned n = 0;
    PeerRequest request;
    request.callId = "policy" + std::to_string(++n) + "@192.0.2.1";
    request.branch = "z9hG4bKpol" + std::to_string(n);
    request.contentType = type;
    // An SDP body gets the session head in front, any other type is sent as given, and an empty
    // body stays empty. Thus Invite("hello", "text/plain") sends just "hello", and Invite("", "")
    // sends neither body nor head.
    request.body = body.empty() ? "" : (type == "application/sdp" ? Sdp("", body) : body);
    return request;
}

// A Lync multipart INVITE: one SDP part marked as the 2007 fallback and
// nothing else to choose.
PeerRequest LyncFallbackOnly() {
    // Starts from an empty INVITE to get fresh identifiers; the type and the body are then set by
    // hand, because Invite adds the SDP head to the whole body and not to one part.
    PeerRequest request = Invite("", "");
    request.contentType = "multipart/alternative;boundary=b1";
    const std::string sdp = Sdp("", kAudio);
    request.body =
        "--b1\r\nContent-Type: application/sdp\r\nContent-Disposition: session; "
        "handling=optional; ms-proxy-2007fallback\r\n\r\n" +
        sdp + "\r\n--b1\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b1--\r\n";
    return request;
}

class IncomingPolicyTest : public EndpointServicesFixture {
protected:
    void SetUp() override {
        EndpointServicesFixture::SetUp();
        // Without a hardware handler each plain INVITE would end in 503 before the rule under test
        // could show.
        OnLoop([&] { host.hardware = std::make_unique<TestHardware>(); });
    }
};

// One INVITE with the host state and hop it arrives under. The request is a function, so it is
// built when its row runs, after the host has been set up.
struct Row {
    const char* name;
    std::function<void(TestServicesHost&)> setup;
    std::function<PeerRequest()> request;
    SipTransportType::Type transport;
    std::string remote;
    int code;             // first response
    // Compared as a prefix, so a row gives just the warn code, such as "302".
    std::string warning;  // in the Warning header; empty for none
    int kind;             // the call made; -1 for none
};

TEST_F(IncomingPolicyTest, EachRuleAnswersWithItsStatusAndWarning) {
    auto none = [](TestServicesHost&) {};
    auto domainOnly = [](TestServicesHost& h) {
        // The three fields work together: a proxy mode, the restriction itself and the addresses
        // it lets in. The rows below show that a loopback sender passes too, though it is not in
        // the list.
        h.proxyMode = 1;
        h.domainCallsOnly = true;
        h.proxies = {zor::net::inet_address::from_string("198.51.100.7:5060")};
    };
    const std::string udpPeer = "192.0.2.1:5070";
    // Many rows form pairs around one condition: nine ringing calls pass and ten give 503; the
    // bound on media descriptions passes and one more gives 488 with 399. The rows that count
    // media use TCP, as 10000 lines of at least 24 bytes make over 240000 bytes, more than a UDP
    // datagram holds.
    const Row rows[] = {
        {"to-tag", none,
         [] {
             PeerRequest r = Invite();
             r.toTag = "x";
             return r;
         },
         SipTransportType::UDP, udpPeer, 481, "", -1},
        {"message m-line", none, [] { return Invite("m=message 7394 TCP/MSRP *\r\n"); },
         SipTransportType::UDP, udpPeer, 488, "", -1},
        {"domain calls only, other sender", domainOnly, [] { return Invite(); },
         SipTransportType::UDP, udpPeer, 403, "", -1},
        {"domain calls only, proxy's address", domainOnly, [] { return Invite(); },
         SipTransportType::UDP, "198.51.100.7:40000", 100, "", 0},
        {"domain calls only, loopback", domainOnly, [] { return Invite(); }, SipTransportType::UDP,
         "127.0.0.1:5070", 100, "", 0},
        {"sips over UDP", none,
         [] {
             PeerRequest r = Invite();
             // Only the scheme of the request URI changes. Over UDP this gives 480, while the next
             // row sends the same URI over TLS and is accepted.
             r.uri = "sips:bob@192.0.2.2";
             return r;
         },
         SipTransportType::UDP, udpPeer, 480, "380", -1},
        {"sips over TLS", none,
         [] {
             PeerRequest r = Invite();
             r.uri = "sips:bob@192.0.2.2";
             return r;
         },
         SipTransportType::TLS, udpPeer, 100, "", 0},
        {"RTP/SAVP over UDP", none, [] { return Invite(kSavpAudio); }, SipTransportType::UDP,
         udpPeer, 488, "302", -1},
        {"RTP/SAVP over UDP with SRTP_WITHOUT_TLS",
         [](TestServicesHost& h) { h.encryption = SRTP_WITHOUT_TLS; },
         [] { return Invite(kSavpAudio); }, SipTransportType::UDP, udpPeer, 100, "", 0},
        {"RTP/SAVP over TLS", none, [] { return Invite(kSavpAudio); }, SipTransportType::TLS,
         udpPeer, 100, "", 0},
        {"reject non-SRTP, plain RTP/AVP",
         [](TestServicesHost& h) { h.encryption = REJECT_NON_SRTP_OFFERS; },
         [] { return Invite(kAudio); }, SipTransportType::TLS, udpPeer, 488, "302", -1},
        {"reject non-SRTP, best-effort crypto on RTP/AVP",
         [](TestServicesHost& h) {
             // Both flags are needed for 100: the first demands SRTP, the second lets a crypto
             // attribute on RTP/AVP satisfy it. The next row sends that audio without the second
             // flag and gets 488.
             h.encryption = REJECT_NON_SRTP_OFFERS | USE_MS_BEST_EFFORT_SRTP;
         },
         [] { return Invite(kCryptoAvpAudio + kBfcp); }, SipTransportType::TLS, udpPeer, 100, "",
         0},
        {"reject non-SRTP, crypto without best effort",
         [](TestServicesHost& h) { h.encryption = REJECT_NON_SRTP_OFFERS; },
         [] { return Invite(kCryptoAvpAudio); }, SipTransportType::TLS, udpPeer, 488, "302", -1},
        {"CSTA off", none, [] { return Invite("<x/>", "application/csta+xml"); },
         SipTransportType::UDP, udpPeer, 415, "", -1},
        {"CSTA with a proxy, not from it",
         [](TestServicesHost& h) {
             h.cstaEnabled = true;
             h.proxyMode = 1;
             h.proxies = {zor::net::inet_address::from_string("198.51.100.7:5060")};
         },
         [] { return Invite("<x/>", "application/csta+xml"); }, SipTransportType::UDP, udpPeer, 403,
         "", -1},
        {"text/plain", none, [] { return Invite("hello", "text/plain"); }, SipTransportType::UDP,
         udpPeer, 488, "", -1},
        {"ten ringing", [](TestServicesHost& h) { h.calls->ringing = 10; }, [] { return Invite(); },
         SipTransportType::UDP, udpPeer, 503, "", -1},
        {"nine ringing", [](TestServicesHost& h) { h.calls->ringing = 9; }, [] { return Invite(); },
         SipTransportType::UDP, udpPeer, 100, "", 0},
        {"no hardware handler", [](TestServicesHost& h) { h.hardware.reset(); },
         [] { return Invite(); }, SipTransportType::UDP, udpPeer, 503, "", -1},
        {"hardware stays inactive", [](TestServicesHost& h) { h.hardware->fail = true; },
         [] { return Invite(); }, SipTransportType::UDP, udpPeer, 503, "", -1},
        {"no call collection", [](TestServicesHost& h) { h.calls.reset(); },
         [] { return Invite(); }, SipTransportType::UDP, udpPeer, 480, "", -1},
        {"Lync multipart, fallback part only",
         [](TestServicesHost& h) { h.mode = KDCM_LyncServer; }, LyncFallbackOnly,
         SipTransportType::UDP, udpPeer, 400, "", -1},
        {"networking down", [](TestServicesHost& h) { h.networkingDown = true; },
         [] { return Invite(); }, SipTransportType::UDP, udpPeer, 406, "", -1},
        {"call object fails", [](TestServicesHost& h) { h.calls->fail = true; },
         [] { return Invite(); }, SipTransportType::UDP, udpPeer, 406, "", -1},
        {"media descriptions at the bound", none,
         [] { return Invite(AudioLines(IncomingPolicy::kMaxMediaDescriptions)); },
         SipTransportType::TCP, udpPeer, 100, "", 0},
        {"media descriptions past the bound", none,
         [] { return Invite(AudioLines(IncomingPolicy::kMaxMediaDescriptions + 1)); },
         SipTransportType::TCP, udpPeer, 488, "399", -1},
        {"ten thousand media descriptions", none, [] { return Invite(AudioLines(10000)); },
         SipTransportType::TCP, udpPeer, 488, "399", -1},
    };
    for (const Row& row : rows) {
        OnLoop([&] {
            // A fresh host per row keeps one row's limits and counts out of the next. The hardware
            // is installed before setup runs, because some rows remove it or make it fail.
            host = TestServicesHost();
            host.hardware = std::make_unique<TestHardware>();
            row.setup(host);
        });
        std::string warning;
        const std::vector<int> codes =
            Send(row.request(), Hop(row.transport, row.remote), &warning);
        ASSERT_FALSE(codes.empty()) << row.name;
        // The first code decides, because an accepted call may send more responses after its 100.
        EXPECT_EQ(codes.front(), row.code) << row.name;
        if (row.warning.empty()) {
            // An empty expectation is a check as well: the response must carry no Warning.
            EXPECT_EQ(warning, "") << row.name;
        } else {
            // rfind with position 0 looks at the start alone, so "302" matches a header that
            // begins with 302 and not one that has those digits later.
            EXPECT_EQ(warning.rfind(row.warning, 0), 0U) << row.name << ": " << warning;
        }
        if (row.kind >= 0) {
            // Guards the dereference below. Comparing the whole list also catches a second call
            // made for the same INVITE.
            ASSERT_TRUE(host.calls);
            EXPECT_EQ(host.calls->kinds, std::vector<int>{row.kind}) << row.name;
        } else if (host.calls) {
            // A refusal must come before any call is created. The row without a collection has
            // nothing to look at and is passed over.
            EXPECT_TRUE(host.calls->kinds.empty()) << row.name;
        }
        OnLoop([&] {
            // Acceptors are dropped on the loop while their services exist, before the next row
            // replaces the host. The collection may be null after the row that removed it.
            if (host.calls) {
                host.calls->acceptors.clear();
            }
        });
    }
}

// The table compares warn codes; this test fixes the texts. The quotes are part of each searched
// string, so words added before or after the text would fail the check.
TEST_F(IncomingPolicyTest, WarningTextsAreTheSystemsOwn) {
    std::string warning;
    PeerRequest sips = Invite();
    sips.uri = "sips:bob@192.0.2.2";
    // The default hop is UDP, which is what makes both the sips URI and the RTP/SAVP offer
    // unacceptable.
    Send(sips, Hop(), &warning);
    EXPECT_NE(warning.find("\"Use of SIPS is not allowed over an insecure transport\""),
              std::string::npos)
        << warning;
    Send(Invite(kSavpAudio), Hop(), &warning);
    EXPECT_NE(warning.find("\"Incompatible Transport Protocol\""), std::string::npos) << warning;
    Send(Invite(AudioLines(IncomingPolicy::kMaxMediaDescriptions + 1)), Hop(), &warning);
    EXPECT_NE(warning.find("\"Too many media descriptions\""), std::string::npos) << warning;
}

// Kind 3 needs a setup attribute, a fingerprint and a candidate for each media line, where the
// first two may stand at session level. If one line of two falls short, the whole offer drops to
// kind 0. A lone video line gives 4, and application sharing beside audio gives 2.
TEST_F(IncomingPolicyTest, OfferChoosesTheCallKind) {
    struct Case {
        const char* name;
        std::function<PeerRequest()> request;
        int kind;
    };
    const Case cases[] = {
        {"audio and video, both WebRTC-style",
         [] { return Invite(kFingerprint + WebRtcLine("audio") + WebRtcLine("video")); }, 3},
        {"video line lacks a candidate",
         [] { return Invite(kFingerprint + WebRtcLine("audio") + WebRtcLine("video", false)); }, 0},
        {"one WebRTC-style audio line", [] { return Invite(kFingerprint + WebRtcLine("audio")); },
         3},
        {"setup and fingerprint at session level",
         [] {
             // Both attributes come before the m= line, so the media line inherits them; the
             // candidate stays with its media.
             return Invite("a=setup:actpass\r\n" + kFingerprint +
                           "m=audio 9 UDP/TLS/RTP/SAVPF 96\r\n"
                           "a=candidate:1 1 UDP 2130706431 192.0.2.1 4000 typ host\r\n");
         },
         3},
        {"no setup anywhere",
         [] {
             // The same offer without setup. Fingerprint, profile and candidate together are not
             // enough, and the call is of kind 0.
             return Invite(kFingerprint +
                           "m=audio 9 UDP/TLS/RTP/SAVPF 96\r\n"
                           "a=candidate:1 1 UDP 2130706431 192.0.2.1 4000 typ host\r\n");
         },
         0},
        {"one WebRTC-style video line", [] { return Invite(kFingerprint + WebRtcLine("video")); },
         4},
        {"application sharing",
         [] { return Invite(kAudio + "m=applicationsharing 5000 TCP/RTP/AVP 127\r\n"); }, 2},
        {"plain audio", [] { return Invite(kAudio); }, 0},
        {"WebRTC client presentation without a body",
         [] {
             PeerRequest r = Invite("", "");
             // With no SDP to judge by, the kind comes from the headers: a WebRTC client's
             // User-Agent together with a presentation id gives 4.
             r.extra = "User-Agent: WebRTC-Client/1.0\r\nPresentation-Conversation-Id: 77\r\n";
             return r;
         },
         4},
        {"the same with X-FX-WebRTC",
         [] {
             PeerRequest r = Invite("", "");
             // The added third header cancels that choice, and the bodiless INVITE becomes an
             // ordinary call of kind 0.
             r.extra =
                 "User-Agent: WebRTC-Client/1.0\r\nPresentation-Conversation-Id: 77\r\n"
                 "X-FX-WebRTC: 1\r\n";
             return r;
         },
         0},
    };
    for (const Case& c : cases) {
        OnLoop([&] {
            // Just the records are cleared here and the host is kept, since no case changes a
            // setting.
            host.calls->kinds.clear();
            host.calls->acceptors.clear();
        });
        const std::vector<int> codes = Send(c.request(), Hop());
        // The whole list is compared: the recording acceptor sends no ringing, so 100 has to be
        // the sole response.
        EXPECT_EQ(codes, std::vector<int>{100}) << c.name;
        EXPECT_EQ(host.calls->kinds, std::vector<int>{c.kind}) << c.name;
    }
}

TEST_F(IncomingPolicyTest, CstaAndConferenceInvitesGoToTheirServices) {
    // The proxy mode stays 0, so a CSTA INVITE from any sender gets as far as the session.
    OnLoop([&] { host.cstaEnabled = true; });
    // The host makes no session or acceptor: the SIP layer answers 406.
    EXPECT_EQ(Send(Invite("<x/>", "application/csta+xml"), Hop()), std::vector<int>{406});
    // The count tells this 406 from one sent by the policy, which would leave it at zero.
    EXPECT_EQ(host.cstaSessions, 1);
    EXPECT_EQ(Send(Invite("<c/>", "application/ms-conf-invite+xml"), Hop()), std::vector<int>{406});
    EXPECT_EQ(host.confInvites, 1);
    // Neither body type may fall through to the ordinary call path.
    EXPECT_TRUE(host.calls->kinds.empty());
}

// A conference invitation passes the same sender checks as a call before it
// reaches the conference invite service.
TEST_F(IncomingPolicyTest, ConferenceInvitationsPassTheSenderChecks) {
    // The URI is a parameter because the sips rows differ from the others in their scheme.
    const auto invitation = [](const std::string& uri) {
        PeerRequest r = Invite("<c/>", "application/ms-conf-invite+xml");
        r.uri = uri;
        return r;
    };
    const auto domainOnly = [](TestServicesHost& h) {
        h.proxyMode = 1;
        h.domainCallsOnly = true;
        h.proxies = {zor::net::inet_address::from_string("198.51.100.7:5060")};
    };
    const auto none = [](TestServicesHost&) {};
    const struct {
        const char* name;
        std::function<void(TestServicesHost&)> setup;
        const char* uri;
        SipTransportType::Type transport;
        const char* remote;
        int code;
        // Tells apart two cases that share a code. With networking down the policy itself answers
        // 406 and the count stays 0; an invitation that passes also ends in 406, as the host
        // returns no acceptor, but the count is 1.
        int reached;
    } rows[] = {
        {"domain calls only, other sender", domainOnly, "sip:bob@192.0.2.2",
         SipTransportType::UDP, "192.0.2.1:5070", 403, 0},
        {"domain calls only, proxy's address", domainOnly, "sip:bob@192.0.2.2",
         SipTransportType::UDP, "198.51.100.7:40000", 406, 1},
        {"sips over UDP", none, "sips:bob@192.0.2.2", SipTransportType::UDP, "192.0.2.1:5070", 480,
         0},
        {"sips over TLS", none, "sips:bob@192.0.2.2", SipTransportType::TLS, "192.0.2.1:5070", 406,
         1},
        {"networking down", [](TestServicesHost& h) { h.networkingDown = true; },
         "sip:bob@192.0.2.2", SipTransportType::UDP, "192.0.2.1:5070", 406, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OnLoop([&] {
            // Starts the count from zero in each row, so `reached` is a plain 0 or 1 and not a
            // running total.
            host = TestServicesHost();
            host.hardware = std::make_unique<TestHardware>();
            row.setup(host);
        });
        const std::vector<int> codes =
            Send(invitation(row.uri), Hop(row.transport, row.remote));
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), row.code);
        // Read on the loop, where the service raises it.
        EXPECT_EQ(OnLoop([&] { return host.confInvites; }), row.reached);
        EXPECT_TRUE(host.calls->kinds.empty());
    }
}

// Each request meets one of the two conditions: the first comes over the registration flow from an
// address that is not the proxy's, the second from the proxy over another hop. Either is enough.
TEST_F(IncomingPolicyTest, CstaSessionFromTheRegistrationFlowOrProxy) {
    OnLoop([&] {
        host.cstaEnabled = true;
        host.proxyMode = 2;
        host.proxies = {zor::net::inet_address::from_string("198.51.100.7:5060")};
        // Hops are compared as a whole, so the request below has to use the same transport and
        // remote address, and the same default local address.
        host.registrationFlow = Hop(SipTransportType::TCP, "203.0.113.9:5060");
    });
    EXPECT_EQ(Send(Invite("<x/>", "application/csta+xml"),
                   Hop(SipTransportType::TCP, "203.0.113.9:5060")),
              std::vector<int>{406});
    EXPECT_EQ(Send(Invite("<x/>", "application/csta+xml"),
                   Hop(SipTransportType::UDP, "198.51.100.7:5060")),
              std::vector<int>{406});
    // Both answers are 406 with or without a session, so this count is the proof that neither
    // request was refused by the sender check.
    EXPECT_EQ(host.cstaSessions, 2);
}

TEST_F(IncomingPolicyTest, DialogTakesTheHopsLocalContact) {
    // TLS makes the difference visible: the host's secure contact URL is used for the dialog,
    // while the server was created with a plain sip contact.
    Send(Invite(), Hop(SipTransportType::TLS));
    // ASSERT stops the test here, because front() on an empty list is undefined.
    ASSERT_EQ(host.calls->acceptors.size(), 1U);
    const SipContact& contact = host.calls->acceptors.front()->GetContext()->local.contact;
    ASSERT_NE(contact.GetSipURL(), nullptr);
    EXPECT_EQ(contact.GetSipURL()->GetUser(), "bob");
    EXPECT_EQ(contact.GetSipURL()->GetTransport().GetType(), SipTransportType::TLS);
    // The instance id is kept in the contact in angle brackets, so they are added to the host's
    // plain value.
    EXPECT_EQ(LocalContact::GetInstanceFromAddress(contact), "<" + host.instanceId + ">");
    // The server keeps its own contact for the requests of every transport.
    const SipContact& own = server->GetContext()->local.contact;
    ASSERT_NE(own.GetSipURL(), nullptr);
    // The full text is compared, so a dialog that changed the shared contact in place would be
    // noticed here.
    EXPECT_EQ(own.GetSipURL()->ToString(), "sip:bob@192.0.2.2");
}

// The test endpoint's own call collection takes the INVITEs: each becomes a
// ringing call of the offer's kind, and the eleventh ringing one is refused.
class IncomingPolicyCallsTest : public IncomingPolicyTest {
protected:
    // Built from the inside out: the collection takes a raw pointer to the endpoint, the adapter
    // wraps the collection, and the host borrows the adapter. A test in this fixture must not
    // assign a new host, as that would drop the borrowed pointer and bring back the fake
    // collection.
    void SetUp() override {
        IncomingPolicyTest::SetUp();
        OnLoop([&] {
            testEndpoint = std::make_shared<TestEndpoint>(
                "policy", zor::base::SettingsIO::CreateDummySettingsIO("policy"));
            collection = std::make_shared<Calls>(testEndpoint.get());
            incoming = std::make_unique<CollectionIncomingCalls>(collection);
            host.collection = incoming.get();
        });
    }
    void TearDown() override {
        OnLoop([&] {
            // The host lets go first, so that no INVITE can reach an adapter that is being
            // destroyed; the rest follows in the reverse order of creation. All of it happens
            // before the base class destroys the server.
            host.collection = nullptr;
            incoming.reset();
            collection.reset();
            testEndpoint.reset();
        });
        IncomingPolicyTest::TearDown();
    }

    std::shared_ptr<TestEndpoint> testEndpoint;
    std::shared_ptr<Calls> collection;
    std::unique_ptr<CollectionIncomingCalls> incoming;
};

TEST_F(IncomingPolicyCallsTest, TenCallsRingAndTheEleventhIsRefused) {
    // A real call starts to ring, so 180 follows the 100, unlike with the recording acceptor.
    const std::vector<int> ringing{100, 180};
    EXPECT_EQ(Send(Invite(kFingerprint + WebRtcLine("audio") + WebRtcLine("video")), Hop()),
              ringing);
    OnLoop([&] {
        ASSERT_EQ(collection->GetCount(), 1U);
        // The first INVITE offers WebRTC audio and video, so this checks that the kind chosen by
        // the policy reaches the real call object.
        EXPECT_EQ(collection->GetCall(std::size_t{0})->GetSipSubType(), zor::sip::SIP_WEBRTC);
        EXPECT_EQ(collection->CountRingingCalls(), 1U);
    });
    // Starts at 1 because one call rings already: nine more make ten. The tenth INVITE is still
    // accepted, as it finds nine ringing.
    for (int i = 1; i < 10; ++i) {
        EXPECT_EQ(Send(Invite(), Hop()), ringing) << i;
    }
    OnLoop([&] { EXPECT_EQ(collection->CountRingingCalls(), 10U); });
    // The eleventh finds ten ringing calls and is refused at once, with neither 100 nor 180 before
    // the 503.
    EXPECT_EQ(Send(Invite(), Hop()), std::vector<int>{503});
    // The refused INVITE must leave no call behind in the collection.
    OnLoop([&] { EXPECT_EQ(collection->GetCount(), 10U); });
}

// Runs without a fixture, so it installs the SDP factory before the requests are built and removes
// it at the end. A fallback part is passed over unless it offers application sharing; a part with
// no disposition can be chosen; if nothing is left, the result is 400.
TEST(IncomingPolicyLync, MainPartChoice) {
    zor::sip::InstallSdpSessionFactory();
    const std::string sdp = Sdp("", kAudio);
    const std::string sharing = Sdp("", kAudio + "m=applicationsharing 5000 TCP/RTP/AVP 127\r\n");
    auto multipart = [](const std::string& parts) {
        PeerRequest r = Invite("", "");
        r.contentType = "multipart/alternative;boundary=b1";
        // `parts` must end with a line break, which `part` provides, so that the closing boundary
        // starts its own line.
        r.body = parts + "--b1--\r\n";
        return r.Build();
    };
    auto part = [](const std::string& disposition, const std::string& body) {
        return "--b1\r\nContent-Type: application/sdp\r\n" +
               (disposition.empty() ? "" : "Content-Disposition: " + disposition + "\r\n") +
               "\r\n" + body + "\r\n";
    };
    const std::string fallback = "session; handling=optional; ms-proxy-2007fallback";
    struct Case {
        const char* name;
        std::shared_ptr<SipRequest> request;
        int code;
        // 99 stands for no choice; it lies outside the two parts and switches off the comparison
        // below.
        std::size_t mainPart;  // index among the parts
    };
    const Case cases[] = {
        {"fallback then plain session",
         multipart(part(fallback, sdp) + part("session; handling=optional", sdp)), 200, 1},
        {"fallback with application sharing",
         multipart(part(fallback, sharing) + part("session", sdp)), 200, 0},
        {"fallback and a part without disposition", multipart(part(fallback, sdp) + part("", sdp)),
         200, 1},
        {"only fallbacks", multipart(part(fallback, sdp) + part(fallback, sdp)), 400, 99},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.request) << c.name;
        // Fixes the number of parts first, so the index below is in range and a parsing change is
        // not mistaken for a wrong choice.
        ASSERT_EQ(c.request->GetParts().size(), 2U) << c.name;
        EXPECT_EQ(IncomingPolicy::ProcessLyncInvite(c.request).GetCode(), c.code) << c.name;
        if (c.mainPart < 2) {
            // Compares with the part itself and not its text, as two parts here may have identical
            // SDP. For "fallback then plain session" the expected part is index 1.
            EXPECT_EQ(c.request->GetMainPart(), c.request->GetParts()[c.mainPart]) << c.name;
        }
    }
    zor::sip::SetSdpPayloadFactory(nullptr);
}

}  // namespace
}  // namespace endpoint::test
