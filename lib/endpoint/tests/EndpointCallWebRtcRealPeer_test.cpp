// WebRTC-kind calls between the whole endpoint and baresip with ICE and
// DTLS-SRTP (its ice and dtls_srtp modules), both ways: the media lines are
// UDP/TLS/RTP/SAVPF with candidates and a fingerprint, the checks and the
// handshakes complete, and the tones cross in Opus: we send 1 kHz, baresip
// 440 Hz, each side's received audio after its first second carries the far
// side's tone above a level floor. tshark shows our checks with their
// priorities, role and nomination, then DTLS records, then SRTP.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BaresipPeer.h"
#include "BaresipTonePeer.h"
#include "EndpointCallToneFixture.h"
#include "IsolatedNetwork.h"
#include "WireCapture.h"
#include "endpoint/IncomingPolicy.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/endpoint/IAllowedHostAddresses.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/SdpSession.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

constexpr int kPeerHz = 440;
constexpr double kLevelFloor = 500;
constexpr std::uint32_t kSrtpOffers = 1, kSrtpAnswers = 2, kSrtpWithoutTls = 16;
// Host candidates on the first IPv4 address, and the peer-reflexive
// priority the checks carry for them (the same form with the prflx type).
constexpr std::uint32_t kHostRtp = 0x1E9FFFFF, kHostRtcp = 0x1E9FFFFE;
constexpr std::uint32_t kCheckRtp = 0x1C9FFFFF, kCheckRtcp = 0x1C9FFFFE;

class VethOnly : public IAllowedHostAddresses {
public:
    void query_allowed_host_addresses(std::vector<zor::net::inet_address>& addresses) override {
        addresses.push_back(
            zor::net::inet_address::from_string(zor::net::test::IsolatedVeth::kAddress));
    }
};

// A call of the kind the incoming policy picks for each INVITE, with ICE.
class KindCallService : public zor::sip::SipInviteService {
public:
    KindCallService(zor::sip::SipStandaloneServer& server, ToneEndpoint& endpoint, TestCalls& calls)
        : SipInviteService(server), m_endpoint(endpoint), m_calls(calls) {}
    SipStatusCode AcceptRequest(const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(100);
    }
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const zor::sip::Hop&, const std::shared_ptr<SipRequest>& request) override {
        auto call = m_endpoint.CreateCallObject(*this, IncomingPolicy::ChooseCallKind(*request));
        call->SetIceInUse(true);
        m_calls.calls.push_back(call);
        return call->getInviteRequestAcceptorPtr();
    }

private:
    ToneEndpoint& m_endpoint;
    TestCalls& m_calls;
};

struct Direction {
    const char* name;
    bool weCall;
};

class EndpointCallWebRtcRealPeer : public EndpointCallToneFixture,
                                   public ::testing::WithParamInterface<Direction> {
protected:
    void TearDown() override {
        EndpointCallToneFixture::TearDown();
        IAllowedHostAddresses::SetInstance(nullptr);
    }

    // Incoming INVITEs get the kind the endpoint's policy picks, from their
    // SDP parsed as the endpoint's SIP services have it.
    void ServeByKind() {
        OnLoop([&] {
            zor::sip::InstallSdpSessionFactory();
            m_server = std::make_unique<zor::sip::SipStandaloneServer>(
                &m_info, zor::sip::test::MakeContact("sip:alice@" + Me()), false);
            m_server->AddIdentity(zor::sip::test::MakeAddress("sip:alice@" + Me()));
            new KindCallService(*m_server, *m_ep, *m_parts->calls);
        });
    }
};

// The body of the first message of baresip's trace whose start line begins
// with `start` and whose CSeq names INVITE.
std::string BodyOf(const std::vector<zor::sip::test::BaresipSipMessage>& messages,
                   const std::string& start) {
    for (const auto& m : messages) {
        if (m.StartsWith(start) && m.Header("CSeq").find("INVITE") != std::string::npos) {
            return m.Body();
        }
    }
    return {};
}

std::vector<std::uint8_t> Bytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// What a STUN Binding request of ours carried.
struct Check {
    std::uint32_t priority = 0;
    bool controlling = false;
    bool controlled = false;
    bool useCandidate = false;
};

bool ParseCheck(const std::vector<std::uint8_t>& d, Check& check) {
    if (d.size() < 20 || d[0] != 0 || d[1] != 1) {
        return false;
    }
    for (std::size_t at = 20; at + 4 <= d.size();) {
        const unsigned type = d[at] << 8 | d[at + 1];
        const unsigned length = d[at + 2] << 8 | d[at + 3];
        if (at + 4 + length > d.size()) {
            return false;
        }
        if (type == 0x0024 && length == 4) {
            check.priority =
                std::uint32_t(d[at + 4]) << 24 | d[at + 5] << 16 | d[at + 6] << 8 | d[at + 7];
        }
        check.useCandidate |= type == 0x0025;
        check.controlled |= type == 0x8029;
        check.controlling |= type == 0x802A;
        at += 4 + ((length + 3) & ~3u);
    }
    return true;
}

