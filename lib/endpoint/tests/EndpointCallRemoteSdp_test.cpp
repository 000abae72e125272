// Remote SDPs applied to endpoint calls against the fake SIP core and the
// scripted media session control, with real sockets in a network namespace:
// answers to our offer update the audio codec, the remote address, the
// direction and the transmit bandwidth; a provisional answer does so before
// the 200; the peer's re-offers hold, resume, move the port and have lines
// we refuse answered with port 0; a video-only offer is answered; and two
// calls negotiate with each other, each one's media reaching the socket the
// other announced.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EndpointCallMediaTestSupport.h"
#include "IsolatedNetwork.h"
#include "endpoint/SessionTranslator.h"
#include "zor/endpoint/Payload.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/RTPacketIO.h"

namespace endpoint::test {
namespace {

using Strings = std::vector<std::string>;
using zor::sip::test::SdpPayload;

// Session part of bob's SDP. The version goes into the o= line, where a changed description needs
// a higher number, so later offers in a call pass 2, 3 and so on. The host is both origin and
// connection address. An empty bandwidth leaves out the b= line; otherwise the value is in kbit/s
// and stands between c= and t=, as SDP's line order demands.
std::string SdpHead(int version, const std::string& host, const std::string& bandwidth = "") {
    return "v=0\r\no=bob 7 " + std::to_string(version) + " IN IP4 " + host +
           "\r\ns=-\r\nc=IN IP4 " + host + "\r\n" +
           (bandwidth.empty() ? "" : "b=AS:" + bandwidth + "\r\n") + "t=0 0\r\n";
}

// One audio description with a single codec, so the codec the call ends up with is decided by the
// test. A name other than PCMU or G722 yields PCMA. The direction is written from the peer's side:
// sendonly means that we receive.
std::string AudioLine(int port, const std::string& codec, const std::string& direction) {
    std::string line = "m=audio " + std::to_string(port) + " RTP/AVP ";
    if (codec == "PCMU") {
        line += "0\r\na=rtpmap:0 PCMU/8000\r\n";
    } else if (codec == "G722") {
        // G.722 is announced with a clock of 8000 although it samples at 16 kHz; RTP fixed it that
        // way.
        line += "9\r\na=rtpmap:9 G722/8000\r\n";
    } else {
        line += "8\r\na=rtpmap:8 PCMA/8000\r\n";
    }
    return line + "a=" + direction + "\r\n";
}

// Payload type 96 is dynamic, so the rtpmap line is needed to say that it means H.264.
const char* kVideoLine =
    "m=video 5002 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 profile-level-id=42e01f;packetization-mode=1\r\na=sendrecv\r\n";

// What the call's audio stream took from the peer.
struct AudioFacts {
    std::string address;
    // Port 0, like the other defaults here, remains when the call has no audio stream.
    int port = 0;
    std::string codec;
    KDMediaMode mode = KDMM_NONE;
    // In kbit/s; 0 while no transmit rate has been taken from the peer.
    std::uint32_t transmitKbps = 0;

