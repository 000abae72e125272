// python3-aiortc answering our offer: ICE (we control, with our check on
// the one loopback pair), DTLS-SRTP (it is the client) and rtcp-mux, on an
// Opus and on an H.264 stream, its gathering held to 127.0.0.1.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
#include "FilterGraphs/UdpVideoChannel.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "IceTestDoubles.h"
#include "LoopbackCall.h"
#include "PeerProcess.h"
#include "RecordingSinks.h"
#include "SdesKeys.h"
#include "TestAudioIOGraph.h"
#include "TestFiles.h"
#include "TestVideoIOGraph.h"
#include "zor/dtls/DtlsManager.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/medialib/Codecs.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/TLSProfile.h"

namespace FilterGraphs::test {
namespace {

using namespace std::chrono_literals;
using zor::medialib::Error;
using zor::sip::test::PeerProcess;

// The two tones differ so that each side's recording can show it holds the other's sound and not
// its own. The 700 is also written out in the Python script below and must be changed in both
// places; the tests allow 10 Hz either way.
constexpr double kOurTone = 440;
constexpr double kPeerTone = 700;
// Secure() puts this pair both into the offer and into SetConnCheckCredentials. The two uses must
// match, as aiortc builds its connectivity checks from what the offer says. With 4 and 23
// characters they also meet ICE's minimum lengths of 4 and 22.
constexpr const char* kUfrag = "zorU";
constexpr const char* kPassword = "zorpassword0123456789ab";

// Answers the offer in argv[1] into argv[2]; for argv[3] "audio" sends a
// 700 Hz tone and records what it receives into the WAV file argv[4], for
// "video" sends 320x180 pictures and writes the count and size of those it
// decodes into argv[4] (sending once the file argv[4].go exists); argv[5]
// seconds once connected.
constexpr const char* kPeerScript = R"PY(
import asyncio, fractions, math, os, sys, time
import aioice.ice
aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]
import numpy
from av import AudioFrame, VideoFrame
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

class Picture(MediaStreamTrack):
    kind = "video"
    def __init__(self):
        super().__init__()
        self.n = 0
        self.start = None
    async def recv(self):
        # Its encoder's only IDR picture is the first: held until the other
        # side holds the keys (a later key request gets a non-IDR I picture).
        while not os.path.exists(sys.argv[4] + ".go"):
            await asyncio.sleep(0.02)
        if self.start is None:
            self.start = time.time()
        wait = self.start + self.n / 15 - time.time()
        if wait > 0:
            await asyncio.sleep(wait)
        image = numpy.zeros((180, 320, 3), numpy.uint8)
        image[:, (self.n * 4) % 320:, 1] = 200
        frame = VideoFrame.from_ndarray(image, format="bgr24")
        frame.pts = self.n * 6000
        frame.time_base = fractions.Fraction(1, 90000)
        self.n += 1
        return frame

frames = [0, 0, 0]
async def count(track):
    while True:
        try:
            frame = await track.recv()
        except Exception:
            return
        frames[0] += 1
        frames[1] = frame.width
        frames[2] = frame.height

async def main():
    kind = sys.argv[3]
    pc = RTCPeerConnection()
    recorder = MediaRecorder(sys.argv[4]) if kind == "audio" else None
    tasks = []
    @pc.on("track")
    def on_track(track):
        if recorder:
            recorder.addTrack(track)
        else:
            tasks.append(asyncio.ensure_future(count(track)))
    await pc.setRemoteDescription(RTCSessionDescription(open(sys.argv[1]).read(), "offer"))
    pc.addTrack(Tone() if kind == "audio" else Picture())
    await pc.setLocalDescription(await pc.createAnswer())
    with open(sys.argv[2] + ".tmp", "w") as f:
        f.write(pc.localDescription.sdp)
    os.rename(sys.argv[2] + ".tmp", sys.argv[2])
    if recorder:
        await recorder.start()
    for _ in range(300):
        if pc.connectionState == "connected":
            break
        await asyncio.sleep(0.05)
    print("STATE", pc.connectionState, flush=True)
    await asyncio.sleep(float(sys.argv[5]))
    if recorder:
        await recorder.stop()
    else:
        with open(sys.argv[4], "w") as f:
            f.write("%d %d %d\n" % tuple(frames))
    await pc.close()

asyncio.run(main())
)PY";

