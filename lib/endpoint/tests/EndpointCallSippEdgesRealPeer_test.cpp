// Edges of our INVITE against SIPp, with real media sockets in a network
// namespace of the test's own (veth pair, SIP on 127.0.0.1): a 488 with
// warning 302 to our SRTP offer gives a second INVITE in plain RTP; a 486
// with the call-to-self error code ends with reason 7; a 2xx that crosses
// our CANCEL, or one whose plain answer ends a call that requires SRTP, is
// acknowledged and ended with BYE; a peer that rings and then stays silent
// is hung up and released, on a simulated clock; the answer's name for its
// sender becomes the remote party's.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EndpointCallMediaTestSupport.h"
#include "IsolatedNetwork.h"
#include "PointCallPeerFixture.h"
#include "SimulatedClock.h"
#include "SipCorePeer.h"
#include "SippCallFixture.h"
#include "SippPeer.h"
#include "zor/sip/SipCore.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;
using zor::sip::test::MakeAddress;
using zor::sip::test::MakeContact;
using zor::sip::test::SippTraceEntry;

constexpr std::uint32_t kSrtpOffers = 1, kRejectPlain = 4, kRetryWithoutSrtp = 8,
                        kSrtpWithoutTls = 16, kBestEffort = 32;

// The endpoint call's own INVITE handling over the media call's sessions.
class EdgeCall : public MediaCall {
public:
    using MediaCall::MediaCall;
    void onSipTransportSelected(zor::sip::SipInviteClient* client,
                                const zor::sip::Hop& hop) override {
        EndpointCall::onSipTransportSelected(client, hop);
    }
    bool retryOnIncompatibleTransportProtocol() override {
        return EndpointCall::retryOnIncompatibleTransportProtocol();
    }
    void onError(Error error) override { EndpointCall::onError(error); }
    void onUpdatedContext() override { EndpointCall::onUpdatedContext(); }
};

class EdgeEndpoint : public MediaEndpoint {
public:
    using MediaEndpoint::MediaEndpoint;
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   SIPSubType subType) override {
        return std::make_shared<EdgeCall>(*this, id, subType);
    }
    std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService& service,
                                                   SIPSubType subType) override {
        return std::make_shared<EdgeCall>(*this, service, subType);
    }
};

// SIPp's response to the request it received last, which opened the
// dialog: its To gains SIPp's tag; `cseq` replaces that request's CSeq line.
std::string PeerSends(const std::string& status, const std::string& extra = "",
                      const std::string& sdp = "", const std::string& cseq = "[last_CSeq:]",
                      const std::string& to = "[last_To:];tag=[pid]sipp[call_number]",
                      const std::string& contact = "<sip:bob@[local_ip]:[local_port]>") {
    return "  <send><![CDATA[\nSIP/2.0 " + status + "\n[last_Via:]\n[last_From:]\n" + to +
           "\n[last_Call-ID:]\n" + cseq + "\nContact: " + contact + "\n" + extra +
           (sdp.empty() ? "Content-Length: 0\n\n"
                        : "Content-Type: application/sdp\nContent-Length: [len]\n\n" + sdp) +
           "]]></send>\n";
}

// The same within the dialog, where the To already has SIPp's tag.
std::string PeerSendsInDialog(const std::string& status, const std::string& sdp = "") {
    return PeerSends(status, "", sdp, "[last_CSeq:]", "[last_To:]");
}

std::string PeerReceives(const std::string& method) {
    return "  <recv request=\"" + method + "\"/>\n";
}

const std::string kPeerSdp =
    "v=0\no=- 1 1 IN IP4 198.18.0.2\ns=-\nc=IN IP4 198.18.0.2\nt=0 0\n"
    "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n";

// "METHOD cseq" of each request SIPp received, in order, each once
// (retransmissions left out).
std::vector<std::string> Requests(const std::vector<SippTraceEntry>& trace) {
    std::vector<std::string> seen;
    for (const auto& entry : trace) {
        if (!entry.received || entry.startLine.rfind("SIP/", 0) == 0) {
            continue;
        }
        const auto at = entry.text.find("\nCSeq:");
        const auto end = entry.text.find('\n', at + 1);
        std::string cseq = at == std::string::npos ? "" : entry.text.substr(at + 7, end - at - 7);
        while (!cseq.empty() && (cseq.back() == '\r' || cseq.back() == ' ')) {
            cseq.pop_back();
        }
        const std::string key = entry.startLine.substr(0, entry.startLine.find(' ')) + " " + cseq;
        if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
            seen.push_back(key);
        }
    }
    return seen;
}