    // Compares all five fields, so one EXPECT_EQ checks the whole outcome of an SDP.
    bool operator==(const AudioFacts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const AudioFacts& facts) {
    return out << facts.address << ":" << facts.port << " " << facts.codec << " "
               << EndpointCall::MediaModeText(facts.mode) << " " << facts.transmitKbps;
}

// Collects the facts from two places: address, port and codec come from the audio stream, mode and
// transmit rate from the call. The tests call it inside OnLoop, as it reads live call state.
AudioFacts AudioOf(EndpointCall& call) {
    AudioFacts facts;
    const auto audio = call.getMediaSession()->GetAudioStream();
    if (audio == nullptr) {
        return facts;
    }
    facts.address = audio->GetRemoteRtpAddress().to_address_string();
    facts.port = audio->GetRemoteRtpAddress().port();
    // The codec we would send with. It is null when the two sides share no codec we can send, and
    // the name then stays empty.
    const auto payload = audio->GetHighestPrioritySendableCodecPayload();
    facts.codec = payload != nullptr ? payload->get_encoding_name() : "";
    facts.mode = call.GetAudioMode();
    facts.transmitKbps = call.GetBandwidthInfo().m_CurrentTransmit;
    return facts;
}

// Adds the steps the tests share: holding media back until the hardware is active, sending our
// INVITE, setting up an audio call and ending a call so that another can follow.
class CallRemoteSdpTest : public CallMediaTest {
protected:
    void SetUp() override {
        CallMediaTest::SetUp();
        // Starts with the hardware not ready, so that an INVITE goes out only after MediaActive.
        OnLoop([&] { handler->SetState(HardwareHandler::State::HardwareInitializing); });
    }
    void MediaActive() {
        OnLoop([&] { handler->SetState(HardwareHandler::State::MediaActive); });
    }
    // Our INVITE, once media is active; its offer in `offer`.
    std::shared_ptr<SipRequest> Invite(const std::shared_ptr<MediaCall>& call, std::string& offer) {
        // Returns null with an empty offer if no INVITE was sent; callers check the pointer before
        // they build an answer. The offer is read from the message as sent, since an answer has to
        // match its lines one by one.
        OnLoop([&] { EXPECT_TRUE(call->Invite()); });
        MediaActive();
        auto invite = LastSent("INVITE");
        offer = invite != nullptr ? Body(invite) : "";
        return invite;
    }
    // Our call without video, answered with PCMU on port 4000 and every
    // other line refused: established.
    std::shared_ptr<MediaCall> AudioCallOn4000(const std::string& id) {
        // Returns the call even when a step failed, because ASSERT cannot be used in a function
        // that returns a value. Callers therefore check HasFailure before going on.
        auto call = Outgoing(id);
        OnLoop([&] { call->SetAcceptVideo(false); });
        std::string offer;
        const auto invite = Invite(call, offer);
        EXPECT_NE(invite, nullptr);
        if (invite == nullptr) {
            return call;
        }
        // AnswerTo puts our audio line in the audio position and refuses the other offered lines.
        // The peer's SDP version is 1 here, so re-offers in the tests go on from 2.
        EXPECT_TRUE(DeliverResponse(
            Reply(invite, 200, "b1",
                  AnswerTo(offer, SdpHead(1, "192.0.2.2"), AudioLine(4000, "PCMU", "sendrecv")))));
        OnLoop([&] { EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED); });
        return call;
    }
    // Puts the hardware state back to initializing, so the next call in the same test again has to
    // wait for MediaActive. Transactions are finished after the loop work, once the hang-up has
    // been started.
    void HangUp(const std::shared_ptr<MediaCall>& call) {
        OnLoop([&] {
            call->Hangup();
            handler->SetState(HardwareHandler::State::HardwareInitializing);
        });
        FinishTransactions();
    }
};

TEST_F(CallRemoteSdpTest, AnswerSetsCodecAddressDirectionAndBandwidth) {
    VELMORA_NET_ISOLATED(.veth = true);
    struct Case {
        const char* name;
        std::string head;
        std::string audio;
        AudioFacts expected;
    };
    // Our mode mirrors the peer's direction: sendonly becomes KDMM_RECVONLY and recvonly becomes
    // KDMM_SENDONLY. A two-way answer without b= gets kDefaultRemoteKbps, one with b=AS:512 gets
    // 512. Both one-way answers leave the rate at 0. Address and port differ between the cases,
    // which shows that they come from the answer.
    const Case cases[] = {
        {"PCMU, no bandwidth",
         SdpHead(1, "192.0.2.2"),
         AudioLine(4000, "PCMU", "sendrecv"),
         {"192.0.2.2", 4000, "PCMU", KDMM_SENDRECV, EndpointCall::kDefaultRemoteKbps}},
        {"G.722 elsewhere at 512 kbit/s",
         SdpHead(1, "192.0.2.7", "512"),
         AudioLine(4010, "G722", "sendrecv"),
         {"192.0.2.7", 4010, "G722", KDMM_SENDRECV, 512}},
        // A held answer takes no bandwidth: the transmit rate stays unset.
        {"the peer only sends",
         SdpHead(1, "192.0.2.2", "256"),
         AudioLine(4020, "PCMA", "sendonly"),
         {"192.0.2.2", 4020, "PCMA", KDMM_RECVONLY, 0}},
        {"the peer only receives",
         SdpHead(1, "192.0.2.2"),
         AudioLine(4030, "PCMU", "recvonly"),
         {"192.0.2.2", 4030, "PCMU", KDMM_SENDONLY, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The running number gives the calls distinct ids, answer-0 to answer-3.
        auto call = Outgoing("answer-" + std::to_string(n++));
        std::string offer;
        const auto invite = Invite(call, offer);
        ASSERT_NE(invite, nullptr);
        ASSERT_TRUE(DeliverResponse(Reply(invite, 200, "b1", AnswerTo(offer, c.head, c.audio))));
        OnLoop([&] {
            EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
            EXPECT_EQ(AudioOf(*call), c.expected);
            // The lines the answer refused keep their positions as
            // placeholders.
            EXPECT_EQ(StreamTable(call->getMediaSession().get()),
                      (Strings{"audio 0 0", "-video 0 1", "-FECC 0 2", "-text 0 3"}));
            // The media session must have been given the same receive rate that the call reports;
            // the cast only matches the signedness.
            EXPECT_EQ(call->getMediaSession()->GetReceiveBitrate(),
                      static_cast<int>(call->GetBandwidthInfo().m_CurrentReceive));
        });
        HangUp(call);
    }
}

// The SIP layer keeps no body of a provisional response, so the 183's
// answer is handed to the call the way every answer reaches it.
TEST_F(CallRemoteSdpTest, ProvisionalAnswerAppliesBeforeTheFinalOne) {
    VELMORA_NET_ISOLATED(.veth = true);
    auto call = Outgoing("early");
    std::string offer;
    const auto invite = Invite(call, offer);
    ASSERT_NE(invite, nullptr);
    // Kept in a variable because the same text is used twice: as the body of the 183 and in the
    // direct call to sessionUpdate.
    const std::string early =
        AnswerTo(offer, SdpHead(1, "192.0.2.2", "384"), AudioLine(4100, "G722", "sendrecv"));
    ASSERT_TRUE(DeliverResponse(Reply(invite, 183, "b1", early)));
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), zor::sip::CALL_RINGING);
        // The flag is false for an answer to our offer; the test with two calls passes true for a
        // remote offer. Applying the media must not change the call's state, which is checked
        // again right after.
        EXPECT_TRUE(call->sessionUpdate(SdpPayload(early), false));
        EXPECT_EQ(call->GetState(), zor::sip::CALL_RINGING);
        EXPECT_EQ(AudioOf(*call), (AudioFacts{"192.0.2.2", 4100, "G722", KDMM_SENDRECV, 384}));
    });
    // The final answer moves the media and lowers the bandwidth.
    ASSERT_TRUE(DeliverResponse(Reply(
        invite, 200, "b1",
        AnswerTo(offer, SdpHead(2, "192.0.2.2", "128"), AudioLine(4110, "PCMU", "sendrecv")))));
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        EXPECT_EQ(AudioOf(*call), (AudioFacts{"192.0.2.2", 4110, "PCMU", KDMM_SENDRECV, 128}));
    });
    HangUp(call);
}

