// Steps of the call's sessions and active state: the peer DTLS channel of an
// answered offer that runs no handshake, the presentation rate of a new
// offer, the networking's maximum RTP packet size handed to the media
// session control, and the video window holder (views, targets, release).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EndpointCallMediaTestSupport.h"
#include "FakeVideoView.h"
#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/medialib/VideoView.h"
#include "zor/net/inet_address.h"

namespace endpoint::test {
namespace {

using zor::net::inet_address;
using zor::sip::PointCall;
using zor::sip::test::PcmuSdp;

// A call whose streams come out of the stream update with a peer DTLS
// channel already filled in, as one left from a former negotiation would be.
class PeerDtlsCall : public MediaCall {
public:
    using MediaCall::MediaCall;

    // The base update runs first, because the streams and their DTLS records have to exist before
    // they can be overwritten. The base's result is passed on unchanged, so only the records
    // differ from those of a plain MediaCall.
    bool updateStreams(const zor::sip::SdpSession* remote, bool remoteOffer) override {
        const bool made = MediaCall::updateStreams(remote, remoteOffer);
        for (const auto& stream : getMediaSession()->GetStreams()) {
            auto& record = *stream->GetDtlsStream();
            record.remoteRtpAddress = rtp;
            record.remoteRtcpAddress = rtcp;
            // Both profiles get a non-empty suite as a marker: after the preparation an empty
            // suite means the channel was dropped, the same text means it was kept.
            record.peerRtpProfile->suite = "SRTP_AES128_CM_SHA1_80";
            record.peerRtcpProfile->suite = "SRTP_AES128_CM_SHA1_80";
        }
        return made;
    }

    // Read each time updateStreams() runs, so a test must set both before it calls
    // prepareActiveState(). Left alone, they stand for an unset address.
    inet_address rtp = inet_address::default_any();
    inet_address rtcp = inet_address::default_any();
};

// Makes a PeerDtlsCall for an incoming INVITE and holds on to it, so that the test can reach the
// very call the SIP server is working with.
class PeerDtlsService : public zor::sip::SipInviteService {
public:
    PeerDtlsService(zor::sip::SipStandaloneServer& server, MediaEndpoint& endpoint)
        : SipInviteService(server), m_endpoint(endpoint) {}
    // Gives 100 to every request without looking at the hop or the request.
    SipStatusCode AcceptRequest(const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(100);
    }
    // The kind of call is read at this moment, so subType has to be set before the INVITE is
    // delivered. The call goes into last first, which keeps a reference to it beyond the returned
    // acceptor.
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override {
        last = std::make_shared<PeerDtlsCall>(m_endpoint, *this, subType);
        return last->getInviteRequestAcceptorPtr();
    }

    zor::sip::SIPSubType subType = zor::sip::SIP_STANDARD;
    std::shared_ptr<PeerDtlsCall> last;

private:
    MediaEndpoint& m_endpoint;
};

// The call takes ownership of its holder, so the releases are written to a vector that belongs to
// the test and can be compared there directly.
class RecordingHolder : public VideoWindowHolder {
public:
    explicit RecordingHolder(std::vector<IEndpointCall*>& released) : m_released(released) {}
    // Taking the media handler is left unrecorded, so the size of the vector is the number of
    // releases alone.
    void on_media_handler_acquiring(IEndpointCall*) override {}
    void on_media_handler_released(IEndpointCall* call) override { m_released.push_back(call); }

private:
    std::vector<IEndpointCall*>& m_released;
};

class CallSessionStepsTest : public CallMediaTest {
protected:
    // In this state a call counts as ready for its active state while media is not active yet, so
    // the tests drive each step themselves.
    void SetUp() override {
        CallMediaTest::SetUp();
        OnLoop([&] { handler->SetState(HardwareHandler::State::HardwareInitializing); });
    }

    // Bob's INVITE with a PCMU offer makes a call of that kind.
    std::shared_ptr<PeerDtlsCall> IncomingPeerDtls(const std::string& id,
                                                   zor::sip::SIPSubType subType) {
        // The server and its service are made by the first call and reused by later ones, so
        // repeated calls in one test need different ids.
        OnLoop([&] {
            if (server == nullptr) {
                server = std::make_shared<zor::sip::SipStandaloneServer>(
                    &endpoint, zor::sip::test::MakeContact("sip:alice@192.0.2.1:5070"), false);
                server->AddIdentity(zor::sip::test::MakeAddress("sip:alice@192.0.2.1"));
                service = new PeerDtlsService(*server, *ep);
            }
            service->subType = subType;
            // Clearing the former call first means that an INVITE which makes no call returns null
            // here, not the call of the case before; the caller checks for that.
            service->last.reset();
        });
        EXPECT_TRUE(DeliverRequest(PeerHop(), zor::sip::test::RequestFromWire(IncomingInviteText(
                                                  id, PcmuSdp("sendrecv", "192.0.2.2", 4000)))));
        return OnLoop([&] { return service->last; });
    }