std::string BodyOf(const std::string& message) {
    const auto at = message.find("\n\n");
    return at == std::string::npos ? "" : message.substr(at + 2);
}

// "type port" of each m= line of an SDP text.
std::vector<std::string> MediaLines(const std::string& sdp) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while ((at = sdp.find("m=", at)) != std::string::npos) {
        if (at == 0 || sdp[at - 1] == '\n') {
            const auto second = sdp.find(' ', sdp.find(' ', at) + 1);
            lines.push_back(sdp.substr(at + 2, second - at - 2));
        }
        at += 2;
    }
    return lines;
}

class EndpointCallSippEdgesRealPeer : public SippCallFixture<EdgeEndpoint> {
protected:
    EndpointCallSippEdgesRealPeer() : SippCallFixture(m_recorder) {}
    StateRecorder m_recorder;
};

TEST_F(EndpointCallSippEdgesRealPeer, Refused488Warning302RetriesInPlainRtp) {
    VELMORA_NET_ISOLATED(.veth = true);
    Begin();
    OnLoop([&] { m_ep->policy = kSrtpOffers | kRetryWithoutSrtp | kSrtpWithoutTls; });
    auto peer = CallPeer(
        "retry", PeerReceives("INVITE") +
                     PeerSends("488 Not Acceptable Here",
                               "Warning: 302 sipp.example \"Incompatible transport protocol\"\n") +
                     PeerReceives("ACK") + PeerReceives("INVITE") +
                     PeerSends("200 OK", "", kPeerSdp) + PeerReceives("ACK") + PeerReceives("BYE") +
                     PeerSendsInDialog("200 OK"));
    ASSERT_TRUE(peer->Started()) << peer->Failure();
    ASSERT_TRUE(CallIs(zor::sip::ESTABLISHED)) << Log();
    OnLoop([&] { m_call->Hangup(); });
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();

    std::vector<std::string> offers;
    for (const auto& entry : Trace()) {
        if (entry.received && entry.startLine.rfind("INVITE ", 0) == 0 &&
            (offers.empty() || BodyOf(entry.text) != offers.back())) {
            offers.push_back(BodyOf(entry.text));
        }
    }
    ASSERT_EQ(offers.size(), 2u) << Log();
    EXPECT_NE(offers[0].find(" RTP/SAVP "), std::string::npos) << offers[0];
    EXPECT_NE(offers[0].find("a=crypto:"), std::string::npos) << offers[0];
    std::printf("second INVITE's SDP:\n%s\n", offers[1].c_str());
    EXPECT_NE(offers[1].find("m=audio "), std::string::npos) << offers[1];
    EXPECT_EQ(offers[1].find("SAVP"), std::string::npos) << offers[1];
    EXPECT_EQ(offers[1].find("a=crypto:"), std::string::npos) << offers[1];
    OnLoop([&] {
        EXPECT_EQ(m_recorder.Take().back(), "FINISHED 0");
        const auto& signaling = *m_call->GetCallInfo().signalingInfo;
        EXPECT_EQ(signaling.inviteResponseCode, 200);
        EXPECT_NE(signaling.sipVias.find("SIP/2.0/UDP 127.0.0.1"), std::string::npos)
            << signaling.sipVias;
        EXPECT_EQ(m_call->GetCallInfo().remoteUrl.rfind("sip:bob@127.0.0.1:", 0), 0u);
    });
}