TEST_F(CallRemoteSdpTest, ReOffersHoldResumeMoveAndRefuse) {
    VELMORA_NET_ISOLATED(.veth = true);
    const auto call = AudioCallOn4000("reoffer");
    // The helper reports its failures without stopping the test, so the test stops here if the
    // call was not established.
    ASSERT_FALSE(HasFailure());
    // Every re-offer keeps the four positions of the first exchange.
    const std::string rest = "m=application 0 RTP/AVP 100\r\nm=text 0 RTP/AVP 98\r\n";
    // Video is kept apart from the other refused lines because the last step replaces it with a
    // real offer.
    const std::string noVideo = "m=video 0 RTP/AVP 96\r\n";
    // What our answer must list, in the order of the offer. P stands for our own audio port, which
    // is known only at run time.
    const Strings answer = {"audio P", "video 0", "application 0", "text 0"};
    struct Step {
        const char* name;
        std::string lines;
        int port;
        KDMediaMode mode;
    };
    // The steps run on one call and build on each other: resume only means something after hold,
    // and the last step keeps the port 4010 of the step before to show that refusing video leaves
    // the audio alone.
    const Step steps[] = {
        {"hold", AudioLine(4000, "PCMU", "sendonly") + noVideo + rest, 4000, KDMM_RECVONLY},
        {"resume", AudioLine(4000, "PCMU", "sendrecv") + noVideo + rest, 4000, KDMM_SENDRECV},
        {"new port", AudioLine(4010, "PCMU", "sendrecv") + noVideo + rest, 4010, KDMM_SENDRECV},
        // Refused with port 0: the call does not accept video.
        {"video offered", AudioLine(4010, "PCMU", "sendrecv") + kVideoLine + rest, 4010,
         KDMM_SENDRECV},
    };
    // The steps use CSeq 2 to 5 and SDP versions 2 to 5. Both numbers must rise, or the re-offer
    // would count as an old request or an unchanged description.
    int cseq = 2;
    int version = 2;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Taken before the request, so that the check below proves a new 200 and not one left from
        // an earlier step.
        const std::size_t before = Count(200);
        ASSERT_TRUE(DeliverRequest(
            PeerHop(), FromBobWith(call.get(), "INVITE", cseq, "Content-Type: application/sdp\r\n",
                                   SdpHead(version++, "192.0.2.2") + s.lines)));
        ASSERT_EQ(Count(200), before + 1);
        const auto ok = LastResponse(200);
        // The ACK carries the same CSeq as its INVITE, which is why the counter moves on only
        // afterwards. It completes the exchange before the next re-offer.
        ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobWith(call.get(), "ACK", cseq, "", "")));
        ++cseq;
        OnLoop([&] {
            EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
            const AudioFacts audio = AudioOf(*call);
            EXPECT_EQ(audio.port, s.port);
            EXPECT_EQ(audio.mode, s.mode);
            // Our port is read from the stream and compared with the answer's text, so the answer
            // must announce the socket the stream really uses.
            const std::string ours =
                std::to_string(call->getMediaSession()->GetAudioStream()->localRTPv4Port());
            Strings expected;
            for (const std::string& line : answer) {
                expected.push_back(line == "audio P" ? "audio " + ours : line);
            }
            EXPECT_EQ(MediaLines(SdpPayload(Body(ok))), expected);
        });
    }
    HangUp(call);
}