    // The pointer does not own the service, so it is only cleared, not deleted, and this happens
    // before the base class tears down.
    void TearDown() override {
        OnLoop([&] { service = nullptr; });
        CallMediaTest::TearDown();
    }

    // Owned by the server.
    PeerDtlsService* service = nullptr;
};

// Without a handshake to run, an answer drops whatever peer DTLS channel a
// stream carries; with a DTLS manager, or for an offer of our own, the
// channel stays.
TEST_F(CallSessionStepsTest, PeerDtlsChannelOfAnAnswerWithoutHandshake) {
    VELMORA_NET_ISOLATED();
    const inet_address v4(std::array<std::uint8_t, 4>{192, 0, 2, 2}, 4001);
    const inet_address v6(
        std::array<std::uint8_t, 16>{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 0,
        4001);
    const inet_address any4 = inet_address::any_from(AF_INET, 0);
    const inet_address any6 = inet_address::any_from(AF_INET6, 0);
    struct Case {
        const char* name;
        bool answer;
        inet_address rtp;
        inet_address rtcp;
        bool reset;
        zor::dtls::DtlsStreamState state;
    };
    // The rows vary one thing at a time. The first and third swap the RTP and RTCP addresses, and
    // only the one with the RTCP address set is reset; the first and fourth differ just in who
    // made the offer. The state is FAILED in all of them, so it cannot tell a reset: the addresses
    // and suites do.
    const Case cases[] = {
        {"answer, RTCP address", true, any4, v4, true, zor::dtls::FAILED},
        {"answer, IPv6 RTCP address", true, any4, v6, true, zor::dtls::FAILED},
        // Without RTCP multiplexing the RTP address alone does not count.
        {"answer, RTP address only", true, v4, any4, false, zor::dtls::FAILED},
        {"offer, RTCP address", false, any4, v4, false, zor::dtls::FAILED},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "dtls-" + std::to_string(n++);
        // An answer needs a real INVITE from the peer. A call of our own is built by hand, and
        // then both addresses must be given to it, as no request supplies them.
        std::shared_ptr<PeerDtlsCall> call =
            c.answer ? IncomingPeerDtls(id, zor::sip::SIP_STANDARD) : OnLoop([&] {
                auto made = std::make_shared<PeerDtlsCall>(*ep, id, zor::sip::SIP_STANDARD);
                made->setLocalAddress(zor::sip::test::MakeAddress("sip:alice@192.0.2.1"));
                made->setRemoteAddress("sip:bob@192.0.2.2", "");
                return made;
            });
        ASSERT_NE(call, nullptr);
        OnLoop([&] {
            // The third row rests on this: its RTP address is ignored because RTCP has a channel
            // of its own.
            ASSERT_FALSE(call->IsRtcpMultiplexingEnabled());
            // These have to be in place before prepareActiveState(), which runs updateStreams()
            // and copies the two addresses into the records.
            call->srtp = true;
            call->rtp = c.rtp;
            call->rtcp = c.rtcp;
            ASSERT_TRUE(call->prepareActiveState(
                c.answer ? PointCall::PASR_ANSWER : PointCall::PASR_INVITE, c.answer));

            const auto& streams = call->getMediaSession()->GetStreams();
            // With no streams the loop below would check nothing and still pass.
            ASSERT_FALSE(streams.empty());
            for (const auto& stream : streams) {
                const auto& record = *stream->GetDtlsStream();
                EXPECT_EQ(record.state, c.state);
                if (c.reset) {
                    EXPECT_EQ(record.remoteRtpAddress, any4);
                    EXPECT_EQ(record.remoteRtcpAddress, c.rtcp.is_v6() ? any6 : any4);
                    EXPECT_EQ(record.peerRtpProfile->suite, "");
                    EXPECT_EQ(record.peerRtcpProfile->suite, "");
                } else {
                    EXPECT_EQ(record.remoteRtpAddress, c.rtp);
                    EXPECT_EQ(record.remoteRtcpAddress, c.rtcp);
                    EXPECT_EQ(record.peerRtcpProfile->suite, "SRTP_AES128_CM_SHA1_80");
                }
            }
            call->cleanupActiveState();
            call->Hangup();
        });
    }
    FinishTransactions();
}

// A session made for our own offer starts with no presentation rate; an
// answer keeps the one the call had.
TEST_F(CallSessionStepsTest, PresentationRateOfANewSession) {
    VELMORA_NET_ISOLATED();
    struct Case {
        const char* name;
        bool answer;
        std::uint32_t after;
    };
    // Both rows start from 700: the offer ends at 0, the answer still at 700.
    const Case cases[] = {{"offer", false, 0}, {"answer", true, 700}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "rate-" + std::to_string(n++);
        std::shared_ptr<MediaCall> call =
            c.answer ? Incoming(id, PcmuSdp("sendrecv", "192.0.2.2", 4000)) : Outgoing(id);
        ASSERT_NE(call, nullptr);
        OnLoop([&] {
            // Set before the preparation and not zero, otherwise a rate that was reset would look
            // the same as one that was kept.
            call->GetBandwidthInfo().m_PresentationRate = 700;
            ASSERT_TRUE(call->prepareActiveState(
                c.answer ? PointCall::PASR_ANSWER : PointCall::PASR_INVITE, c.answer));
            EXPECT_EQ(call->GetBandwidthInfo().m_PresentationRate, c.after);
            call->cleanupActiveState();
            call->Hangup();
        });
    }
    FinishTransactions();
}

// The media session control takes the networking's maximum RTP packet size
// when the call becomes active; without networking it keeps its own.
TEST_F(CallSessionStepsTest, MaximumRtpPacketSizeGoesToTheMediaSessionControl) {
    auto call = Outgoing("packet-size");
    zor::test::TempDir directory;
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(directory.Path("settings.json"));
    OnLoop([&] {
        // The first half holds only while no networking instance exists, so an instance left by
        // another test must show up here.
        ASSERT_EQ(NetworkingImpl::getInstancePtr(), nullptr);
        // 1400 differs from the 1200 used below, so the value read back tells which side it came
        // from.
        handler->SetRtpPayloadMaxSize(1400);
        call->startActiveState();
        EXPECT_EQ(handler->GetRtpPayloadMaxSize(), 1400u);
        call->stopActiveState();

        // Creating the instance is enough: the call is not told about it, yet its next start picks
        // up the size.
        const auto networking = NetworkingImpl::Create(store, nullptr, nullptr);
        ASSERT_TRUE(networking->GetSettings().SetRtpPacketSize(1200));
        call->startActiveState();
        EXPECT_EQ(handler->GetRtpPayloadMaxSize(), 1200u);
        call->stopActiveState();
        // The instance is shared by the whole process, so it has to go before another test relies
        // on there being none.
        NetworkingImpl::Release();
    });
}

TEST_F(CallSessionStepsTest, VideoWindowHolderTakesViewsAndTargetsAndHearsOfTheRelease) {
    zor::net::test::LogCapture log("endpoint.call.#desk", zor::log::Priority::Debug);
    auto call = Outgoing("window");
    std::vector<IEndpointCall*> released;
    OnLoop([&] {
        const auto view = zor::mediaengine::test::MakeView();
        // Without a holder nothing is kept.
        call->SetVideoWindowHandle(view);
        EXPECT_EQ(call->GetVideoWindowHandle(), nullptr);
        EXPECT_FALSE(call->SetVideoTarget(VideoTarget(view)));

        call->SetVideoWindowHolder(std::make_unique<RecordingHolder>(released));
        call->SetVideoWindowHandle(view);
        EXPECT_EQ(call->GetVideoWindowHandle(), view);
        const VideoTarget& main =
            call->GetVideoWindowHolder()->get_video_target(VideoWindowHolder::main_video);
        EXPECT_EQ(main.type, VideoTargetType::window);
        EXPECT_EQ(main.handle, view);

        // A target that is no window replaces the view as the main video.
        VideoTarget consumer;
        consumer.type = VideoTargetType::consumer;
        consumer.object1 = std::make_shared<int>(1);
        EXPECT_TRUE(call->SetVideoTarget(consumer));
        EXPECT_EQ(call->GetVideoWindowHolder()->get_video_target(VideoWindowHolder::main_video),
                  consumer);
        // The window handle follows the main target, so it reads as null once a consumer has taken
        // the window's place.
        EXPECT_EQ(call->GetVideoWindowHandle(), nullptr);

        // Releasing the media session control, by a stop or at clean-up.
        call->startActiveState();
        call->stopActiveState();
        EXPECT_EQ(released, (std::vector<IEndpointCall*>{call.get()}));
        // A second stop has nothing left to release, so the holder is not told again and the count
        // stays at 1.
        call->stopActiveState();
        EXPECT_EQ(released.size(), 1u);
        // A new start makes a new release possible, this time through the clean-up with no stop
        // before it; the same call is then listed twice.
        call->startActiveState();
        call->cleanupActiveState();
        EXPECT_EQ(released, (std::vector<IEndpointCall*>{call.get(), call.get()}));
    });
    // Setting a window handle logs as a target of kind window. The two attempts made without a
    // holder leave no such line, so the count is 1 and not 3.
    EXPECT_EQ(log.Count("SetVideoTarget: call [window], target kind window"), 1u);
    EXPECT_EQ(log.Count("SetVideoTarget: call [window], target kind consumer"), 1u);
}

}  // namespace
}  // namespace endpoint::test
