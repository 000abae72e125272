// Two calls of one endpoint, in a network namespace, that run ICE against
// each other over their own stream sockets: one call's offer reaches the
// other as a peer's INVITE and the answer comes back in the 200. The checks
// run on the real sockets (the test clock paces them) and nominate the host
// candidates; media then goes to the nominated addresses.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EndpointCallMediaTestSupport.h"
#include "FilterGraphs/MediaChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/RTPGraph.h"
#include "IsolatedNetwork.h"
#include "RootCapture.h"
#include "endpoint/IceManager.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/endpoint/IAllowedHostAddresses.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/Payload.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/IceEndpoint.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/RTPacketIO.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

// Media calls of the kind the test asks for, with ICE in use.
class TwoCallsEndpoint : public MediaEndpoint {
public:
    using MediaEndpoint::MediaEndpoint;
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   SIPSubType subType) override {
        auto call = std::make_shared<MediaCall>(*this, id, subType);
        call->SetIceInUse(true);
        call->srtp = policy != 0;
        return call;
    }
    std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService& service,
                                                   SIPSubType /*subType*/) override {
        auto call = std::make_shared<MediaCall>(*this, service, incomingKind);
        call->SetIceInUse(true);
        call->srtp = policy != 0;
        return call;
    }
    std::uint32_t GetMediaEncryptionPolicy() const override { return policy; }

    SIPSubType incomingKind = zor::sip::SIP_STANDARD;
    std::uint32_t policy = 0;
};

class VethHostAddresses : public IAllowedHostAddresses {
public:
    void query_allowed_host_addresses(std::vector<zor::net::inet_address>& addresses) override {
        addresses.push_back(zor::net::inet_address::from_string("198.18.0.1"));
    }
};

// Counts the datagrams a packet socket receives.
class Counter : public zor::net::InListener {
public:
    void OnReceived(const zor::net::RTPacketIO*, const boost::asio::mutable_buffer&,
                    const zor::net::ConnectionDesc&) override {
        ++received;
    }
    std::atomic<int> received{0};
};

bool SendDatagram(const zor::net::inet_address& to) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return false;
    }
    const sockaddr_in address = to.ipv4_address();
    const char packet[12] = {static_cast<char>(0x80), 0};
    const bool sent =
        ::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&address),
                 sizeof address) == static_cast<ssize_t>(sizeof packet);
    ::close(fd);
    return sent;
}

class CallIceTwoCallsTest : public CallMediaTest {
protected:
    void SetUp() override {
        CallMediaTest::SetUp();
        IAllowedHostAddresses::SetInstance(std::make_shared<VethHostAddresses>());
        OnLoop([&] {
            ep->SetHardwareHandler(nullptr);
            ep.reset();
            ep = std::make_unique<TwoCallsEndpoint>(
                "desk", zor::base::SettingsIO::CreateDummySettingsIO("desk"), parts);
            ep->Create();
            SetRelays({"198.18.0.1"});
            ep->SetHardwareHandler(handler.get());
            handler->SetState(HardwareHandler::State::HardwareInitializing);
        });
    }
    void TearDown() override {
        caller.reset();
        callee.reset();
        CallMediaTest::TearDown();
        IAllowedHostAddresses::SetInstance(nullptr);
    }

    // Media becomes active for the call that owns the media engine, and the
    // engine is handed back once the call has gathered and sent its SDP.
    void MediaActiveThenRelease(const std::function<bool()>& sent) {
        OnLoop([&] { handler->SetState(HardwareHandler::State::MediaActive); });
        ASSERT_TRUE(Drive(sent));
        OnLoop([&] {
            handler->SetCurrentCall(nullptr);
            handler->SetState(HardwareHandler::State::HardwareInitializing);
        });
    }