// A re-offer past the bound of media descriptions is refused; the call
// keeps its media and takes the next re-offer.
TEST_F(CallRemoteSdpTest, ReOfferWithTooManyDescriptionsIsRefusedAndTheCallGoesOn) {
    VELMORA_NET_ISOLATED(.veth = true);
    const auto call = AudioCallOn4000("many");
    ASSERT_FALSE(HasFailure());
    const std::string rest =
        "m=video 0 RTP/AVP 96\r\nm=application 0 RTP/AVP 100\r\nm=text 0 RTP/AVP 98\r\n";
    std::string many = AudioLine(4010, "PCMU", "sendrecv") + rest;
    // Starts at 4 because the audio line and the three refused lines are already there, which
    // makes 10000 descriptions in all. The ports are even and run from 6008 to 25998, so they all
    // stay within the valid range.
    for (std::size_t i = 4; i < 10000; ++i) {
        many += "m=audio " + std::to_string(6000 + 2 * i) + " RTP/AVP 0\r\n";
    }
    const std::size_t refusedBefore = Count(488);
    ASSERT_TRUE(DeliverRequest(
        PeerHop(), FromBobWith(call.get(), "INVITE", 2, "Content-Type: application/sdp\r\n",
                               SdpHead(2, "192.0.2.2") + many)));
    ASSERT_EQ(Count(488), refusedBefore + 1);
    const auto refused = LastResponse(488);
    EXPECT_NE(refused->ToString().find("\"Too many media descriptions\""), std::string::npos)
        << refused->ToString();
    // A refused INVITE is acknowledged too, with its own CSeq 2; the next re-offer then uses 3.
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobWith(call.get(), "ACK", 2, "", "")));
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        // Still the port of the first answer, not the 4010 of the refused offer: nothing of that
        // offer may be applied, not even its valid first line. The stream count of 4 shows the
        // same for the added lines.
        EXPECT_EQ(AudioOf(*call).port, 4000);
        EXPECT_EQ(call->getMediaSession()->GetStreams().size(), 4U);
    });
    const std::size_t okBefore = Count(200);
    // Port 4020 appears in neither the first answer nor the refused offer, so finding it
    // afterwards proves that this offer was applied.
    ASSERT_TRUE(DeliverRequest(
        PeerHop(), FromBobWith(call.get(), "INVITE", 3, "Content-Type: application/sdp\r\n",
                               SdpHead(3, "192.0.2.2") + AudioLine(4020, "PCMU", "sendrecv") +
                                   rest)));
    ASSERT_EQ(Count(200), okBefore + 1);
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobWith(call.get(), "ACK", 3, "", "")));
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        EXPECT_EQ(AudioOf(*call).port, 4020);
    });
    HangUp(call);
}

