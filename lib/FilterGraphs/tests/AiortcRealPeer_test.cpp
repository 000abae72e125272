// python3-aiortc answering our offer: ICE (we control, with our check on
// the one loopback pair), DTLS-SRTP (it is the client) and rtcp-mux on an
// Opus stream, its gathering held to 127.0.0.1.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DtlsTestSupport.h"
#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/AudioCodecGraph.h"
#include "FilterGraphs/RtpGraphChannelView.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "IceTestDoubles.h"
#include "LoopbackCall.h"
#include "PeerProcess.h"
#include "RecordingSinks.h"
#include "SdesKeys.h"
#include "TestAudioIOGraph.h"
#include "TestFiles.h"
#include "zor/dtls/DtlsManager.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/TLSProfile.h"

namespace FilterGraphs::test {
namespace {

using namespace std::chrono_literals;
using zor::medialib::Error;
using zor::sip::test::PeerProcess;

constexpr double kOurTone = 440;
constexpr double kPeerTone = 700;
constexpr const char* kUfrag = "zorU";
constexpr const char* kPassword = "zorpassword0123456789ab";

// Answers the offer in argv[1] into argv[2], sends a 700 Hz tone and records
// what it receives into argv[3] for argv[4] seconds once connected.
constexpr const char* kPeerScript = R"PY(
import asyncio, fractions, math, os, sys, time
import aioice.ice
aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]
import numpy
from av import AudioFrame
from aiortc import MediaStreamTrack, RTCPeerConnection, RTCSessionDescription
from aiortc.contrib.media import MediaRecorder

class Tone(MediaStreamTrack):
    kind = "audio"
    def __init__(self):
        super().__init__()
        self.n = 0
        self.start = None
    async def recv(self):
        if self.start is None:
            self.start = time.time()
        wait = self.start + self.n / 48000 - time.time()
        if wait > 0:
            await asyncio.sleep(wait)
        t = numpy.arange(self.n, self.n + 960) / 48000
        s = (numpy.sin(2 * math.pi * 700 * t) * 8000).astype(numpy.int16)
        frame = AudioFrame.from_ndarray(s.reshape(1, -1), format="s16", layout="mono")
        frame.sample_rate = 48000
        frame.pts = self.n
        frame.time_base = fractions.Fraction(1, 48000)
        self.n += 960
        return frame

async def main():
    pc = RTCPeerConnection()
    recorder = MediaRecorder(sys.argv[3])
    @pc.on("track")
    def on_track(track):
        recorder.addTrack(track)
    await pc.setRemoteDescription(RTCSessionDescription(open(sys.argv[1]).read(), "offer"))
    pc.addTrack(Tone())
    await pc.setLocalDescription(await pc.createAnswer())
    with open(sys.argv[2] + ".tmp", "w") as f:
        f.write(pc.localDescription.sdp)
    os.rename(sys.argv[2] + ".tmp", sys.argv[2])
    await recorder.start()
    for _ in range(300):
        if pc.connectionState == "connected":
            break
        await asyncio.sleep(0.05)
    print("STATE", pc.connectionState, flush=True)
    await asyncio.sleep(float(sys.argv[4]))
    await recorder.stop()
    await pc.close()

asyncio.run(main())
)PY";

zor::fwt::IceCandidate Host(const zor::net::inet_address& address) {
    zor::fwt::IceCandidate c;
    c.component = zor::fwt::ICE_RTP;
    c.transportType = zor::net::ITT_UDP;
    c.type = zor::fwt::ICE_HOST_CANDIDATE;
    c.address = zor::fwt::IceInetAddress(address, false);
    c.baseAddress = c.address;
    c.foundation = "1";
    c.priority = 2130706431;
    return c;
}

std::string Attribute(const std::string& sdp, const std::string& name) {
    std::istringstream in(sdp);
    std::string line;
    const std::string tag = "a=" + name + ":";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind(tag, 0) == 0) {
            return line.substr(tag.size());
        }
    }
    return {};
}

// The port of the answer's first UDP host candidate on 127.0.0.1.
std::uint16_t CandidatePort(const std::string& sdp) {
    std::istringstream in(sdp);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("a=candidate:", 0) != 0) {
            continue;
        }
        std::istringstream fields(line);
        std::string foundation, component, transport, priority, host, port, typ, type;
        fields >> foundation >> component >> transport >> priority >> host >> port >> typ >> type;
        if (component == "1" && host == "127.0.0.1" && type == "host") {
            return static_cast<std::uint16_t>(std::stoi(port));
        }
    }
    return 0;
}