// The first byte of an RTP packet's payload, past CSRCs and extension; -1
// when it is not RTP (RTCP's packet types 200-204 included).
int FirstPayloadByte(const std::vector<std::uint8_t>& d) {
    if (d.size() < 13 || (d[0] & 0xC0) != 0x80 || (d[1] >= 200 && d[1] <= 204)) {
        return -1;
    }
    std::size_t at = 12 + 4 * (d[0] & 0x0F);
    if ((d[0] & 0x10) != 0) {
        if (at + 4 > d.size()) {
            return -1;
        }
        at += 4 + 4 * (d[at + 2] << 8 | d[at + 3]);
    }
    return at < d.size() ? d[at] : -1;
}

TEST_P(EndpointCallWebRtcRealPeer, TonesCrossOverIceAndDtlsSrtp) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat") ||
        !WireCapture::Available()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << ", or pacat or tshark missing";
    }
    const bool weCall = GetParam().weCall;
    // Every UDP datagram on lo; tshark loads while the rest starts.
    WireCapture wire(m_dir);
    IAllowedHostAddresses::SetInstance(std::make_shared<VethOnly>());
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    // SRTP offered and answered; over UDP signalling only DTLS can key it.
    OnLoop([&] { m_ep->policy = kSrtpOffers | kSrtpAnswers | kSrtpWithoutTls; });
    ServeByKind();

    const std::string peerDir = m_dir.Path() + "/baresip";
    zor::sip::test::BaresipOptions options;
    ASSERT_NO_FATAL_FAILURE(TonePeerOptions({.dir = peerDir,
                                             .hz = kPeerHz,
                                             .rate = 48000,
                                             .channels = 2,
                                             .modules = {"opus.so", "ice.so", "dtls_srtp.so"}},
                                            &options));
    options.accountParams = ";audio_codecs=opus/48000/2;medianat=ice;mediaenc=dtls_srtp";
    zor::sip::test::BaresipPeer peer(options);
    ASSERT_TRUE(peer.Ready()) << peer.Log();

    // baresip's media ports: its range, rounded down to an even port.
    const unsigned low = peer.SipPort() + 1u, high = peer.SipPort() + 6u;
    ASSERT_TRUE(wire.Seen(1));

    if (weCall) {
        OnLoop([&] {
            auto call = m_ep->CreateCall("webrtc", zor::sip::SIP_WEBRTC);
            call->SetIceInUse(true);
            call->setLocalAddress(zor::sip::test::MakeAddress("sip:alice@" + Me()));
            call->localContact = zor::sip::test::MakeContact("sip:alice@" + Me());
            call->setRemoteAddress(peer.Uri(), "");
            EXPECT_TRUE(call->Invite());
        });
        ASSERT_FALSE(peer.WaitEvent("CALL_INCOMING", 30s).type.empty()) << peer.Log();
        ASSERT_TRUE(peer.Accept().ok) << peer.Log();
    } else {
        ASSERT_TRUE(peer.Dial("sip:alice@" + Me()).ok) << peer.Log();
    }
    ASSERT_FALSE(peer.WaitEvent("CALL_ESTABLISHED", 30s).type.empty()) << peer.Log();
    ASSERT_TRUE(WaitFullyEstablished(30s)) << peer.Log();

    // The SDP both ways: WebRTC kind, our host candidates with their
    // priorities, and the DTLS roles (the answerer is the client).
    const std::string offer = BodyOf(peer.Messages(), "INVITE ");
    const std::string answer = BodyOf(peer.Messages(), "SIP/2.0 200");
    const std::string& ours = weCall ? offer : answer;
    for (const std::string* sdp : {&offer, &answer}) {
        EXPECT_NE(sdp->find("UDP/TLS/RTP/SAVPF"), std::string::npos) << *sdp;
        EXPECT_NE(sdp->find("a=fingerprint:"), std::string::npos) << *sdp;
        EXPECT_NE(sdp->find("typ host"), std::string::npos) << *sdp;
        EXPECT_EQ(sdp->find("a=crypto:"), std::string::npos) << *sdp;
    }
    // baresip's re-offer after its checks names the pairs in
    // a=remote-candidates and repeats the session's fingerprint on the media
    // line; every INVITE of the call is taken.
    for (const auto& m : peer.Messages()) {
        if (m.Header("CSeq").find("INVITE") != std::string::npos) {
            EXPECT_FALSE(m.StartsWith("SIP/2.0 4") || m.StartsWith("SIP/2.0 5")) << m.StartLine();
        }
    }
    EXPECT_NE(offer.find("a=setup:actpass"), std::string::npos) << offer;
    EXPECT_NE(answer.find("a=setup:active"), std::string::npos) << answer;
    const std::string veth = std::string(" ") + zor::net::test::IsolatedVeth::kAddress + " ";
    EXPECT_NE(ours.find(" UDP " + std::to_string(kHostRtp) + veth), std::string::npos) << ours;
    EXPECT_NE(ours.find(" UDP " + std::to_string(kHostRtcp) + veth), std::string::npos) << ours;

    OnLoop([&] {
        auto call = m_ep->GetCall(std::size_t{0});
        EXPECT_EQ(call->GetSipSubType(), zor::sip::SIP_WEBRTC);
        const auto audio = call->getMediaSession()->GetAudioStream();
        EXPECT_EQ(audio->GetDtlsStream()->state, zor::dtls::COMPLETED);
        // The keys come from the handshake.
        ASSERT_NE(audio->GetSelectedSrtpProfile(), nullptr);
        EXPECT_NE(audio->GetSelectedSrtpProfile()->key, nullptr);
        EXPECT_TRUE(call->IsMediaSecured());
    });

    const Recording heardRec = Heard(3.0);
    ASSERT_GE(heardRec.samples.size(), 48000u * 5 / 2);
    const Tone heard =
        Analyse({heardRec.samples.begin() + 48000, heardRec.samples.end()}, heardRec.rate);
    EXPECT_NEAR(heard.hz, kPeerHz, kPeerHz * 0.02) << "rms " << heard.rms;
    EXPECT_GT(heard.rms, kLevelFloor) << heard.hz << " Hz";

    ASSERT_TRUE(wire.Seen(2));
    wire.Stop();
    ASSERT_TRUE(peer.Hangup().ok) << peer.Log();
    ASSERT_FALSE(peer.WaitEvent("CALL_CLOSED", 30s).type.empty()) << peer.Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));

    const std::vector<std::string> dumps = PeerDumpFiles(peerDir + "/dumps");
    ASSERT_FALSE(dumps.empty()) << peer.Log();
    const std::string& dump = dumps.back();
    const Recording theirs = WholeWav(dump);
    ASSERT_GT(theirs.rate, 0u);
    ASSERT_GE(theirs.samples.size(), theirs.rate * 5 / 2) << dump << peer.Log();
    const Tone far = ExpectTone(theirs, kOurHz, kLevelFloor, "baresip");

    // The wire, from our side: checks first, then DTLS records, then SRTP.
    const auto peerPort = [&](const std::string& port) {
        const unsigned p = std::stoul(port);
        return p >= low && p <= high;
    };
    std::set<std::uint32_t> priorities;
    std::size_t checks = 0, nominating = 0, peerNominating = 0, rtp = 0;
    std::size_t index = 0, firstDtls = 0, firstRtp = 0, lastCheckBeforeDtls = 0;
    std::map<int, std::size_t> payloadStarts;
    for (const auto& row : wire.Fields("udp", {"udp.srcport", "udp.dstport", "udp.payload"})) {
        ASSERT_EQ(row.size(), 3u);
        ++index;
        const auto d = Bytes(row[2]);
        if (d.empty()) {
            continue;
        }
        Check check;
        if (peerPort(row[0]) && !peerPort(row[1])) {  // baresip's
            peerNominating += ParseCheck(d, check) && check.useCandidate;
            continue;
        }
        if (peerPort(row[0]) || !peerPort(row[1])) {
            continue;
        }
        if (ParseCheck(d, check)) {
            ++checks;
            priorities.insert(check.priority);
            EXPECT_EQ(check.controlling, weCall) << "check " << index;
            EXPECT_EQ(check.controlled, !weCall) << "check " << index;
            nominating += check.useCandidate;
            if (firstDtls == 0) {
                lastCheckBeforeDtls = index;
            }
        } else if (d[0] >= 20 && d[0] <= 63) {
            firstDtls = firstDtls ? firstDtls : index;
        } else if (const int first = FirstPayloadByte(d); first >= 0) {
            firstRtp = firstRtp ? firstRtp : index;
            ++rtp;
            ++payloadStarts[first];
        }
    }
    EXPECT_EQ(priorities, (std::set<std::uint32_t>{kCheckRtp, kCheckRtcp}));
    // The controlling side nominates.
    if (weCall) {
        EXPECT_GT(nominating, 0u);
    } else {
        EXPECT_EQ(nominating, 0u);
        EXPECT_GT(peerNominating, 0u);
    }
    EXPECT_GT(lastCheckBeforeDtls, 0u);
    EXPECT_GT(firstDtls, lastCheckBeforeDtls);
    EXPECT_GT(firstRtp, firstDtls);
    ASSERT_GT(rtp, 100u);
    // Plain Opus of a steady tone starts every payload with the same TOC
    // byte; encrypted payloads start with any byte.
    std::size_t commonest = 0;
    for (const auto& [byte, count] : payloadStarts) {
        commonest = std::max(commonest, count);
    }
    EXPECT_LT(commonest * 10, rtp) << commonest << " of " << rtp;

    std::printf(
        "WebRTC %s: we heard %.0f Hz rms %.0f; baresip heard %.0f Hz rms %.0f; %zu checks "
        "(%zu nominating), first DTLS #%zu, first SRTP #%zu, %zu SRTP, commonest first byte "
        "%zu\n",
        GetParam().name, heard.hz, heard.rms, far.hz, far.rms, checks, nominating, firstDtls,
        firstRtp, rtp, commonest);
}

INSTANTIATE_TEST_SUITE_P(Directions, EndpointCallWebRtcRealPeer,
                         ::testing::Values(Direction{"WeCall", true}, Direction{"TheyCall", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace endpoint::test