// What a remote offer's descriptions say, as the stream choice reads them.
TEST(RemoteSdpFactsTest, DescriptionsByTypeContentAndPort) {
    // The three building blocks: slides that are on, slides switched off by port 0, and a video
    // line without a content attribute, which counts as main video.
    const std::string slides = "m=video 5000 RTP/AVP 96\r\na=content:slides\r\n";
    const std::string slidesOff = "m=video 0 RTP/AVP 96\r\na=content:slides\r\n";
    const std::string main = "m=video 5002 RTP/AVP 96\r\n";
    struct Case {
        const char* name;
        zor::sip::SIPSubType kind;
        std::string lines;
        // main video position (-1 none), slides, WebRTC slides, FECC, BFCP
        // over UDP, over TCP, and the presentation kind.
        int mainVideo;
        bool remoteSlides;
        bool webrtcSlides;
        bool fecc;
        bool bfcpUdp;
        bool bfcpTcp;
        const char* presentation;
    };
    // Positions count from 0 over all lines. In the second case the lines are disabled slides,
    // active slides and main video, so the main video is at 2; the first slides line has port 0
    // and the active one after it is not considered, hence no slides and "none". The same kind of
    // slides line sets webrtcSlides instead of remoteSlides when the call is a WebRTC
    // presentation.
    const Case cases[] = {
        {"slides, then main video", zor::sip::SIP_STANDARD, slides + main, 1, true, false, false,
         false, false, "dual"},
        {"only the first slides line counts", zor::sip::SIP_STANDARD, slidesOff + slides + main, 2,
         false, false, false, false, false, "none"},
        {"WebRTC slides", zor::sip::SIP_WEBRTC_PRESENATION, main + slides, 0, false, true, false,
         false, false, "WebRTC"},
        {"control line", zor::sip::SIP_STANDARD, main + "m=control 5004 RTP/AVP 96\r\n", 0, false,
         false, false, false, false, "dual"},
        {"application sharing", zor::sip::SIP_RDP, "m=applicationsharing 5006 TCP/RTP/AVP 127\r\n",
         -1, false, false, false, false, false, "RDP"},
        {"camera control and BFCP", zor::sip::SIP_STANDARD,
         "m=application 5008 RTP/AVP 100\r\nm=application 5010 UDP/BFCP *\r\n"
         "m=application 5012 TCP/BFCP *\r\n",
         -1, false, false, true, true, true, "none"},
        {"disabled lines count for nothing", zor::sip::SIP_STANDARD,
         "m=video 0 RTP/AVP 96\r\nm=application 0 RTP/AVP 100\r\nm=control 0 RTP/AVP 96\r\n", -1,
         false, false, false, false, false, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The facts point into this session, so it has to live as long as they are used.
        const auto sdp = EndpointCall::getSDPSession(SdpPayload(SdpHead(1, "192.0.2.2") + c.lines));
        ASSERT_NE(sdp, nullptr);
        const auto facts = EndpointCall::ReadRemoteSdpFacts(sdp.get(), c.kind);
        // Turns the pointer in the facts into a position that can be compared with the table; it
        // stays -1 when no description matches.
        int mainVideo = -1;
        for (std::size_t i = 0; i < sdp->m_MediaChannels.size(); ++i) {
            if (sdp->m_MediaChannels[i].get() == facts.mainVideo) {
                mainVideo = static_cast<int>(i);
            }
        }
        EXPECT_EQ(mainVideo, c.mainVideo);
        EXPECT_EQ(facts.remoteSlides, c.remoteSlides);
        EXPECT_EQ(facts.webrtcSlides, c.webrtcSlides);
        EXPECT_EQ(facts.fecc, c.fecc);
        EXPECT_EQ(facts.bfcpUdp, c.bfcpUdp);
        EXPECT_EQ(facts.bfcpTcp, c.bfcpTcp);
        EXPECT_STREQ(facts.PresentationKind(), c.presentation);
    }
    // A missing session is allowed and reads as one without a presentation.
    EXPECT_STREQ(
        EndpointCall::ReadRemoteSdpFacts(nullptr, zor::sip::SIP_STANDARD).PresentationKind(),
        "none");
}

// Settled here: a remote offer without audio makes no audio stream, so the
// video line meets the video stream and the call is answered.
TEST_F(CallRemoteSdpTest, VideoOnlyOfferIsAnswered) {
    VELMORA_NET_ISOLATED(.veth = true);
    auto call = Incoming("video-only", SdpHead(1, "192.0.2.2") + kVideoLine);
    ASSERT_NE(call, nullptr);
    OnLoop([&] {
        ASSERT_TRUE(call->Answer());
        // The offer has one line, so there must be exactly one stream, at position 0. A stream for
        // audio would take that position and leave the video line facing the wrong kind.
        EXPECT_EQ(StreamTable(call->getMediaSession().get()), (Strings{"video 0 0"}));
    });
    MediaActive();
    // Read only after MediaActive, because the 200 waits for the hardware just as our INVITE does.
    const auto ok = LastResponse(200);
    ASSERT_NE(ok, nullptr);
    OnLoop([&] {
        const auto video = call->getMediaSession()->GetVideoStream();
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->GetRemoteRtpAddress().port(), 5002);
        // One line in the offer means one in the answer, and its port must be our video stream's
        // own.
        EXPECT_EQ(MediaLines(SdpPayload(Body(ok))),
                  (Strings{"video " + std::to_string(video->localRTPv4Port())}));
    });
    HangUp(call);
}