    // Runs the loop, the calls' socket threads and the test clock (5 ms a
    // step) until `done` holds on the loop: at most 25 s on the clock, below
    // every check time-out, and 60 s of real time. The clock runs at most five
    // times as fast as real time: OpenSSL times its DTLS retransmissions by
    // the real clock, and on a quiet machine 25 s of the test clock would
    // otherwise pass before its first one (1 s).
    bool Drive(const std::function<bool()>& done) {
        const auto start = std::chrono::steady_clock::now();
        const auto until = start + 60s;
        for (int step = 0; step < 5000; ++step) {
            const auto paced = start + std::chrono::milliseconds(step);
            if (std::chrono::steady_clock::now() < paced) {
                std::this_thread::sleep_until(paced);
            }
            if (OnLoop([&] { return done(); })) {
                return true;
            }
            if (std::chrono::steady_clock::now() > until) {
                break;
            }
            for (const auto& dispatcher : socketThreads) {
                dispatcher->SyncCall([] {});
                dispatcher->SyncCall([] {});
            }
            AdvanceMs(5);
        }
        return false;
    }
    void NoteSocketThread(const std::shared_ptr<MediaCall>& call) {
        OnLoop([&] {
            const auto audio = call->getMediaSession()->GetAudioStream();
            ASSERT_NE(audio, nullptr);
            ASSERT_NE(audio->GetTransportChannels(), nullptr);
            socketThreads.push_back(audio->GetTransportChannels()->dispatcher());
        });
    }

    // The caller's INVITE goes out once it has gathered; the callee is made
    // from it, answers and sends its 200 once it has gathered; the 200
    // reaches the caller. Both then run their checks.
    void Connect(SIPSubType kind, std::uint32_t policy = 0) {
        static_cast<TwoCallsEndpoint&>(*ep).incomingKind = kind;
        static_cast<TwoCallsEndpoint&>(*ep).policy = policy;
        caller = Outgoing("caller" + tag, kind);
        OnLoop([&] { ASSERT_TRUE(caller->Invite()); });
        NoteSocketThread(caller);
        MediaActiveThenRelease([&] { return SentOn("INVITE", "caller" + tag) != nullptr; });
        const auto invite = SentOn("INVITE", "caller" + tag);
        ASSERT_NE(invite, nullptr);
        offer = Body(invite);
        callee = Incoming("callee" + tag, offer);
        ASSERT_NE(callee, nullptr);
        OnLoop([&] { ASSERT_TRUE(callee->Answer()); });
        NoteSocketThread(callee);
        MediaActiveThenRelease([&] { return OkOn("callee" + tag) != nullptr; });
        answer = Body(OkOn("callee" + tag));
        ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobWith(callee.get(), "ACK", 1, "", "")));
    }
    void Answer(const std::string& body) {
        ASSERT_TRUE(DeliverResponse(
            Reply(SentOn("INVITE", "caller" + tag), 200, "b1", body.empty() ? answer : body)));
    }
    // The last request of `method`, or the last 200, that one call sent:
    // what an earlier pair of calls sent is not this pair's.
    static bool OnCall(const SipMessagePart& message, const std::string& callId) {
        return zor::sip::test::HeaderValue(message, SipHeader::HDR_CALL_ID) == callId;
    }
    std::shared_ptr<SipRequest> SentOn(const std::string& method, const std::string& callId) const {
        std::shared_ptr<SipRequest> found;
        for (const auto& request : SentRequests(method)) {
            if (OnCall(*request, callId)) {
                found = request;
            }
        }
        return found;
    }
    std::shared_ptr<SipResponse> OkOn(const std::string& callId) const {
        std::shared_ptr<SipResponse> found;
        for (const auto& response : SentResponses()) {
            if (response->GetStatus().GetCode() == 200 && OnCall(*response, callId)) {
                found = response;
            }
        }
        return found;
    }
    void HangUpBoth() {
        OnLoop([&] {
            for (const auto& call : {caller, callee}) {
                if (call != nullptr && call->GetState() != zor::sip::FINISHED) {
                    call->Hangup();
                }
            }
        });
        FinishTransactions();
    }
    static FilterGraphs::RTPGraph* AudioGraph(const MediaCall& call) {
        const auto holder = call.GetMediaChannelHolder();
        const auto channel = holder != nullptr
                                 ? holder->GetMediaChannel(zor::medialib::MEDIA_STREAM_AUDIO, 0)
                                 : nullptr;
        return channel != nullptr ? channel->GetRTPGraph() : nullptr;
    }

    std::vector<std::shared_ptr<zor::net::IOChannelDispatcher>> socketThreads;
    // Tells the Call-IDs of one pair of calls from the next.
    std::string tag;
    std::shared_ptr<MediaCall> caller;
    std::shared_ptr<MediaCall> callee;
    std::string offer;
    std::string answer;
};