// 16-bit PCM of a WAV file, the first channel of `channels`.
std::vector<std::int16_t> WavSamples(const std::string& path, unsigned& rate) {
    const std::string b = zor::test::ReadWholeFile(path);
    std::vector<std::int16_t> samples;
    unsigned channels = 1;
    const auto u16 = [&](std::size_t at) {
        return unsigned(static_cast<unsigned char>(b[at])) |
               unsigned(static_cast<unsigned char>(b[at + 1])) << 8;
    };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        std::size_t size = u32(at + 4);
        if (id == "fmt " && at + 16 <= b.size()) {
            channels = std::max(1u, u16(at + 10));
            rate = u32(at + 12);
        } else if (id == "data") {
            size = std::min(size, b.size() - at - 8);
            for (std::size_t i = at + 8; i + 2 * channels <= at + 8 + size; i += 2 * channels) {
                samples.push_back(static_cast<std::int16_t>(u16(i)));
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

class AiortcRealPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (zor::test::RunTool("/usr/bin/python3 -c 'import aiortc, numpy' 2>/dev/null", 30)
                .status != 0) {
            GTEST_SKIP() << "python3-aiortc not installed (scripts/setup)";
        }
    }
};

// Our Opus channel and aiortc exchange tones over ICE + DTLS-SRTP with
// rtcp-mux: each plays the other's.
TEST_F(AiortcRealPeer, OpusOverIceAndDtlsSrtp) {
    zor::test::TempDir dir;
    // The call's dispatcher (ICE and DTLS handlers) outlives the channel,
    // whose DTLS filters post to it.
    auto calls = zor::net::IOChannelDispatcher::Create("calls", zor::base::Thread::Normal);
    LoopbackCall call;
    LoopbackCall::Side& s = call.side(0);
    const zor::medialib::Codec codec = OpusCodec();

    // The channel, pending keys (DTLS not done: nothing is sent or played).
    auto graph = call.MakeUdpGraph(0, "audio", zor::medialib::MEDIA_STREAM_AUDIO);
    UdpRtpGraph* rtp = graph.get();
    auto channel = std::make_shared<AudioChannel>(graph.release());
    s.channels.AddMediaChannel(channel);
    channel->SetWatchdogManager(s.watchdogs);
    channel->UseSettingsIO(&s.settings);
    channel->SetErrorListener(&s.errors);
    auto io = std::make_shared<TestAudioIOGraph>(kOurTone, "a.audio.io");
    channel->SetAudioIOGraph(io);
    AudioCodecGraph& codecs = channel->GetCodecGraph();
    codecs.set_decoder_codecs({codec});
    codecs.set_dtmf_codecs({});
    ASSERT_EQ(codecs.set_encoder_codec(codec), Error::Success);
    codecs.set_audio_ptime(20);
    rtp->set_encoder_codec(codec);
    LoopbackCall::Negotiate(*channel, StreamOptions{});
    LoopbackRtpPair sockets = BindLoopbackRtpPair(s.dispatcher, "a.aiortc", true);
    s.sockets.push_back(sockets);
    ASSERT_EQ(rtp->ConnectChannels(sockets.rtp, nullptr, s.dispatcher), Error::Success);
    ASSERT_EQ(rtp->SetTransmitSRTPProfile({MakeKeylessProfile("SRTP_AES128_CM_SHA1_80"), nullptr}),
              Error::Success);
    ASSERT_EQ(rtp->SetReceiveSRTPProfile({MakeKeylessProfile("SRTP_AES128_CM_SHA1_80"), nullptr}),
              Error::Success);
    auto view = RtpGraphChannelView::Of(channel);

    // The offer.
    const auto credentials = zor::dtls::test::MakeCredentials();
    const std::uint16_t port = sockets.RtpAddress().port();
    const std::string offer =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio " + std::to_string(port) +
        " UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 127.0.0.1\r\na=mid:0\r\na=sendrecv\r\na=rtcp-mux\r\n"
        "a=rtpmap:111 opus/48000/2\r\na=ice-ufrag:" +
        std::string(kUfrag) + "\r\na=ice-pwd:" + kPassword + "\r\na=fingerprint:sha-256 " +
        credentials->fingerprint + "\r\na=setup:actpass\r\na=candidate:1 1 udp 2130706431 " +
        "127.0.0.1 " + std::to_string(port) + " typ host\r\na=end-of-candidates\r\n";
    const std::string script = dir.Write("peer.py", kPeerScript);
    const std::string offerPath = dir.Write("offer.sdp", offer);
    PeerProcess peer(
        {"/usr/bin/python3", script, offerPath, dir.Path("answer.sdp"), dir.Path("in.wav"), "3"},
        40, dir.Path("out.txt"), dir.Path("err.txt"));
    ASSERT_TRUE(peer.Started());
    std::string answer;
    for (auto end = std::chrono::steady_clock::now() + 20s;
         answer.empty() && std::chrono::steady_clock::now() < end;) {
        answer = zor::test::ReadWholeFile(dir.Path("answer.sdp"));
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(answer.empty()) << zor::test::ReadWholeFile(dir.Path("err.txt"));
    const std::string theirUfrag = Attribute(answer, "ice-ufrag");
    const std::string theirPassword = Attribute(answer, "ice-pwd");
    const std::string fingerprint = Attribute(answer, "fingerprint");
    const std::uint16_t theirPort = CandidatePort(answer);
    ASSERT_NE(theirPort, 0) << answer;
    ASSERT_EQ(Attribute(answer, "setup"), "active") << answer;
    ASSERT_EQ(fingerprint.rfind("sha-256 ", 0), 0u) << answer;

    // ICE: our nominated check on the one pair; our STUN filter answers its.
    auto stream = std::make_shared<IceTestStream>();
    auto ice = MakeIceOwner(*calls, stream, view, true, 7);
    const auto theirs = LoopbackAddress(theirPort);
    auto pair = std::make_shared<zor::fwt::IceCandidatePair>(
        Host(sockets.RtpAddress()), Host(theirs),
        zor::fwt::UsernamePassword{theirUfrag, theirPassword}, true);
    pair->nominated = true;
    calls->SyncCall([&] {
        ASSERT_TRUE(ice->SetConnCheckCredentials(kUfrag, kPassword));
        EXPECT_TRUE(ice->updateICERemoteUsers({theirUfrag}));
        ice->ConnectivityProbe(pair);
    });
    ASSERT_TRUE(ice->WaitFor([&] { return !ice->outcomes.empty(); }, 15s));
    {
        std::lock_guard lock(ice->mutex);
        ASSERT_EQ(ice->outcomes[0].result, zor::fwt::ICE_SUCCEEDED);
    }
    s.dispatcher->SyncCall([&] { rtp->SetTransportAddresses(*pair); });

    // DTLS: aiortc is the client; the keys become the SRTP profiles.
    zor::dtls::test::StreamSetup setup;
    setup.localRtp = setup.localRtcp = sockets.RtpAddress();
    setup.remoteRtp = setup.remoteRtcp = theirs;
    setup.local = credentials;
    setup.peer = std::make_shared<zor::sip::TLSProfile>();
    setup.peer->fingerprint = fingerprint.substr(8);
    setup.peer->hashFunction = credentials->hashFunction;
    auto dtlsStream = zor::dtls::test::MakeStream(setup);
    zor::dtls::DtlsManager::PrepareStream(dtlsStream);
    std::shared_ptr<zor::dtls::test::RecordingHandlers> dtls;
    calls->SyncCall([&] {
        dtls = std::make_shared<zor::dtls::test::RecordingHandlers>(view, dtlsStream, false);
        dtls->SetPeerCredentials(setup.peer);
        ASSERT_TRUE(dtls->SetOurCredentials(credentials));
        dtls->DoHandshaking(std::make_shared<zor::dtls::DtlsPacketIOState>(
            zor::dtls::DTLS_COMPONENT_RTP,
            zor::net::make_connection_desc(zor::net::ITT_UDP, sockets.RtpAddress(), theirs)));
    });
    zor::dtls::test::RecordingHandlers::Success keys;
    for (auto end = std::chrono::steady_clock::now() + 15s;
         std::chrono::steady_clock::now() < end;) {
        const bool done = calls->SyncCall([&] {
            if (!dtls->successes.empty()) {
                keys = dtls->successes[0];
            }
            return !dtls->successes.empty() || !dtls->failures.empty();
        });
        if (done) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(keys.our.empty()) << zor::test::ReadWholeFile(dir.Path("err.txt"));
    const auto profile = [&](const std::string& key) {
        auto p = std::make_shared<zor::sip::SRTPProfile>();
        p->suite = keys.profile;
        p->key = std::make_shared<zor::sip::SRTPKey>(key);
        return p;
    };
    ASSERT_EQ(rtp->SetTransmitSRTPProfile({profile(keys.our), nullptr}), Error::Success);
    ASSERT_EQ(rtp->SetReceiveSRTPProfile({profile(keys.peer), nullptr}), Error::Success);
    ASSERT_EQ(channel->StartReceiving(), Error::Success);
    ASSERT_EQ(channel->StartTransmitting(), Error::Success);
    rtp->EnableRtcp();

    const auto& sink = io->Sink();
    ASSERT_TRUE(sink.WaitForSamples(16000 * 3 / 2, 15s))
        << zor::test::ReadWholeFile(dir.Path("err.txt"));
    auto samples = sink.Samples();
    samples.resize(16000 * 3 / 2);
    EXPECT_NEAR(DominantFrequency(samples, 8000, sink.Rate()), kPeerTone, 10);

    EXPECT_EQ(peer.Wait(20s), 0) << zor::test::ReadWholeFile(dir.Path("err.txt"));
    EXPECT_NE(zor::test::ReadWholeFile(dir.Path("out.txt")).find("STATE connected"),
              std::string::npos)
        << zor::test::ReadWholeFile(dir.Path("out.txt"));
    unsigned rate = 0;
    const auto heard = WavSamples(dir.Path("in.wav"), rate);
    ASSERT_GT(rate, 0u);
    ASSERT_GE(heard.size(), std::size_t{rate} * 2) << heard.size() << " samples";
    std::vector<std::int16_t> window(heard.end() - rate, heard.end() - rate / 2);
    EXPECT_NEAR(DominantFrequency(window, 0, rate), kOurTone, 10);

    calls->SyncCall([&] {
        dtls.reset();
        ice.reset();
    });
    rtp->StopIceProbes("");
}

}  // namespace
}  // namespace FilterGraphs::test