// Builds one end of the ICE pair. A host candidate is its own base, so both addresses are the
// same, and the foundation and priority repeat what the offer's a=candidate line tells aiortc
// about our end.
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

// Scans the whole SDP and returns the value of the first "a=name:" line, at session or media level
// alike, or an empty string when there is none. For the name "setup", the line "a=setup:active"
// gives "active". Attributes without a colon, such as a=rtcp-mux, are not found this way.
std::string Attribute(const std::string& sdp, const std::string& name) {
    std::istringstream in(sdp);
    std::string line;
    const std::string tag = "a=" + name + ":";
    while (std::getline(in, line)) {
        // SDP lines end in CRLF and getline strips just the LF. A leftover CR would end up inside
        // the ICE password or the fingerprint and spoil both.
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
        // Component 1 is RTP, which under rtcp-mux carries RTCP as well, so no second port has to
        // be looked for.
        if (component == "1" && host == "127.0.0.1" && type == "host") {
            return static_cast<std::uint16_t>(std::stoi(port));
        }
    }
    // No usable candidate; Secure() asserts that the port is not 0 before it uses it.
    return 0;
}

// 16-bit PCM of a WAV file, the first channel of `channels`.
std::vector<std::int16_t> WavSamples(const std::string& path, unsigned& rate) {
    // Walks the RIFF chunks, takes the channel count and rate from "fmt " and then the samples
    // from "data". A file that is missing its "fmt " chunk leaves rate as the caller set it, so
    // the caller starts with 0 and checks for it. An empty or cut-off file gives no samples or
    // fewer of them.
    const std::string b = zor::test::ReadWholeFile(path);
    std::vector<std::int16_t> samples;
    unsigned channels = 1;
    // Little-endian read that goes through unsigned char, as a plain char above 127 could be
    // sign-extended and set the high bits. The offset is not checked here: the conditions at the
    // call sites keep it within the file.
    const auto u16 = [&](std::size_t at) {
        return unsigned(static_cast<unsigned char>(b[at])) |
               unsigned(static_cast<unsigned char>(b[at + 1])) << 8;
    };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The first chunk follows the 12 bytes of "RIFF", size and "WAVE". A chunk is looked at when
    // its 8-byte header, id and size, lies wholly in the file.
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        std::size_t size = u32(at + 4);
        // Counted from the chunk's start, the channel count is at 10 and the rate at 12: 8 bytes
        // of header, 2 of format tag, 2 of channels. A count of 0 is raised to 1, since the sample
        // loop below would otherwise never advance.
        if (id == "fmt " && at + 16 <= b.size()) {
            channels = std::max(1u, u16(at + 10));
            rate = u32(at + 12);
        } else if (id == "data") {
            // A declared size that runs past the end is cut to the bytes present. The subtraction
            // cannot wrap, because the loop condition has shown at + 8 to be within the file.
            size = std::min(size, b.size() - at - 8);
            // Steps by one interleaved sample frame and keeps its first 16 bits. With two channels
            // the stride is 4 bytes: bytes 0 and 1 are kept, 2 and 3 passed over.
            for (std::size_t i = at + 8; i + 2 * channels <= at + 8 + size; i += 2 * channels) {
                samples.push_back(static_cast<std::int16_t>(u16(i)));
            }
            break;
        }
        // RIFF pads odd chunks to an even length without counting the pad byte: a size of 5
        // advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return samples;
}

