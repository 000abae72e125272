// Calls between the desktop endpoint and baresip (its ice and srtp modules)
// with ICE and the relay taken from the profile's "ICE" settings: coturn
// listening on 127.0.0.1 and relaying on the veth address, both sides' media
// there too, and nftables dropping every datagram between our media ports
// and baresip's, so the host pair cannot work. With ICE on the checks
// complete over the relayed pair and the tones cross both ways in SRTP
// (tshark: checks, the relay's ChannelData, SRTP between the relay and
// baresip, nothing direct); with ICE off, and the filter gone, the same call
// is a plain one: no candidates, no checks, SRTP straight between the two.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BaresipPeer.h"
#include "DesktopCallFixture.h"
#include "EndpointCallToneFixture.h"
#include "IsolatedNetwork.h"
#include "LoopbackCoturn.h"
#include "PulseRecording.h"
#include "ToneWav.h"
#include "WireCapture.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/base/ProtectionKey.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/Session.h"
#include "zor/fwt/IceConfiguration.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/fwt/MediaRelayInfo.h"

namespace mediaengine::test {
namespace {

using namespace std::chrono_literals;
using endpoint::test::Analyse;
using endpoint::test::ExpectTone;
using endpoint::test::Recording;
using endpoint::test::Tone;

constexpr int kPeerHz = 440;
constexpr double kLevelFloor = 500;
constexpr std::uint32_t kSrtpOffers = 1, kSrtpAnswers = 2, kSrtpWithoutTls = 16;
constexpr long kUdpRelay = 1;
// Our media ports: the default range of an endpoint without networking.
constexpr unsigned kOurFirstPort = 49152, kOurLastPort = 65535;
// Everything on the veth address: a datagram to a local address leaves from
// that address, so baresip's reach us and the relay from the address its
// candidates name. The relay's ports come from a span below ours.
constexpr const char* kRelayAddress = zor::net::test::IsolatedVeth::kAddress;
constexpr int kRelayPorts = 16;

// Drops, before they leave, the datagrams between baresip's media ports and
// ours, both ways: the host pair. The relay's ports lie apart from both.
::testing::AssertionResult DropHostPair(const zor::test::TempDir& dir, unsigned low,
                                        unsigned high) {
    const std::string theirs = std::to_string(low) + "-" + std::to_string(high);
    const std::string ours = std::to_string(kOurFirstPort) + "-" + std::to_string(kOurLastPort);
    const std::string rules =
        "table inet hostpair {\n"
        "  chain out {\n"
        "    type filter hook output priority 0; policy accept;\n"
        "    udp sport " +
        ours + " udp dport " + theirs +
        " drop\n"
        "    udp sport " +
        theirs + " udp dport " + ours +
        " drop\n"
        "  }\n"
        "}\n";
    const std::string file = dir.Path("hostpair.nft");
    zor::test::WriteWholeFile(file, rules);
    const auto loaded = zor::test::RunTool("nft -f " + zor::test::ShellQuote(file) + " 2>&1");
    if (loaded.status != 0) {
        return ::testing::AssertionFailure() << "nft: " << loaded.output;
    }
    return ::testing::AssertionSuccess();
}

struct Mode {
    const char* name;
    bool ice;
};

class EndpointIceRealPeer : public DesktopCallFixture, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        m_previousKeyFile = zor::base::GetProtectionKeyFile();
        zor::base::SetProtectionKeyFile(m_dir.Path("protection.key"));
    }
    void TearDown() override {
        DesktopCallFixture::TearDown();
        zor::base::SetProtectionKeyFile(m_previousKeyFile);
    }

    // The profile's "ICE" settings as the settings facade saves them: the
    // switch and a TURN relay over UDP with its credentials.
    void StoreIce(bool enabled, const std::string& turnServer) {
        zor::fwt::IceConfiguration ice;
        ice.Enabled = enabled;
        ice.TurnServer = turnServer;
        ice.Username = "u";
        ice.Password = "p";
        ice.TransportTypes = zor::fwt::ICE_TRANSPORT_UDP_RELAY;
        zor::base::SettingsIO store = m_store.CreateSubkeySettingsIO("ICE");
        ASSERT_TRUE(zor::fwt::SaveConfiguration(
            ice,
            zor::fwt::ICE_SAVE_ENABLED | zor::fwt::ICE_SAVE_TURN_SERVER |
                zor::fwt::ICE_SAVE_USERNAME | zor::fwt::ICE_SAVE_PASSWORD |
                zor::fwt::ICE_SAVE_TRANSPORT_TYPES,
            store));
    }