// Counts the datagrams a packet socket receives.
class Counter : public zor::net::InListener {
public:
    // Runs on the thread that reads the socket, while the test's thread polls the count; the
    // counter is atomic for that reason.
    void OnReceived(const zor::net::RTPacketIO*, const boost::asio::mutable_buffer&,
                    const zor::net::ConnectionDesc&) override {
        ++received;
    }
    std::atomic<int> received{0};
};

// Runs work on the dispatcher of the channels and returns only when it is done. The lambda may
// therefore capture the caller's locals by reference, and a listener is surely attached or
// detached when the call returns.
void OnSocketThread(const std::shared_ptr<endpoint::StreamTransportChannels>& channels,
                    const std::function<void()>& work) {
    std::promise<void> done;
    channels->dispatcher()->Post([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

// Sends one packet from a plain socket of its own, so the result depends only on the destination
// address and not on the sending stream. False means that no socket could be opened or that the
// packet did not go out whole.
bool SendDatagram(const zor::net::inet_address& to) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return false;
    }
    const sockaddr_in address = to.ipv4_address();
    // A bare RTP header of 12 bytes: 0x80 is version 2 without padding, extension or extra
    // sources, and the remaining bytes are zero.
    const char packet[12] = {static_cast<char>(0x80), 0};
    const bool sent =
        ::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&address),
                 sizeof address) == static_cast<ssize_t>(sizeof packet);
    ::close(fd);
    return sent;
}