// The party that answers our INVITE names itself in its 200: by an asserted
// identity, in its To or in its Contact; the call's record takes that name
// as the remote party's, and without one the remote party stays unnamed
// (its URL the dialled one).
TEST_F(EndpointCallSippEdgesRealPeer, TheAnswerNamesTheRemoteParty) {
    VELMORA_NET_ISOLATED(.veth = true);
    Begin();
    const std::string tag = ";tag=[pid]sipp[call_number]";
    const std::string bob = "<sip:bob@[local_ip]:[local_port]>";
    const struct {
        const char* name;
        std::string extra, to, contact;
        const char* shown;
    } cases[] = {
        {"to", "", "To: \"Bob Far\" " + bob + tag, bob, "Bob Far"},
        {"asserted", "P-Asserted-Identity: \"Bob Asserted\" <sip:bob@example.org>\n",
         "[last_To:]" + tag, bob, "Bob Asserted"},
        {"contact", "", "[last_To:]" + tag, "\"Bob Contact\" " + bob, "Bob Contact"},
        {"none", "", "[last_To:]" + tag, bob, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = CallPeer(
            c.name, PeerReceives("INVITE") + PeerSends("180 Ringing") +
                        PeerSends("200 OK", c.extra, kPeerSdp, "[last_CSeq:]", c.to, c.contact) +
                        PeerReceives("ACK") + PeerReceives("BYE") + PeerSendsInDialog("200 OK"));
        ASSERT_TRUE(peer->Started()) << peer->Failure();
        ASSERT_TRUE(CallIs(zor::sip::ESTABLISHED)) << Log();
        OnLoop([&] {
            EXPECT_EQ(m_call->GetCallInfo().remoteDisplayName, c.shown);
            EXPECT_EQ(m_call->GetCallInfo().remoteUrl.rfind("sip:bob@127.0.0.1:", 0), 0u);
            m_call->Hangup();
        });
        EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
        ASSERT_TRUE(CallIs(zor::sip::FINISHED)) << Log();
        OnLoop([&] { EXPECT_EQ(m_call->GetCallInfo().remoteDisplayName, c.shown); });
    }
}

// Outcomes of our INVITE that the peer steers; the requests it received,
// retransmissions left out, and our last call-state event.
TEST_F(EndpointCallSippEdgesRealPeer, PeerSteeredEndsOfOurInvite) {
    VELMORA_NET_ISOLATED(.veth = true);
    Begin();
    struct Case {
        const char* name;
        std::string scenario;
        bool hangUpWhenRinging;
        std::vector<std::string> requests;
        const char* last;
        std::uint32_t policy = 0;
    };
    const Case cases[] = {
        {"self-refusal",
         PeerReceives("INVITE") +
             PeerSends("486 Busy Here", "Zelvane.ErrorCode: -100 \"CallToSelfRefused\"\n") +
             PeerReceives("ACK"),
         false,
         {"INVITE 1 INVITE", "ACK 1 ACK"},
         "FINISHED 7"},
        // The 2xx crosses our CANCEL: it still gets its ACK, then a BYE.
        {"late-2xx",
         PeerReceives("INVITE") + PeerSends("180 Ringing") + PeerReceives("CANCEL") +
             PeerSends("200 OK") +
             PeerSends("200 OK", "", kPeerSdp, "CSeq: [last_cseq_number] INVITE") +
             PeerReceives("ACK") + PeerReceives("BYE") + PeerSendsInDialog("200 OK"),
         true,
         {"INVITE 1 INVITE", "CANCEL 1 CANCEL", "ACK 1 ACK", "BYE 2 BYE"},
         "FINISHED 0"},
        // SRTP is required and the 2xx answers in plain RTP: the call ends,
        // and the dialog the 2xx made is acknowledged and ended.
        {"plain-answer",
         PeerReceives("INVITE") + PeerSends("200 OK", "", kPeerSdp) + PeerReceives("ACK") +
             PeerReceives("BYE") + PeerSendsInDialog("200 OK"),
         false,
         {"INVITE 1 INVITE", "ACK 1 ACK", "BYE 2 BYE"},
         "FINISHED 4",
         kSrtpOffers | kRejectPlain | kSrtpWithoutTls | kBestEffort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnLoop([&] { m_ep->policy = c.policy; });
        auto peer = CallPeer(c.name, c.scenario);
        ASSERT_TRUE(peer->Started()) << peer->Failure();
        if (c.hangUpWhenRinging) {
            ASSERT_TRUE(CallIs(zor::sip::CALL_RINGING)) << Log();
            OnLoop([&] { m_call->Hangup(); });
        }
        EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
        ASSERT_TRUE(CallIs(zor::sip::FINISHED)) << Log();
        EXPECT_EQ(Requests(Trace()), c.requests) << Log();
        OnLoop([&] {
            const auto events = m_recorder.Take();
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back(), c.last);
        });
    }
}

// Whether a UDP socket can be bound to `port` of the media address.
bool PortIsFree(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return false;
    }
    const sockaddr_in address = zor::net::inet_address::from_string(
                                    std::string(zor::net::test::IsolatedVeth::kAddress) + ":" +
                                    std::to_string(port))
                                    .ipv4_address();
    const bool bound =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// SIPp rings and then says nothing more, also not to our CANCEL or BYE. A
// ringing that followed a 100 lasts the call's whole day; a 180 that came
// first is waited on for the INVITE transaction's 60 s only, whose time-out
// ends the early dialog itself. Either way the call ends as unanswered, the
// CANCEL goes and the call's media ports are free; after the day, 64 * T1
// after the CANCEL the INVITE is given up and its early dialog ended with a
// BYE. Then nothing of the call is left.
TEST_F(EndpointCallSippEdgesRealPeer, SilentPeerAfterRingingIsHungUpAndReleased) {
    VELMORA_NET_ISOLATED(.veth = true);
    zor::base::test::SimulatedClock clock;
    // Runs the simulated time on in steps, letting the loop take each one.
    const auto run = [&](std::chrono::milliseconds total, std::chrono::milliseconds step) {
        for (std::chrono::milliseconds done{0}; done < total; done += step) {
            clock.Advance(std::min(step, total - done));
            OnLoop([] {});
        }
    };
    const auto received = [&](const std::string& method) {
        const auto requests = Requests(Trace());
        return std::any_of(requests.begin(), requests.end(), [&](const std::string& request) {
            return request.rfind(method + " ", 0) == 0;
        });
    };
    Begin();
    struct Case {
        const char* name;
        std::string provisionals;
        std::chrono::seconds rings;
        bool bye;
    };
    const Case cases[] = {
        {"trying-then-ringing", PeerSends("100 Trying") + PeerSends("180 Ringing"),
         std::chrono::hours(24), true},
        {"ringing-alone", PeerSends("180 Ringing"), std::chrono::seconds(60), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool bye = c.bye;
        auto peer = CallPeer(c.name,
                             PeerReceives("INVITE") + c.provisionals + PeerReceives("CANCEL") +
                                 (bye ? PeerReceives("BYE") : std::string()),
                             120);
        ASSERT_TRUE(peer->Started()) << peer->Failure();
        ASSERT_TRUE(CallIs(zor::sip::CALL_RINGING)) << Log();
        const std::uint16_t rtpPort = OnLoop([&] {
            const auto audio = m_call->getMediaSession()->GetAudioStream();
            return audio != nullptr ? audio->localRTPv4Port() : std::uint16_t{0};
        });
        ASSERT_NE(rtpPort, 0);
        EXPECT_FALSE(PortIsFree(rtpPort));

        // A second short of its time the call still rings, and nothing but
        // the INVITE went.
        run(c.rings - std::chrono::seconds(1), std::chrono::seconds(30));
        OnLoop([&] { EXPECT_EQ(m_call->GetState(), zor::sip::CALL_RINGING); });
        EXPECT_EQ(Requests(Trace()), Strings{"INVITE 1 INVITE"}) << Log();
        run(std::chrono::seconds(2), std::chrono::milliseconds(500));
        OnLoop([&] {
            EXPECT_EQ(m_call->GetState(), zor::sip::FINISHED);
            EXPECT_EQ(m_call->GetReasonCode(), KDCRC_InviteTimeout);
            EXPECT_FALSE(m_call->HasCallNetworkIO());
        });
        EXPECT_TRUE(WaitFor([&] { return received("CANCEL"); }, 20s)) << Log();
        EXPECT_TRUE(PortIsFree(rtpPort));

        run(std::chrono::seconds(30), std::chrono::milliseconds(500));
        EXPECT_FALSE(received("BYE")) << Log();
        run(std::chrono::seconds(2), std::chrono::milliseconds(500));
        if (bye) {
            EXPECT_TRUE(WaitFor([&] { return received("BYE"); }, 20s)) << Log();
        }
        run(std::chrono::seconds(33), std::chrono::milliseconds(500));
        OnLoop([&] {
            EXPECT_TRUE(m_call->isDeletable(false));
            const auto events = m_recorder.Take();
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back(), "FINISHED " + std::to_string(KDCRC_InviteTimeout));
        });
        EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
        Strings requests{"INVITE 1 INVITE", "CANCEL 1 CANCEL"};
        if (bye) {
            requests.push_back("BYE 2 BYE");
        }
        EXPECT_EQ(Requests(Trace()), requests) << Log();
    }
}

// SIPp's offer carries a line we take no stream for: our answer keeps its
// position with port 0 and answers the audio line.
TEST_F(EndpointCallSippEdgesRealPeer, RefusedMediaLineIsAnsweredWithPortZero) {
    VELMORA_NET_ISOLATED(.veth = true);
    Begin();
    OnLoop([&] { AnswerCalls(); });
    std::string invite = zor::sip::test::InviteMessage();
    const std::string plain = std::string(zor::sip::test::kSdp) + "a=sendrecv\n";
    const auto at = invite.find(plain);
    ASSERT_NE(at, std::string::npos);
    invite.replace(at, plain.size(),
                   "v=0\no=- 1 1 IN IP4 198.18.0.2\ns=-\nc=IN IP4 198.18.0.2\nt=0 0\n"
                   "m=image 6002 udptl t38\n"
                   "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n");
    const std::uint16_t port = zor::sip::test::FreeSipPort();
    ASSERT_NE(port, 0);
    m_trace = m_dir.Path() + "/refused.log";
    const std::string file = m_dir.Path() + "/refused.xml";
    zor::test::WriteWholeFile(file, zor::sip::test::SippScenario(
                                        invite + "  <recv response=\"100\" optional=\"true\"/>\n" +
                                            "  <recv response=\"180\" optional=\"true\"/>\n" +
                                            "  <recv response=\"200\" rrs=\"true\"/>\n" +
                                            zor::sip::test::InDialog("ACK", 1) +
                                            PeerReceives("BYE") + PeerSendsInDialog("200 OK"),
                                        "refused"));
    OnLoop([&] { m_handler->SetState(HardwareHandler::State::HardwareInitializing); });
    auto peer = zor::sip::test::StartSippFile(file, port, m_trace, 30, 1, Me());
    ASSERT_TRUE(peer->Started()) << peer->Failure();
    ASSERT_TRUE(WaitFor([&] { return m_service->last != nullptr; }, 20s)) << Log();
    OnLoop([&] {
        m_call = m_service->last;
        m_call->AddHandler(&m_recorder);
        EXPECT_TRUE(m_call->Answer());
        m_handler->SetState(HardwareHandler::State::MediaActive);
    });
    ASSERT_TRUE(CallIs(zor::sip::ESTABLISHED)) << Log();
    std::string answer;
    for (const auto& entry : Trace()) {
        if (entry.received && answer.empty() && entry.startLine.rfind("SIP/2.0 200", 0) == 0) {
            answer = BodyOf(entry.text);
        }
    }
    OnLoop([&] {
        const auto audio = m_call->getMediaSession()->GetAudioStream();
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(MediaLines(answer),
                  (Strings{"image 0", "audio " + std::to_string(audio->localRTPv4Port())}))
            << answer;
        EXPECT_EQ(audio->GetRemoteRtpAddress().port(), 6000);
        m_call->Hangup();
    });
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
}

// SIPp answers our offer taking audio only, every other line with port 0:
// the refused streams become placeholders at their positions, and our
// re-INVITE offers those positions with port 0 again.
TEST_F(EndpointCallSippEdgesRealPeer, LinesTheAnswerRefusesStayAtPortZero) {
    VELMORA_NET_ISOLATED(.veth = true);
    Begin();
    const std::string answer =
        "v=0\no=- 1 1 IN IP4 198.18.0.2\ns=-\nc=IN IP4 198.18.0.2\nt=0 0\n"
        "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n"
        "m=video 0 RTP/AVP 96\nm=application 0 RTP/AVP 98\nm=text 0 RTP/AVP 98\n";
    auto peer = CallPeer("refusing", PeerReceives("INVITE") + PeerSends("200 OK", "", answer) +
                                         PeerReceives("ACK") + PeerReceives("INVITE") +
                                         PeerSendsInDialog("200 OK", answer) + PeerReceives("ACK") +
                                         PeerReceives("BYE") + PeerSendsInDialog("200 OK"));
    ASSERT_TRUE(peer->Started()) << peer->Failure();
    ASSERT_TRUE(CallIs(zor::sip::ESTABLISHED)) << Log();
    OnLoop([&] {
        EXPECT_EQ(StreamTable(m_call->getMediaSession().get()),
                  (Strings{"audio 0 0", "-video 0 1", "-FECC 0 2", "-text 0 3"}));
        EXPECT_FALSE(m_call->GetHasVideo());
        EXPECT_TRUE(static_cast<zor::sip::PointCall&>(*m_call).Reinvite());
    });
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto requests = Requests(Trace());
            return std::find(requests.begin(), requests.end(), "ACK 2 ACK") != requests.end() &&
                   m_call->GetState() == zor::sip::ESTABLISHED;
        },
        20s))
        << Log();
    OnLoop([&] { m_call->Hangup(); });
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
    std::vector<std::string> offers;
    for (const auto& entry : Trace()) {
        if (entry.received && entry.startLine.rfind("INVITE ", 0) == 0) {
            offers.push_back(BodyOf(entry.text));
        }
    }
    ASSERT_GE(offers.size(), 2u);
    const auto first = MediaLines(offers.front());
    ASSERT_EQ(first.size(), 4u) << offers.front();
    EXPECT_EQ(MediaLines(offers.back()), (Strings{first[0], "video 0", "application 0", "text 0"}))
        << offers.back();
}

}  // namespace
}  // namespace endpoint::test