TEST_F(CallIceTwoCallsTest, ChecksOverTheCallsOwnSocketsNominateTheHostCandidates) {
    VELMORA_NET_ISOLATED(.veth = true);
    Connect(zor::sip::SIP_STANDARD);
    EXPECT_NE(offer.find("typ host"), std::string::npos) << offer;
    EXPECT_NE(answer.find("typ host"), std::string::npos) << answer;
    OnLoop([&] {
        // The offerer controls once the answer is applied; the answerer is
        // controlled and checks already.
        ASSERT_NE(callee->GetIceManager(), nullptr);
        EXPECT_FALSE(callee->GetIceManager()->IsControlling());
        EXPECT_TRUE(callee->isICEProbingInProgress());
    });
    Answer("");
    OnLoop([&] {
        ASSERT_NE(caller->GetIceManager(), nullptr);
        EXPECT_TRUE(caller->GetIceManager()->IsControlling());
        EXPECT_EQ(caller->GetState(), zor::sip::ESTABLISHED);
    });
    ASSERT_TRUE(Drive(
        [&] { return caller->isCallFullyEstablished() && callee->isCallFullyEstablished(); }));

    struct Side {
        const char* name;
        std::shared_ptr<MediaCall> self;
        std::shared_ptr<MediaCall> peer;
    };
    for (const Side& side : {Side{"caller", caller, callee}, Side{"callee", callee, caller}}) {
        SCOPED_TRACE(side.name);
        std::shared_ptr<endpoint::Stream> ours;
        std::shared_ptr<endpoint::Stream> theirs;
        OnLoop([&] {
            ours = side.self->getMediaSession()->GetAudioStream();
            theirs = side.peer->getMediaSession()->GetAudioStream();
            const auto& ice = *ours->GetIceStream();
            EXPECT_EQ(ice.state, zor::fwt::KDIS_Completed);
            ASSERT_FALSE(ice.candidatePairs.empty());
            const auto& pair = ice.candidatePairs.front();
            // Host to host: our RTP socket to the peer's.
            EXPECT_EQ(pair.local.type, zor::fwt::ICE_HOST_CANDIDATE);
            EXPECT_EQ(pair.remote.type, zor::fwt::ICE_HOST_CANDIDATE);
            const auto peerRtp = zor::net::inet_address::from_string(
                "198.18.0.1:" + std::to_string(theirs->localRTPv4Port()));
            EXPECT_EQ(static_cast<const zor::net::inet_address&>(pair.remote.address), peerRtp);
            EXPECT_EQ(static_cast<const zor::net::inet_address&>(pair.local.address).port(),
                      ours->localRTPv4Port());
            EXPECT_EQ(ours->GetRemoteRtpAddress(), peerRtp);
        });
        // The graph sends to the nominated address, and what goes there
        // reaches the peer's RTP socket.
        FilterGraphs::RTPGraph* graph = OnLoop([&] { return AudioGraph(*side.self); });
        ASSERT_NE(graph, nullptr);
        const auto channels = theirs->GetTransportChannels();
        const zor::net::inet_address destination =
            ours->GetTransportChannels()->dispatcher()->SyncCall(
                [&] { return graph->rtp_output().get_destination().remote; });
        EXPECT_EQ(destination.port(), theirs->localRTPv4Port());
        Counter counter;
        channels->dispatcher()->SyncCall([&] { channels->rtp_io()->Attach(&counter); });
        EXPECT_TRUE(SendDatagram(destination));
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (counter.received == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        channels->dispatcher()->SyncCall([&] { channels->rtp_io()->Detach(&counter); });
        EXPECT_EQ(counter.received, 1);
    }
    HangUpBoth();
}

// The answer with the last hex digit of its first a=fingerprint changed.
std::string TamperedFingerprint(std::string sdp) {
    const std::size_t at = sdp.find("a=fingerprint:");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t last = sdp.find("\r\n", at) - 1;
    sdp[last] = sdp[last] == '0' ? '1' : '0';
    return sdp;
}

struct DtlsCase {
    const char* name;
    bool tampered;
};

class CallIceTwoCallsDtls : public CallIceTwoCallsTest,
                            public ::testing::WithParamInterface<DtlsCase> {};

TEST_P(CallIceTwoCallsDtls, AfterTheChecksKeysSrtpOrEndsTheCallOnAForeignFingerprint) {
    VELMORA_NET_ISOLATED(.veth = true);
    // SRTP offered and answered, allowed over this UDP signalling.
    const std::uint32_t policy = 1U | 2U | 16U;
    zor::log::test::RootCapture log("twocallsdtls");
    {
        const DtlsCase& c = GetParam();
        SCOPED_TRACE(c.name);
        socketThreads.clear();
        tag = c.tampered ? "-tampered" : "-matching";
        Connect(zor::sip::SIP_WEBRTC, policy);
        EXPECT_NE(offer.find("UDP/TLS/RTP/SAVPF"), std::string::npos) << offer;
        EXPECT_NE(answer.find("a=fingerprint:"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("a=crypto"), std::string::npos) << answer;
        Answer(c.tampered ? TamperedFingerprint(answer) : answer);
        if (!c.tampered) {
            ASSERT_TRUE(Drive([&] {
                return caller->isCallFullyEstablished() && callee->isCallFullyEstablished();
            }));
            OnLoop([&] {
                const auto ours = caller->getMediaSession()->GetAudioStream();
                const auto theirs = callee->getMediaSession()->GetAudioStream();
                // Each side's sending key is the other's receiving key, both
                // from the handshake.
                for (const auto& stream : {ours, theirs}) {
                    EXPECT_EQ(stream->GetDtlsStream()->state, zor::dtls::COMPLETED);
                    ASSERT_NE(stream->GetSelectedSrtpProfile(), nullptr);
                    ASSERT_NE(stream->GetRemoteSrtpProfile(), nullptr);
                    ASSERT_NE(stream->GetSelectedSrtpProfile()->key, nullptr);
                    ASSERT_NE(stream->GetRemoteSrtpProfile()->key, nullptr);
                }
                EXPECT_EQ(ours->GetSelectedSrtpProfile()->suite,
                          theirs->GetRemoteSrtpProfile()->suite);
                EXPECT_EQ(ours->GetSelectedSrtpProfile()->key->getKeyInBase64(),
                          theirs->GetRemoteSrtpProfile()->key->getKeyInBase64());
                EXPECT_EQ(theirs->GetSelectedSrtpProfile()->key->getKeyInBase64(),
                          ours->GetRemoteSrtpProfile()->key->getKeyInBase64());
                EXPECT_NE(ours->GetSelectedSrtpProfile()->key->getKeyInBase64(),
                          ours->GetRemoteSrtpProfile()->key->getKeyInBase64());
            });
        } else {
            // The caller refuses the callee's certificate: 40016, and the
            // call ends with a BYE.
            ASSERT_TRUE(Drive([&] { return caller->GetState() == zor::sip::FINISHED; }));
            OnLoop([&] {
                // Refused by the certificate's digest, not by the time-out.
                const auto lines = log.Messages();
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                    return line.find("rejected peer certificate due to mismatched digest") !=
                           std::string::npos;
                }));
                EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                    return line.find("DTLS handshaking timeout") != std::string::npos;
                }));
                EXPECT_EQ(caller->GetError().GetCode(), 40016);
                EXPECT_EQ(caller->GetReasonCode(), KDCRC_SetupFailed);
            });
            EXPECT_NE(SentOn("BYE", "caller" + tag), nullptr);
        }
        HangUpBoth();
    }
}