TEST_F(CallRemoteSdpTest, TwoCallsNegotiateAndReachEachOther) {
    VELMORA_NET_ISOLATED(.veth = true);
    auto caller = Outgoing("caller");
    std::string offer;
    const auto invite = Invite(caller, offer);
    ASSERT_NE(invite, nullptr);
    // The callee: a second call whose session is made from the caller's
    // offer and answers it.
    auto callee = Outgoing("callee");
    std::string answer;
    OnLoop([&] {
        // This call sends no INVITE, so it gets an empty session by hand before the offer is
        // applied; createActiveSession then turns the result into the answer's body.
        callee->SetCurrentSession(std::make_shared<endpoint::Session>());
        ASSERT_TRUE(callee->sessionUpdate(SdpPayload(offer), true));
        const auto body = callee->createActiveSession(false);
        ASSERT_NE(body, nullptr);
        answer = body->GetData();
    });
    // An ASSERT inside the lambda leaves only the lambda, so the test itself has to check that an
    // answer came out.
    ASSERT_FALSE(answer.empty());
    ASSERT_TRUE(DeliverResponse(Reply(invite, 200, "b1", answer)));
    std::shared_ptr<endpoint::Stream> ours;
    std::shared_ptr<endpoint::Stream> theirs;
    OnLoop([&] {
        ASSERT_EQ(caller->GetState(), zor::sip::ESTABLISHED);
        ours = caller->getMediaSession()->GetAudioStream();
        theirs = callee->getMediaSession()->GetAudioStream();
    });
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(theirs, nullptr);
    // Both directions are compared, since each side learned the other's port from a different
    // message: the callee from the offer, the caller from the answer.
    EXPECT_EQ(ours->GetRemoteRtpAddress().port(), theirs->localRTPv4Port());
    EXPECT_EQ(theirs->GetRemoteRtpAddress().port(), ours->localRTPv4Port());
    EXPECT_EQ(ours->GetHighestPrioritySendableCodecPayload()->get_encoding_name(),
              theirs->GetHighestPrioritySendableCodecPayload()->get_encoding_name());

    // Media each side sends to what it learned reaches the other's socket.
    struct Side {
        // The stream whose learned remote address is used as destination, and below it the stream
        // whose socket must receive the packet.
        std::shared_ptr<endpoint::Stream> from;
        std::shared_ptr<endpoint::Stream> to;
    };
    for (const Side& side : {Side{ours, theirs}, Side{theirs, ours}}) {
        // A new counter for each direction, so that a packet from the first cannot satisfy the
        // second.
        Counter counter;
        const auto channels = side.to->GetTransportChannels();
        ASSERT_NE(channels, nullptr);
        ASSERT_NE(channels->rtp_io(), nullptr);
        // Attached before the packet is sent, or it could arrive with nobody counting.
        OnSocketThread(channels, [&] { channels->rtp_io()->Attach(&counter); });
        ASSERT_TRUE(SendDatagram(side.from->GetRemoteRtpAddress()));
        // The wait ends with the first packet; the 20 seconds only bound a failing run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (counter.received == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        // The channels hold a pointer to the counter, which goes out of scope at the end of this
        // pass, so it is detached first and on the thread that would use it.
        OnSocketThread(channels, [&] { channels->rtp_io()->Detach(&counter); });
        EXPECT_EQ(counter.received, 1);
    }
    // The callee has no SIP dialog to hang up, so its session is destroyed directly; only the
    // caller goes through HangUp.
    OnLoop([&] { callee->sessionDestroy(); });
    HangUp(caller);
}

// Every stream we offered receives until the answer; the lines the answer
// refuses with port 0 (text among them) stop receiving and give up their
// ports, so the media session leaves their receive side stopped.
TEST_F(CallRemoteSdpTest, LinesTheAnswerRefusesStopReceiving) {
    VELMORA_NET_ISOLATED(.veth = true);
    auto call = Outgoing("refused");
    OnLoop([&] { call->SetAcceptVideo(false); });
    std::string offer;
    const auto invite = Invite(call, offer);
    ASSERT_NE(invite, nullptr);
    // Without a text line in the offer, the later check that text stops would prove nothing.
    ASSERT_NE(offer.find("m=text "), std::string::npos);
    // One entry per stream: its kind, then "rx" if it really receives, then "port" if it holds a
    // local port, with "-" for no. A refused text line thus changes from "text rx port" to "text -
    // -". The lambda reads the streams anew on each call, so it serves for before and after the
    // answer.
    const auto streams = [&] {
        return OnLoop([&] {
            Strings out;
            for (const auto& s : call->getMediaSession()->GetStreams()) {
                out.push_back(std::string(endpoint::Stream::KindText(s->GetKind())) +
                              (s->IsActuallyReceiving() ? " rx" : " -") +
                              (s->localRTPv4Port() != 0 ? " port" : " -"));
            }
            return out;
        });
    };
    EXPECT_EQ(streams(),
              (Strings{"audio rx port", "video rx port", "FECC rx port", "text rx port"}));
    EXPECT_TRUE(DeliverResponse(
        Reply(invite, 200, "b1",
              AnswerTo(offer, SdpHead(1, "192.0.2.2"), AudioLine(4000, "PCMU", "sendrecv")))));
    // The streams stay in the list in their old order; what they lose is receiving and the port,
    // while audio keeps both.
    EXPECT_EQ(streams(), (Strings{"audio rx port", "video - -", "FECC - -", "text - -"}));
    HangUp(call);
}

}  // namespace
}  // namespace endpoint::test