    std::string m_previousKeyFile;
};

// The first byte of an RTP packet's payload, past CSRCs and extension; -1
// when it is not RTP (RTCP's packet types 200-204 included).
int FirstPayloadByte(const std::string& hex) {
    std::vector<std::uint8_t> d;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        d.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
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

std::string BodyOf(const std::vector<zor::sip::test::BaresipSipMessage>& messages,
                   const std::string& start) {
    for (const auto& m : messages) {
        if (m.StartsWith(start) && m.Header("CSeq").find("INVITE") != std::string::npos) {
            return m.Body();
        }
    }
    return {};
}

TEST_P(EndpointIceRealPeer, CallGoesOverTheConfiguredRelayOnlyWithIce) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat") ||
        !endpoint::test::WireCapture::Available() ||
        !FilterGraphs::test::LoopbackCoturn::Available() || !zor::sip::test::HaveProgram("nft")) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing
                     << ", or pacat, tshark, turnserver or nft missing";
    }
    const bool ice = GetParam().ice;
    endpoint::test::WireCapture wire(m_dir);
    FilterGraphs::test::LoopbackCoturn coturn(kRelayAddress, kRelayPorts);
    ASSERT_TRUE(coturn.Running()) << coturn.Log();
    ASSERT_NO_FATAL_FAILURE(StoreIce(ice, "127.0.0.1:" + std::to_string(coturn.Port())));
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    OnDispatcher([&] {
        endpoint::NetworkingImpl::getInstancePtr()->SetMediaEncryptionPolicy(
            static_cast<KDMediaEncryptionPolicy>(kSrtpOffers | kSrtpAnswers | kSrtpWithoutTls));
    });
    // The relay list the endpoint built from its settings.
    {
        const auto traversal = OnDispatcher([&] { return m_endpoint->GetIceFirewallTraversal(); });
        ASSERT_NE(traversal, nullptr);
        EXPECT_EQ(traversal->IsIceEnabled(), ice);
        auto built = std::make_shared<std::promise<void>>();
        if (!traversal->WhenMediaRelaysBuilt([built] { built->set_value(); })) {
            built->set_value();
        }
        ASSERT_EQ(built->get_future().wait_for(10s), std::future_status::ready);
        const auto relays = traversal->GetMediaRelays();
        if (ice) {
            ASSERT_NE(relays, nullptr);
            ASSERT_EQ(relays->size(), 1u);
            EXPECT_EQ(relays->front().type, zor::fwt::MEDIA_RELAY_TURN);
            EXPECT_EQ(relays->front().udpPort, coturn.Port());
            EXPECT_EQ(relays->front().username, "u");
        } else {
            EXPECT_EQ(relays, nullptr);
        }
    }

    zor::sip::test::BaresipOptions options;
    ASSERT_NO_FATAL_FAILURE(TonePeerOptions(kPeerHz, "module\tice.so\nmodule\tsrtp.so\n", options));
    const std::string peerDir = options.directory;
    // baresip's ice module sends nothing to a peer without ICE: the plain
    // call meets a plain baresip.
    options.accountParams =
        std::string(";audio_codecs=opus/48000/2;mediaenc=srtp-mand") + (ice ? ";medianat=ice" : "");
    ASSERT_NO_FATAL_FAILURE(StartPeer(options));
    zor::sip::test::BaresipPeer& peer = *m_peer;
    // baresip's media ports: its range, rounded down to an even port.
    const unsigned low = peer.SipPort() + 1u, high = peer.SipPort() + 5u;
    if (ice) {
        ASSERT_TRUE(DropHostPair(m_dir, low, high));
    }
    ASSERT_TRUE(wire.Seen(1));

    // Made as the facade makes it: the call extensions give it the switch.
    const std::shared_ptr<EndpointCall> call = EstablishOutgoing();
    ASSERT_NE(call, nullptr);
    OnDispatcher([&] { EXPECT_EQ(call->IsIceInUse(), ice); });

    const std::string offer = BodyOf(peer.Messages(), "INVITE ");
    EXPECT_NE(offer.find("RTP/SAVP"), std::string::npos) << offer;
    EXPECT_NE(offer.find("a=crypto:"), std::string::npos) << offer;
    if (ice) {
        EXPECT_NE(offer.find("typ host"), std::string::npos) << offer;
        EXPECT_NE(offer.find("typ relay"), std::string::npos) << offer;
    } else {
        EXPECT_EQ(offer.find("a=candidate"), std::string::npos) << offer;
        EXPECT_EQ(offer.find("a=ice-ufrag"), std::string::npos) << offer;
    }
    // SDES keys over UDP signalling: encrypted, though not counted as secured.
    OnDispatcher([&] { EXPECT_TRUE(call->getMediaSession()->IsEncrypted()); });

    const Recording heardRec{48000, zor::platform::test::RecordMonitor(m_dir, 4.0)};
    ASSERT_GE(heardRec.samples.size(), 48000u * 5 / 2);
    const Tone heard =
        Analyse({heardRec.samples.begin() + 48000, heardRec.samples.end()}, heardRec.rate);
    EXPECT_NEAR(heard.hz, kPeerHz, kPeerHz * 0.02) << "rms " << heard.rms << peer.Log();
    EXPECT_GT(heard.rms, kLevelFloor) << heard.hz << " Hz";

    ASSERT_TRUE(wire.Seen(2));
    wire.Stop();
    ASSERT_NO_FATAL_FAILURE(HangUpBoth(call));

    const std::vector<std::string> dumps = endpoint::test::PeerDumpFiles(peerDir + "/dumps");
    ASSERT_FALSE(dumps.empty()) << peer.Log();
    const Recording theirs = endpoint::test::WholeWav(dumps.back());
    const Tone far = ExpectTone(theirs, kOurHz, kLevelFloor, "baresip");

    // The wire. The relay's port reads as STUN (its ChannelData included).
    const std::string port = std::to_string(coturn.Port());
    const std::string decodeRelay = "-d udp.port==" + port + ",stun";
    const std::string peerMedia =
        "udp.port in {" + std::to_string(low) + ".." + std::to_string(high) + "}";
    const auto count = [&](const std::string& filter, const std::string& options = "") {
        return wire.Fields(filter, {"frame.number"}, options).size();
    };
    const std::size_t checks = count("stun.type==0x0001 && " + peerMedia, decodeRelay);
    const std::size_t channelData = count("stun.channel && udp.port==" + port, decodeRelay);
    const std::string ourMedia =
        "udp.port in {" + std::to_string(kOurFirstPort) + ".." + std::to_string(kOurLastPort) + "}";
    const std::string relayed = "udp.port in {" + std::to_string(coturn.FirstRelayPort()) + ".." +
                                std::to_string(coturn.FirstRelayPort() + kRelayPorts - 1) + "}";
    const std::size_t direct = count(ourMedia + " && " + peerMedia);
    const std::size_t viaRelay = count(relayed + " && " + peerMedia);
    // baresip's media ports read as RTP: the SRTP of both sides (the SDP
    // said RTP/SAVP with keys), STUN there has no RTP version.
    const std::string decodeMedia =
        "-d udp.port==" + std::to_string(low) + "-" + std::to_string(high) + ",rtp";
    std::size_t srtp = 0, rtp = 0, commonest = 0;
    std::map<int, std::size_t> starts;
    for (const auto& row :
         wire.Fields("rtp.version==2 && " + peerMedia, {"udp.payload"}, decodeMedia)) {
        ++srtp;
        if (const int first = FirstPayloadByte(row.at(0)); first >= 0) {
            ++rtp;
            commonest = std::max(commonest, ++starts[first]);
        }
    }
    if (ice) {
        EXPECT_GT(checks, 0u);
        EXPECT_GT(channelData, 100u);
        EXPECT_EQ(direct, 0u);
        EXPECT_GT(viaRelay, 100u);
    } else {
        EXPECT_EQ(checks, 0u);
        EXPECT_EQ(channelData, 0u);
        EXPECT_EQ(count("udp.port==" + port), 0u);
        EXPECT_GT(direct, 100u);
        EXPECT_EQ(viaRelay, 0u);
    }
    EXPECT_GT(srtp, 100u);
    // Plain Opus of a steady tone starts nearly every payload with one TOC
    // byte; encrypted payloads start with any.
    EXPECT_LT(commonest * 10, rtp) << commonest << " of " << rtp;

    std::printf(
        "ICE %s: we heard %.0f Hz rms %.0f; baresip heard %.0f Hz rms %.0f; %zu checks to "
        "baresip, %zu ChannelData, %zu direct and %zu relayed datagrams at baresip's ports, "
        "%zu SRTP (commonest first byte %zu of %zu)\n",
        GetParam().name, heard.hz, heard.rms, far.hz, far.rms, checks, channelData, direct,
        viaRelay, srtp, commonest, rtp);
}

INSTANTIATE_TEST_SUITE_P(Modes, EndpointIceRealPeer,
                         ::testing::Values(Mode{"IceOn", true}, Mode{"IceOff", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mediaengine::test