// Runs the peer as a child process and holds what both tests share. A test builds its channel on
// side 0 of m_call, then calls Bind(), StartReceiving(), Secure() and StartTransmitting() in that
// order. Secure() uses the m_rtp that Bind() sets, and transmission waits for the keys that
// Secure() installs.
class AiortcRealPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // The imports are tried in a process of their own, so that a machine without aiortc skips
        // the tests instead of failing them.
        if (zor::test::RunTool("/usr/bin/python3 -c 'import aiortc, numpy' 2>/dev/null", 30)
                .status != 0) {
            GTEST_SKIP() << "python3-aiortc not installed (scripts/setup)";
        }
    }
    void TearDown() override {
        // Still null when SetUp skipped or the test failed before Bind(), since TearDown runs in
        // those cases too. It points into the channel's graph, so the probes have to be stopped
        // before m_call is reset.
        if (m_rtp != nullptr) {
            m_rtp->StopIceProbes("");
        }
        // The ICE and DTLS handlers do their work on this dispatcher. Dropping our references
        // there, and waiting for it, keeps that from happening in the middle of one of their
        // callbacks.
        m_calls->SyncCall([&] {
            m_dtls.reset();
            m_ice.reset();
        });
        m_call.reset();
        // Comes after m_call is gone, so that the call's channels are not left holding codecs that
        // have been unloaded.
        if (m_codecsLoaded) {
            zor::medialib::Codecs::unload();
        }
    }

    std::string PeerErrors() const { return zor::test::ReadWholeFile(m_dir.Path("err.txt")); }
    std::string PeerOutput() const { return zor::test::ReadWholeFile(m_dir.Path("out.txt")); }

    // The stream's graph on an rtcp-mux socket, its keys pending (DTLS not
    // done: nothing is sent or played).
    LoopbackRtpPair Bind(UdpRtpGraph& rtp) {
        // The socket is also put on the side's own list, so the call holds it along with the copy
        // returned to the test. The second channel given to the graph is null, as RTCP shares the
        // RTP socket.
        LoopbackCall::Side& s = m_call->side(0);
        LoopbackRtpPair sockets = BindLoopbackRtpPair(s.dispatcher, "a.aiortc", true);
        s.sockets.push_back(sockets);
        EXPECT_EQ(rtp.ConnectChannels(sockets.rtp, nullptr, s.dispatcher), Error::Success);
        const RTPGraph::SRTPProfilePair pending = {MakeKeylessProfile("SRTP_AES128_CM_SHA1_80"),
                                                   nullptr};
        EXPECT_EQ(rtp.SetTransmitSRTPProfile(pending), Error::Success);
        EXPECT_EQ(rtp.SetReceiveSRTPProfile(pending), Error::Success);
        // Secure() and TearDown() reach the graph through this pointer, which does not own it.
        m_rtp = &rtp;
        return sockets;
    }

    // Offers `media` (the m= line's kind and formats, then its attributes)
    // to aiortc started with `peerArgs`, runs ICE and DTLS with it as the
    // answer says and keys the graph.
    void Secure(const std::shared_ptr<RtpGraphChannelView>& view, const LoopbackRtpPair& sockets,
                const std::string& media, const std::string& attributes,
                const std::vector<std::string>& peerArgs) {
        // The ASSERT macros leave just the function they stand in, so a failure here returns to
        // the test body, which must look at HasFatalFailure() before it goes on. Credentials are
        // made first because their fingerprint goes into the offer.
        const auto credentials = zor::dtls::test::MakeCredentials();
        const std::uint16_t port = sockets.RtpAddress().port();
        // The candidate line names the port really bound, so the peer's checks arrive at the
        // graph's socket. "actpass" leaves the DTLS role to the answerer; the answer is checked
        // below for having taken the client's part.
        const std::string offer =
            "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=" + media + "\r\nc=IN IP4 " +
            "127.0.0.1\r\na=mid:0\r\na=sendrecv\r\na=rtcp-mux\r\n" + attributes +
            "a=ice-ufrag:" + kUfrag + "\r\na=ice-pwd:" + kPassword + "\r\na=fingerprint:sha-256 " +
            credentials->fingerprint +
            "\r\na=setup:actpass\r\na=candidate:1 1 udp 2130706431 127.0.0.1 " +
            std::to_string(port) + " typ host\r\na=end-of-candidates\r\n";
        // The script sees offer.sdp as argv[1] and answer.sdp as argv[2]; peerArgs follow as
        // argv[3] to argv[5], for instance "audio", the path of in.wav and "3". Their order is
        // fixed by the script.
        std::vector<std::string> argv = {"/usr/bin/python3", m_dir.Write("peer.py", kPeerScript),
                                         m_dir.Write("offer.sdp", offer), m_dir.Path("answer.sdp")};
        argv.insert(argv.end(), peerArgs.begin(), peerArgs.end());
        m_peer =
            std::make_unique<PeerProcess>(argv, 40, m_dir.Path("out.txt"), m_dir.Path("err.txt"));
        ASSERT_TRUE(m_peer->Started());
        std::string answer;
        // The script writes the answer under a ".tmp" name and renames it, so the first text found
        // here is the complete answer and not a part of it. The loop gives up after 20 s.
        for (auto end = std::chrono::steady_clock::now() + 20s;
             answer.empty() && std::chrono::steady_clock::now() < end;) {
            answer = zor::test::ReadWholeFile(m_dir.Path("answer.sdp"));
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_FALSE(answer.empty()) << PeerErrors();
        const std::string theirUfrag = Attribute(answer, "ice-ufrag");
        const std::string theirPassword = Attribute(answer, "ice-pwd");
        const std::string fingerprint = Attribute(answer, "fingerprint");
        const std::uint16_t theirPort = CandidatePort(answer);
        ASSERT_NE(theirPort, 0) << answer;
        // "active" makes aiortc the DTLS client, which starts the handshake. Any other answer
        // would leave the roles used below wrong.
        ASSERT_EQ(Attribute(answer, "setup"), "active") << answer;
        // Besides the hash, this makes sure that the 8 characters of "sha-256 " are there to be
        // cut off further down.
        ASSERT_EQ(fingerprint.rfind("sha-256 ", 0), 0u) << answer;

        // ICE: our nominated check on the one pair; our STUN filter answers
        // its checks.
        m_ice = MakeIceOwner(*m_calls, std::make_shared<IceTestStream>(), view, true, 7);
        const auto theirs = LoopbackAddress(theirPort);
        // The pair carries the remote user name and password from the answer, because a check is
        // authenticated with the credentials of the side that receives it.
        auto pair = std::make_shared<zor::fwt::IceCandidatePair>(
            Host(sockets.RtpAddress()), Host(theirs),
            zor::fwt::UsernamePassword{theirUfrag, theirPassword}, true);
        pair->nominated = true;
        // An ASSERT inside this lambda ends the lambda and not Secure(). The probe would then not
        // be sent, and the wait below would report it as a timeout. Both sets of credentials are
        // in place before the probe starts.
        m_calls->SyncCall([&] {
            ASSERT_TRUE(m_ice->SetConnCheckCredentials(kUfrag, kPassword));
            EXPECT_TRUE(m_ice->updateICERemoteUsers({theirUfrag}));
            m_ice->ConnectivityProbe(pair);
        });
        ASSERT_TRUE(m_ice->WaitFor([&] { return !m_ice->outcomes.empty(); }, 15s));
        {
            // Outcomes are recorded on the dispatcher's thread, hence the mutex. Reading element 0
            // needs the wait above to have succeeded.
            std::lock_guard lock(m_ice->mutex);
            ASSERT_EQ(m_ice->outcomes[0].result, zor::fwt::ICE_SUCCEEDED);
        }
        // Done on the dispatcher the graph was connected with in Bind(), not on m_calls, and
        // before the handshake, so that the graph has its destination by the time it is keyed.
        m_call->side(0).dispatcher->SyncCall([&] { m_rtp->SetTransportAddresses(*pair); });

        // DTLS: aiortc is the client; the keys become the SRTP profiles.
        zor::dtls::test::StreamSetup setup;
        // RTP and RTCP get the same address on both ends, as rtcp-mux leaves one socket and one
        // remote port.
        setup.kind = m_rtp->stream_type();
        setup.localRtp = setup.localRtcp = sockets.RtpAddress();
        setup.remoteRtp = setup.remoteRtcp = theirs;
        setup.local = credentials;
        setup.peer = std::make_shared<zor::sip::TLSProfile>();
        // Drops the "sha-256 " prefix, so "sha-256 AB:CD" becomes "AB:CD". Our own hash function
        // can be reused because both sides state their fingerprint with SHA-256.
        setup.peer->fingerprint = fingerprint.substr(8);
        setup.peer->hashFunction = credentials->hashFunction;
        auto stream = zor::dtls::test::MakeStream(setup);
        zor::dtls::DtlsManager::PrepareStream(stream);
        // The keys become the SRTP profiles the moment the handshake ends:
        // aiortc sends at once (video: its only key frame).
        std::string suite;
        // Holds suite by reference and reads it when called, so the callback below has to store
        // the negotiated suite before it builds a profile.
        const auto profile = [&suite](const std::string& key) {
            auto p = std::make_shared<zor::sip::SRTPProfile>();
            p->suite = suite;
            p->key = std::make_shared<zor::sip::SRTPKey>(key);
            return p;
        };
        // The callback is set before DoHandshaking(), so that even a very quick handshake finds it
        // in place.
        m_calls->SyncCall([&] {
            m_dtls = std::make_shared<zor::dtls::test::RecordingHandlers>(view, stream, false);
            m_dtls->onOutcome = [this, &suite, &profile] {
                // Failures arrive with no success recorded, and a second success would make the
                // count 2. Both return here, so the graph is keyed once, from the first result.
                if (m_dtls->successes.size() != 1) {
                    return;
                }
                const auto& keys = m_dtls->successes[0];
                suite = keys.profile;
                // Our key protects what we send and the peer's key opens what we receive. The &&
                // stops at the first refusal, so m_keyed turns true when both directions were
                // accepted.
                m_keyed =
                    m_rtp->SetTransmitSRTPProfile({profile(keys.our), nullptr}) == Error::Success &&
                    m_rtp->SetReceiveSRTPProfile({profile(keys.peer), nullptr}) == Error::Success;
            };
            m_dtls->SetPeerCredentials(setup.peer);
            ASSERT_TRUE(m_dtls->SetOurCredentials(credentials));
            m_dtls->DoHandshaking(std::make_shared<zor::dtls::DtlsPacketIOState>(
                zor::dtls::DTLS_COMPONENT_RTP,
                zor::net::make_connection_desc(zor::net::ITT_UDP, sockets.RtpAddress(), theirs)));
        });
        // The result lists are changed on the dispatcher, so they are read there as well, every 20
        // ms for up to 15 s. A failure ends the wait at once.
        bool done = false;
        for (auto end = std::chrono::steady_clock::now() + 15s;
             !done && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(20ms);
            done = m_calls->SyncCall(
                [&] { return !m_dtls->successes.empty() || !m_dtls->failures.empty(); });
        }
        // The callback refers to suite and profile, which are locals of this function, so it has
        // to be gone before Secure() returns. Clearing it on the dispatcher also means that no
        // outcome is being handled at that moment.
        m_calls->SyncCall([&] { m_dtls->onOutcome = nullptr; });
        // One check covers a timeout, a failed handshake and a profile the graph refused; the
        // peer's error output helps to tell them apart.
        ASSERT_TRUE(m_keyed) << PeerErrors();
    }

    // Declared first and so destroyed last: the peer process, which reads and writes files in
    // here, is gone before the directory is.
    zor::test::TempDir m_dir;
    // The call's dispatcher (ICE and DTLS handlers) outlives the channel,
    // whose DTLS filters post to it.
    std::shared_ptr<zor::net::IOChannelDispatcher> m_calls =
        zor::net::IOChannelDispatcher::Create("calls", zor::base::Thread::Normal);
    std::unique_ptr<LoopbackCall> m_call = std::make_unique<LoopbackCall>();
    UdpRtpGraph* m_rtp = nullptr;
    std::unique_ptr<PeerProcess> m_peer;
    std::shared_ptr<RecordingIceOwner> m_ice;
    std::shared_ptr<zor::dtls::test::RecordingHandlers> m_dtls;
    bool m_codecsLoaded = false;
    // Set on the call's dispatcher when the DTLS keys are in place.
    std::atomic<bool> m_keyed{false};
};