INSTANTIATE_TEST_SUITE_P(Matching, CallIceTwoCallsDtls,
                         ::testing::Values(DtlsCase{"the fingerprints match", false}));
INSTANTIATE_TEST_SUITE_P(ForeignFingerprint, CallIceTwoCallsDtls,
                         ::testing::Values(DtlsCase{"the answer names a foreign fingerprint",
                                                    true}));

// A peer's audio offer with ICE credentials and host candidates, or
// without them.
std::string PeerOffer(bool candidates) {
    std::string sdp =
        "v=0\r\no=- 1 2 IN IP4 198.18.0.2\r\ns=-\r\nc=IN IP4 198.18.0.2\r\nt=0 0\r\n"
        "m=audio 4000 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n"
        "a=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n";
    if (candidates) {
        sdp +=
            "a=ice-ufrag:bobufrg\r\na=ice-pwd:bobpasswordbobpassword1\r\n"
            "a=candidate:1 1 UDP 2130706431 198.18.0.2 4000 typ host\r\n"
            "a=candidate:1 2 UDP 2130706430 198.18.0.2 4001 typ host\r\n";
    }
    return sdp;
}

// A remote SDP applied to an ICE call whose audio stream is in a given ICE
// state: the failed state and the nominated pair's bandwidth policy.
class CallIceRemoteSdpTest : public CallIceTwoCallsTest {
protected:
    // Bob's offer with candidates answered: the call has its ICE manager.
    std::shared_ptr<MediaCall> Offered(const std::string& id) {
        auto call = Incoming(id, PeerOffer(true));
        EXPECT_NE(call, nullptr);
        OnLoop([&] {
            EXPECT_TRUE(call->Answer());
            EXPECT_NE(call->GetIceManager(), nullptr);
        });
        return call;
    }
    void End(const std::shared_ptr<MediaCall>& call) {
        OnLoop([&] {
            call->Hangup();
            handler->SetCurrentCall(nullptr);
            handler->SetState(HardwareHandler::State::HardwareInitializing);
        });
    }
};