// Our Opus channel and aiortc exchange tones: each plays the other's.
TEST_F(AiortcRealPeer, OpusOverIceAndDtlsSrtp) {
    LoopbackCall::Side& s = m_call->side(0);
    const zor::medialib::Codec codec = OpusCodec();
    auto graph = m_call->MakeUdpGraph(0, "audio", zor::medialib::MEDIA_STREAM_AUDIO);
    // Taken before release() hands the graph to the channel; it stays valid as long as the channel
    // does.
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
    // The codec graph encodes and the RTP graph packetizes, and each is told the codec separately.
    rtp->set_encoder_codec(codec);
    LoopbackCall::Negotiate(*channel, StreamOptions{});
    const LoopbackRtpPair sockets = Bind(*rtp);
    // Receiving with the keys pending: nothing plays before them.
    ASSERT_EQ(channel->StartReceiving(), Error::Success);
    // Payload type 111 has to be the same in the m= line and in the rtpmap. The final "3" is how
    // many seconds the peer goes on once connected.
    Secure(RtpGraphChannelView::Of(channel), sockets,
           "audio " + std::to_string(sockets.RtpAddress().port()) + " UDP/TLS/RTP/SAVPF 111",
           "a=rtpmap:111 opus/48000/2\r\n", {"audio", m_dir.Path("in.wav"), "3"});
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(channel->StartTransmitting(), Error::Success);
    rtp->EnableRtcp();

    const auto& sink = io->Sink();
    // 16000 * 3 / 2 is 24000 samples, half of the 3 s for which the peer stays, so a slow start
    // does not fail the test.
    ASSERT_TRUE(sink.WaitForSamples(16000 * 3 / 2, 15s)) << PeerErrors();
    auto samples = sink.Samples();
    // Cuts off whatever arrived beyond the wait, so the analysis covers the same length in each
    // run.
    samples.resize(16000 * 3 / 2);
    EXPECT_NEAR(DominantFrequency(samples, 8000, sink.Rate()), kPeerTone, 10);

    // The recording is finished by recorder.stop(), shortly before the script ends, so in.wav may
    // not be read until the process has exited.
    EXPECT_EQ(m_peer->Wait(20s), 0) << PeerErrors();
    // The script prints its state and carries on even if 15 s pass without a connection, so an
    // exit code of 0 alone would not show that it connected.
    EXPECT_NE(PeerOutput().find("STATE connected"), std::string::npos) << PeerOutput();
    unsigned rate = 0;
    const auto heard = WavSamples(m_dir.Path("in.wav"), rate);
    ASSERT_GT(rate, 0u);
    ASSERT_GE(heard.size(), std::size_t{rate} * 2) << heard.size() << " samples";
    // Half a second that starts one second before the end: at 48 kHz, 24000 samples. It stays
    // clear of the silence before our tone begins and of the closing. The length check above makes
    // sure the window lies within the recording.
    std::vector<std::int16_t> window(heard.end() - rate, heard.end() - rate / 2);
    EXPECT_NEAR(DominantFrequency(window, 0, rate), kOurTone, 10);
}