TEST_F(CallIceRemoteSdpTest, AnOfferWithCandidatesRestartsAFailedStream) {
    VELMORA_NET_ISOLATED(.veth = true);
    struct Case {
        const char* name;
        std::int32_t before;
        bool candidates;
        std::int32_t after;
    };
    const Case cases[] = {
        {"failed, the offer has candidates", zor::fwt::KDIS_Failed, true, zor::fwt::KDIS_Idle},
        {"completed, the offer has candidates", zor::fwt::KDIS_Completed, true,
         zor::fwt::KDIS_Completed},
        {"failed, the offer has none", zor::fwt::KDIS_Failed, false, zor::fwt::KDIS_Failed},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = Offered("restart-" + std::to_string(n++));
        ASSERT_NE(call, nullptr);
        OnLoop([&] {
            const auto audio = call->getMediaSession()->GetAudioStream();
            audio->GetIceStream()->state = c.before;
            EXPECT_TRUE(
                call->sessionUpdate(zor::sip::test::SdpPayload(PeerOffer(c.candidates)), true));
            EXPECT_EQ(audio->GetIceStream()->state, c.after);
            // The side that applied an offer is controlled.
            if (call->GetIceManager() != nullptr) {
                EXPECT_FALSE(call->GetIceManager()->IsControlling());
            }
        });
        End(call);
    }
    FinishTransactions();
}

TEST_F(CallIceRemoteSdpTest, TheNominatedPairsBandwidthPolicyCapsTheAudioCodec) {
    VELMORA_NET_ISOLATED(.veth = true);
    struct Case {
        const char* name;
        std::int32_t state;
        bool policy;
        // kbit/s: our side's send limit; the peer receives as much.
        std::uint32_t send;
        // The codec left to send; empty for none.
        std::string codec;
    };
    const Case cases[] = {
        {"no policy", zor::fwt::KDIS_Completed, false, 0, "PCMU"},
        {"a policy above PCMU's 64 kbit/s", zor::fwt::KDIS_Completed, true, 100, "PCMU"},
        {"a policy below PCMU", zor::fwt::KDIS_Completed, true, 32, ""},
        {"a policy on a stream whose checks have not completed", zor::fwt::KDIS_Idle, true, 32,
         "PCMU"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = Offered("policy-" + std::to_string(n++));
        ASSERT_NE(call, nullptr);
        OnLoop([&] {
            const auto audio = call->getMediaSession()->GetAudioStream();
            zor::fwt::IceCandidatePair pair;
            if (c.policy) {
                auto ours = std::make_shared<zor::fwt::IceBandwidthPolicy>();
                ours->maxSendBandwidth = c.send;
                ours->maxReceiveBandwidth = 100000;
                auto theirs = std::make_shared<zor::fwt::IceBandwidthPolicy>();
                theirs->maxSendBandwidth = 100000;
                theirs->maxReceiveBandwidth = 100000;
                pair.local.bandwidthPolicy = ours;
                pair.remote.bandwidthPolicy = theirs;
            }
            audio->SetIceRtpPair(pair);
            audio->GetIceStream()->state = c.state;
            call->sessionUpdate(zor::sip::test::SdpPayload(PeerOffer(true)), true);
            const auto chosen = audio->GetHighestPrioritySendableCodecPayload();
            EXPECT_EQ(chosen != nullptr ? chosen->get_encoding_name() : std::string(), c.codec);
        });
        End(call);
    }
    FinishTransactions();
}

}  // namespace
}  // namespace endpoint::test