// Our H.264 channel and aiortc exchange pictures: each decodes the other's
// at the size sent.
TEST_F(AiortcRealPeer, H264OverIceAndDtlsSrtp) {
    // The assignment inside the assertion is meant: TearDown unloads the codecs when this has
    // stored true.
    ASSERT_TRUE(m_codecsLoaded = zor::medialib::Codecs::load(VELMORA_CODECS_DIR));
    {
        LoopbackCall::Side& s = m_call->side(0);
        const zor::medialib::Codec codec = H264Codec();
        auto graph = m_call->MakeUdpGraph(0, "video", zor::medialib::MEDIA_STREAM_VIDEO);
        UdpRtpGraph* rtp = graph.get();
        auto channel = std::make_shared<UdpVideoChannel>(graph.release(), false);
        s.channels.AddMediaChannel(channel);
        channel->SetWatchdogManager(s.watchdogs);
        channel->UseSettingsIO(&s.settings);
        channel->SetErrorListener(&s.errors);
        auto io = std::make_shared<TestVideoIOGraph>(
            zor::mediadescription::VideoResolution{320, 180}, "a.video.io");
        channel->SetVideoIOGraph(io);
        rtp->SetReceiveBitrate(1000);
        channel->GetCodecGraph().SetDecoderCodecs({codec});
        channel->SetEncoderCodec(codec);
        channel->rtp_payload_max_size(1200);
        channel->set_maximum_transmit_resolution({320, 180});
        // The script paces its pictures at 15 a second too, with a timestamp step of 6000 on the
        // 90 kHz clock.
        channel->SetMaximumFrameRate(15);
        channel->SetNegotiatedBitRate(500000);
        // Picture loss indications, as offered.
        StreamOptions options;
        options.feedback = zor::sip::SdpMediaChannel::SDP_FB_NACK_PLI;
        LoopbackCall::Negotiate(*channel, options);
        const LoopbackRtpPair sockets = Bind(*rtp);
        // Receiving with the keys pending; transmitting once keyed, so
        // that our first key frame is not dropped.
        ASSERT_EQ(channel->StartReceiving(), Error::Success);
        // Payload type 109 ties the m= line, rtpmap, fmtp and rtcp-fb together. The "nack pli"
        // line matches the feedback option negotiated above.
        Secure(RtpGraphChannelView::Of(channel), sockets,
               "video " + std::to_string(sockets.RtpAddress().port()) + " UDP/TLS/RTP/SAVPF 109",
               "a=rtpmap:109 H264/90000\r\na=fmtp:109 level-asymmetry-allowed=1;"
               "packetization-mode=1;profile-level-id=42e01f\r\na=rtcp-fb:109 nack pli\r\n",
               {"video", m_dir.Path("frames.txt"), "3"});
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(channel->StartTransmitting(), Error::Success);
        rtp->EnableRtcp();
        // The script waits for argv[4] + ".go" before it sends its first picture. That is its one
        // key frame, so the file is written after our receive keys are in place.
        m_dir.Write("frames.txt.go", "");

        const auto& sink = io->Sink();
        ASSERT_TRUE(sink.WaitForFrames(10, 15s)) << sink.Frames() << " pictures";
        const auto picture = sink.Last();
        EXPECT_EQ(picture.width, 320u);
        EXPECT_EQ(picture.height, 180u);

        EXPECT_EQ(m_peer->Wait(20s), 0) << PeerErrors();
        EXPECT_NE(PeerOutput().find("STATE connected"), std::string::npos) << PeerOutput();
        // "<count> <width> <height>" of what it decoded.
        std::istringstream frames(zor::test::ReadWholeFile(m_dir.Path("frames.txt")));
        int count = 0;
        unsigned width = 0, height = 0;
        frames >> count >> width >> height;
        // About 45 pictures fit into 3 s at 15 a second; asking for 10 leaves room for start-up.
        // If frames.txt is missing or malformed, the values read fall short and the checks fail.
        EXPECT_GE(count, 10) << PeerOutput();
        EXPECT_EQ(width, 320u);
        EXPECT_EQ(height, 180u);
    }
}

}  // namespace
}  // namespace FilterGraphs::test
