// ffmpeg as the far end of our audio and video channels, on 127.0.0.1 and
// without signalling: it sends with its RTP (or SRTP) muxer from a lavfi
// source, and receives what our channels send through an SDP file.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/AudioCodecGraph.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "FilterGraphs/UdpVideoChannel.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "LoopbackCall.h"
#include "LoopbackCapture.h"
#include "PeerProcess.h"
#include "RecordingSinks.h"
#include "SdesKeys.h"
#include "TestAudioIOGraph.h"
#include "TestFiles.h"
#include "TestVideoIOGraph.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"

namespace FilterGraphs::test {
namespace {

using namespace std::chrono_literals;
using zor::medialib::Codec;
using zor::medialib::Error;
using zor::sip::test::FreeSipPort;
using zor::sip::test::HaveProgram;
using zor::sip::test::PeerProcess;

// The two tones lie 260 Hz apart and are checked to within 10 Hz, so a channel that heard its own
// tone could not pass for one that heard the peer's.
constexpr double kOurTone = 440;
// Has to agree with the frequency written out in the ffmpeg sine source of the audio test.
constexpr double kPeerTone = 700;
constexpr int kPeerSeconds = 30;
// The same size is written out in the testsrc2 source. One picture has 320 x 180 = 57600 luma
// bytes, which the raw output is cut by.
constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 180;

bool HaveFfmpeg() {
    return HaveProgram("ffmpeg");
}

// The SDES keys of both directions: we send with `ours`, the peer with
// `peers`; Base64 of key and salt as ffmpeg's -srtp_out_params and the
// a=crypto line take them.
struct PeerKeys {
    // Each direction has a profile of its own, made from a different number. What is the transmit
    // key on one end has to be the receive key on the other.
    std::shared_ptr<const zor::sip::SRTPProfile> ours = MakeSdesProfile(11);
    std::shared_ptr<const zor::sip::SRTPProfile> peers = MakeSdesProfile(17);

    static std::string Text(const zor::sip::SRTPProfile& profile) {
        return profile.key->getKeyInBase64();
    }
};

// Our end of the stream: the graph on its own RTP and RTCP sockets (ffmpeg
// has no rtcp-mux), pointed at the peer's ports `peerRtp` and `peerRtp` + 1.
LoopbackRtpPair ConnectToPeer(LoopbackCall& call, RTPGraph& graph, const Codec& codec,
                              std::uint16_t peerRtp, const PeerKeys* keys) {
    LoopbackCall::Side& side = call.side(0);
    LoopbackRtpPair pair = BindLoopbackRtpPair(side.dispatcher, side.name + ".peer", false);
    // The pair is kept with the side's other sockets and also returned, because callers need its
    // port numbers for ffmpeg's command line and for the capture.
    side.sockets.push_back(pair);
    // EXPECT is used, not ASSERT, because GoogleTest's ASSERT macros can only be used in functions
    // returning void. A failure is recorded and the set-up goes on.
    EXPECT_EQ(graph.ConnectChannels(pair.rtp, pair.rtcp, side.dispatcher), Error::Success);
    graph.nack_ptypes({codec});
    // The addresses are set on the dispatcher's own thread. SyncCall waits for the lambda, so its
    // references to the locals stay valid. With `peerRtp` 50000 the peer's RTCP is expected at
    // 50001; the sum is an int, hence the cast back to 16 bits.
    side.dispatcher->SyncCall([&] {
        graph.SetTransportAddresses(pair.RtpAddress(), pair.RtcpAddress(), LoopbackAddress(peerRtp),
                                    LoopbackAddress(static_cast<std::uint16_t>(peerRtp + 1)));
    });
    // Null keys mean a plain run. Both callers start the channel only after this function returns,
    // so the keys are in place before media flows.
    if (keys != nullptr) {
        EXPECT_EQ(graph.SetTransmitSRTPProfile({keys->ours, nullptr}), Error::Success);
        EXPECT_EQ(graph.SetReceiveSRTPProfile({keys->peers, nullptr}), Error::Success);
    }
    return pair;
}

// Keeps what a test needs after the set-up: the channel for its statistics, the device graph for
// what was played, and the sockets for the port numbers.
struct PeerAudio {
    std::shared_ptr<AudioChannel> channel;
    std::shared_ptr<TestAudioIOGraph> io;
    LoopbackRtpPair sockets;
};

// Side 0's audio channel in `codec`, sending kOurTone, the way the harness
// builds one side of its calls.
PeerAudio AddPeerAudio(LoopbackCall& call, const Codec& codec, std::uint16_t peerRtp,
                       const PeerKeys* keys) {
    PeerAudio audio;
    LoopbackCall::Side& s = call.side(0);
    auto graph = call.MakeUdpGraph(0, "audio", zor::medialib::MEDIA_STREAM_AUDIO);
    // The plain pointer is taken before release() empties the unique_ptr. The graph is configured
    // through it further down, while `audio.channel` holds the graph.
    UdpRtpGraph* rtp = graph.get();
    audio.channel = std::make_shared<AudioChannel>(graph.release());
    s.channels.AddMediaChannel(audio.channel);
    audio.channel->SetWatchdogManager(s.watchdogs);
    audio.channel->UseSettingsIO(&s.settings);
    audio.channel->SetErrorListener(&s.errors);
    audio.io = std::make_shared<TestAudioIOGraph>(kOurTone, s.name + ".audio.io");
    audio.channel->SetAudioIOGraph(audio.io);
    AudioCodecGraph& codecs = audio.channel->GetCodecGraph();
    // Decoder, encoder and RTP graph all get the same single codec, and the DTMF list is empty, so
    // the run has just one payload type to deal with.
    codecs.set_decoder_codecs({codec});
    codecs.set_dtmf_codecs({});
    EXPECT_EQ(codecs.set_encoder_codec(codec), Error::Success);
    codecs.set_audio_ptime(20);
    rtp->set_encoder_codec(codec);
    LoopbackCall::Negotiate(*audio.channel, StreamOptions{});
    // The order matters: codecs and stream are set up first, then sockets, peer addresses and
    // keys, and only then are the two directions started.
    audio.sockets = ConnectToPeer(call, *rtp, codec, peerRtp, keys);
    EXPECT_EQ(audio.channel->StartReceiving(), Error::Success);
    EXPECT_EQ(audio.channel->StartTransmitting(), Error::Success);
    rtp->EnableRtcp();
    return audio;
}

struct PeerVideo {
    std::shared_ptr<UdpVideoChannel> channel;
    std::shared_ptr<TestVideoIOGraph> io;
    LoopbackRtpPair sockets;
};

// Follows the order of AddPeerAudio: channel and device graph, codec and limits, negotiation,
// sockets and keys, then the start of both directions and RTCP last.
PeerVideo AddPeerVideo(LoopbackCall& call, const Codec& codec, std::uint16_t peerRtp,
                       const PeerKeys* keys) {
    PeerVideo video;
    LoopbackCall::Side& s = call.side(0);
    auto graph = call.MakeUdpGraph(0, "video", zor::medialib::MEDIA_STREAM_VIDEO);
    UdpRtpGraph* rtp = graph.get();
    video.channel = std::make_shared<UdpVideoChannel>(graph.release(), false);
    s.channels.AddMediaChannel(video.channel);
    UdpVideoChannel& channel = *video.channel;
    channel.SetWatchdogManager(s.watchdogs);
    channel.UseSettingsIO(&s.settings);
    channel.SetErrorListener(&s.errors);
    video.io = std::make_shared<TestVideoIOGraph>(
        zor::mediadescription::VideoResolution{kWidth, kHeight}, s.name + ".video.io");
    channel.SetVideoIOGraph(video.io);
    rtp->SetReceiveBitrate(500);
    channel.GetCodecGraph().SetDecoderCodecs({codec});
    channel.SetEncoderCodec(codec);
    channel.rtp_payload_max_size(1200);
    // The limits match the device graph's 320x180, so pictures should leave at the size the tests
    // check for.
    channel.set_maximum_transmit_resolution({kWidth, kHeight});
    channel.SetMaximumFrameRate(15);
    channel.SetNegotiatedBitRate(500000);
    LoopbackCall::Negotiate(channel, StreamOptions{});
    video.sockets = ConnectToPeer(call, *rtp, codec, peerRtp, keys);
    EXPECT_EQ(channel.StartReceiving(), Error::Success);
    EXPECT_EQ(channel.StartTransmitting(), Error::Success);
    rtp->EnableRtcp();
    return video;
}

// ffmpeg's output URL: to our RTP and RTCP sockets from its own `local`
// and `local` + 1, plain or SRTP with `keys->peers`.
std::vector<std::string> SendTo(const LoopbackRtpPair& ours, std::uint16_t local,
                                const PeerKeys* keys) {
    // ffmpeg applies options to the next file or URL on its command line, so the SRTP parameters
    // and the format have to come before the URL. The key is the peer's, since ffmpeg is the
    // sender here.
    std::vector<std::string> args;
    if (keys != nullptr) {
        args = {"-srtp_out_suite", kDefaultSdesSuite, "-srtp_out_params",
                PeerKeys::Text(*keys->peers)};
    }
    args.push_back("-f");
    args.push_back("rtp");
    // With our sockets on 40000 and 40001 and `local` 50000, the URL goes to port 40000 with
    // rtcpport=40001, localrtpport=50000 and localrtcpport=50001. The local ports have to be those
    // given to ConnectToPeer, as our graph sends its reports there.
    args.push_back(std::string(keys != nullptr ? "srtp" : "rtp") +
                   "://127.0.0.1:" + std::to_string(ours.RtpAddress().port()) +
                   "?rtcpport=" + std::to_string(ours.RtcpAddress().port()) + "&localrtpport=" +
                   std::to_string(local) + "&localrtcpport=" + std::to_string(local + 1));
    return args;
}

// An SDP for ffmpeg's receiver: one stream on `port`, our key in a=crypto.
std::string ReceiveSdp(const std::string& media, std::uint16_t port, std::uint8_t pt,
                       const std::string& rtpmap, const std::string& fmtp, const PeerKeys* keys) {
    std::string sdp =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=peer\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
    // For video on port 50000 with payload type 109, this gives "m=video 50000 RTP/AVP 109", or
    // RTP/SAVP when there are keys. The profile and the a=crypto line below depend on the same
    // test, so neither appears without the other.
    sdp += "m=" + media + " " + std::to_string(port) +
           (keys != nullptr ? " RTP/SAVP " : " RTP/AVP ") + std::to_string(pt) + "\r\n";
    sdp += "a=rtpmap:" + std::to_string(pt) + " " + rtpmap + "\r\n";
    // An empty `fmtp` leaves the line out altogether, as in the audio runs.
    if (!fmtp.empty()) {
        sdp += "a=fmtp:" + std::to_string(pt) + " " + fmtp + "\r\n";
    }
    // ffmpeg receives here, so it is given the key we send with, the opposite of SendTo.
    if (keys != nullptr) {
        sdp += std::string("a=crypto:1 ") + kDefaultSdesSuite +
               " inline:" + PeerKeys::Text(*keys->ours) + "\r\n";
    }
    return sdp;
}

// The ffmpeg receiver's command: the SDP in, its reports to the address our
// reports come from, `seconds` of media decoded into `out`.
std::vector<std::string> ReceiveArgs(const std::string& sdpPath, int seconds,
                                     const std::vector<std::string>& output) {
    // The whitelist is needed because the SDP file makes ffmpeg open further protocols, which it
    // refuses for a local file by default. As -t stands after the input, it limits the output:
    // ffmpeg stops by itself after that many seconds of decoded media.
    std::vector<std::string> args = {"ffmpeg",
                                     "-hide_banner",
                                     "-nostdin",
                                     "-loglevel",
                                     "warning",
                                     "-protocol_whitelist",
                                     "file,udp,rtp,srtp,crypto",
                                     "-sdp_flags",
                                     "rtcp_to_source",
                                     "-i",
                                     sdpPath,
                                     "-t",
                                     std::to_string(seconds),
                                     "-y"};
    // The caller's options go last and end with the output path, so they apply to that file.
    args.insert(args.end(), output.begin(), output.end());
    return args;
}

// Joins little-endian byte pairs: 0x34 0x12 becomes 0x1234, or 4660, and 0xFF 0xFF becomes -1. The
// casts to unsigned char keep a low byte of 0x80 or more from being sign-extended over the high
// one. An odd last byte is dropped by the division.
std::vector<std::int16_t> ReadPcm(const std::string& path) {
    const std::string bytes = zor::test::ReadWholeFile(path);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return samples;
}

// Keeps failure messages short while showing the end of ffmpeg's log: of 2500 characters the last
// 2000 are returned, and a shorter log is returned whole.
std::string Tail(const std::string& path) {
    const std::string text = zor::test::ReadWholeFile(path);
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// What the capture of a plain run shows at our RTCP socket `ours`: the
// peer's sender reports arrive, and our receiver reports answer them (their
// last-SR field is set).
void ExpectReportsBothWays(LoopbackCapture& capture, std::uint16_t ours, std::uint16_t peer) {
    // The capture is stopped first, so that both queries below read the same finished file.
    const std::string pcap = capture.Stop();
    // The port is picked at run time, so tshark has to be told to decode it as RTCP; the field
    // filters below would otherwise have nothing to match.
    const std::string decodes = "-d udp.port==" + std::to_string(ours) + ",rtcp";
    // Packet type 200 is the RTCP sender report. Matching the source port as well leaves out
    // reports sent by anything but the peer's RTCP socket.
    const auto fromPeer = TsharkFields(pcap, decodes,
                                       "rtcp.pt == 200 && udp.dstport == " + std::to_string(ours) +
                                           " && udp.srcport == " + std::to_string(peer),
                                       {"rtcp.senderssrc"});
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(fromPeer.status, 0) << fromPeer.output;
    EXPECT_FALSE(fromPeer.output.empty()) << "no sender report of the peer";
    // RFC 3550 keeps the last-SR field at zero until a sender report has come in, so a nonzero
    // value shows that ours took in the peer's report, not just that it sent one.
    const auto answers = TsharkFields(
        pcap, decodes, "udp.srcport == " + std::to_string(ours) + " && rtcp.ssrc.lsr != 0",
        {"rtcp.ssrc.lsr"});
    ASSERT_EQ(answers.status, 0) << answers.output;
    EXPECT_FALSE(answers.output.empty()) << "no report of ours answered the peer's";
}

struct AudioCase {
    const char* name;
    Codec codec;
    // ffmpeg's encoder options for it.
    std::vector<std::string> encoder;
    const char* rtpmap;
    bool srtp;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages
// instead of the bytes of the struct.
void PrintTo(const AudioCase& c, std::ostream* os) {
    *os << c.name;
}

// The payload type in ffmpeg's options has to equal the one in the codec beside it, as our decoder
// is set up for that type alone.
std::vector<AudioCase> AudioCases() {
    const std::vector<std::string> opus = {"-c:a", "libopus", "-ac",           "1",
                                           "-b:a", "32k",     "-payload_type", "111"};
    // G.722 samples at 16000 Hz, but its RTP clock is given as 8000 for historical reasons, so -ar
    // 16000 and "G722/8000" belong together.
    const std::vector<std::string> g722 = {"-c:a", "g722", "-ar",           "16000",
                                           "-ac",  "1",    "-payload_type", "9"};
    return {{"OpusPlain", OpusCodec(), opus, "opus/48000/2", false},
            {"G722Plain", G722Codec(), g722, "G722/8000", false},
            {"OpusSdes", OpusCodec(), opus, "opus/48000/2", true},
            {"G722Sdes", G722Codec(), g722, "G722/8000", true}};
}

class FfmpegAudioRealPeer : public ::testing::TestWithParam<AudioCase> {
protected:
    void SetUp() override {
        if (!HaveFfmpeg()) {
            // A skip in SetUp keeps the test body from running, so a machine without ffmpeg
            // reports a skip and not a failure.
            GTEST_SKIP() << "ffmpeg not installed (scripts/setup)";
        }
    }
};

// ffmpeg's lavfi tone, coded and sent by its RTP muxer, plays out of our
// channel; in the plain run a capture on lo shows its sender reports
// reaching us and our receiver reports answering them.
TEST_P(FfmpegAudioRealPeer, PeerToneIsPlayedByOurChannel) {
    const AudioCase& c = GetParam();
    const PeerKeys keys;
    // A null pointer selects plain RTP throughout the helpers. It points at a local, which
    // outlives every use in this test.
    const PeerKeys* srtp = c.srtp ? &keys : nullptr;
    const std::uint16_t local = FreeSipPort(1);
    ASSERT_NE(local, 0);
    zor::test::TempDir dir;
    LoopbackCall call;
    PeerAudio audio = AddPeerAudio(call, c.codec, local, srtp);
    ASSERT_TRUE(audio.channel);
    const std::uint16_t ourRtcp = audio.sockets.RtcpAddress().port();
    // Plain RTCP can be read off the wire.
    std::unique_ptr<LoopbackCapture> capture;
    // Started before ffmpeg, so the peer's first sender report is in the capture too.
    if (!c.srtp) {
        capture = std::make_unique<LoopbackCapture>(dir, std::vector<std::uint16_t>{ourRtcp});
    }

    // -re makes ffmpeg send at the pace of real time instead of all at once. Four seconds of Opus
    // in 20 ms packets are about 200 packets, well above the 100 asked of the statistics below.
    std::vector<std::string> args = {"ffmpeg",   "-hide_banner",
                                     "-nostdin", "-loglevel",
                                     "warning",  "-re",
                                     "-f",       "lavfi",
                                     "-i",       "sine=frequency=700:sample_rate=48000:duration=4"};
    args.insert(args.end(), c.encoder.begin(), c.encoder.end());
    const auto out = SendTo(audio.sockets, local, srtp);
    args.insert(args.end(), out.begin(), out.end());
    PeerProcess peer(args, kPeerSeconds, dir.Path("out.txt"), dir.Path("err.txt"));
    ASSERT_TRUE(peer.Started());

    const auto& sink = audio.io->Sink();
    // 0.5 s to settle, a second analysed.
    ASSERT_TRUE(sink.WaitForSamples(16000 * 3 / 2, 15s)) << Tail(dir.Path("err.txt"));
    auto samples = sink.Samples();
    // Samples may go on arriving after the wait returns, so the copy is cut to 24000, or 1.5 s at
    // 16000 Hz. The analysis starts at sample 8000 and so covers 16000 samples.
    samples.resize(16000 * 3 / 2);
    EXPECT_NEAR(DominantFrequency(samples, 8000, sink.Rate()), kPeerTone, 10);
    // The source lasts four seconds, so ffmpeg ends by itself. Waiting for that also means it has
    // finished sending before the statistics are read.
    EXPECT_EQ(peer.Wait(20s), 0) << Tail(dir.Path("err.txt"));
    EXPECT_TRUE(call.side(0).errors.Errors().empty());
    // Our statistics count what ffmpeg sent, in its codec.
    zor::medialib::StreamSupportPolicy policy;
    policy.audio = true;
    zor::medialib::CombinedStatistics statistics(policy);
    audio.channel->get_statistics(statistics);
    const auto* received = statistics.getChannelStat(true, zor::medialib::MEDIA_STREAM_AUDIO, 0);
    ASSERT_NE(received, nullptr);
    EXPECT_GT(received->total.packets, 100u);
    EXPECT_EQ(received->payload_type, c.codec.payload_type);
    // The pointer is null in SRTP runs, and a capture that could not start doesn't fail the test:
    // the wire check is just left out.
    if (capture && capture->Started()) {
        ExpectReportsBothWays(*capture, ourRtcp, static_cast<std::uint16_t>(local + 1));
    }
}

// Our tone, sent by our channel, is decoded by ffmpeg from an SDP. (Its
// demuxer reports once per 280 kB received: none within a short run, so
// the RTCP exchange is shown where ffmpeg sends.)
TEST_P(FfmpegAudioRealPeer, OurToneIsDecodedByThePeer) {
    const AudioCase& c = GetParam();
    const PeerKeys keys;
    const PeerKeys* srtp = c.srtp ? &keys : nullptr;
    const std::uint16_t port = FreeSipPort(1);
    ASSERT_NE(port, 0);
    zor::test::TempDir dir;
    const std::string sdp =
        dir.Write("in.sdp", ReceiveSdp("audio", port, c.codec.payload_type, c.rtpmap, "", srtp));
    PeerProcess peer(
        ReceiveArgs(sdp, 3, {"-ar", "16000", "-ac", "1", "-f", "s16le", dir.Path("out.pcm")}),
        kPeerSeconds, dir.Path("out.txt"), dir.Path("err.txt"));
    // The receiver has to have its port open before our channel starts, or the first packets would
    // be lost.
    ASSERT_TRUE(peer.WaitListening(SOCK_DGRAM, port)) << Tail(dir.Path("err.txt"));

    LoopbackCall call;
    PeerAudio audio = AddPeerAudio(call, c.codec, port, srtp);
    ASSERT_TRUE(audio.channel);
    // ffmpeg exits once it has written its three seconds. `call` is still in scope here, so our
    // channel keeps sending until then.
    ASSERT_EQ(peer.Wait(20s), 0) << Tail(dir.Path("err.txt"));
    const auto samples = ReadPcm(dir.Path("out.pcm"));
    // Three seconds at 16000 Hz would be 48000 samples; two seconds are enough, which leaves room
    // for a late start. The check also guarantees that the window below, samples 8000 to 23999,
    // lies inside the data.
    ASSERT_GE(samples.size(), 16000u * 2) << Tail(dir.Path("err.txt"));
    std::vector<std::int16_t> window(samples.begin() + 8000, samples.begin() + 24000);
    EXPECT_NEAR(DominantFrequency(window, 0, 16000), kOurTone, 10);
}

// The case name becomes the end of the test's name, as in ".../OpusPlain". GoogleTest requires
// these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, FfmpegAudioRealPeer, ::testing::ValuesIn(AudioCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter chooses the transport: true runs with SDES keys, false with plain RTP.
class FfmpegVideoRealPeer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!HaveFfmpeg()) {
            GTEST_SKIP() << "ffmpeg not installed (scripts/setup)";
        }
        // The codecs are loaded for each test and unloaded in TearDown, which runs after the
        // test's local channels are gone.
        ASSERT_TRUE(zor::medialib::Codecs::load(VELMORA_CODECS_DIR));
    }
    void TearDown() override { zor::medialib::Codecs::unload(); }
};

// libx264 pictures from ffmpeg's RTP muxer are decoded by our channel at the
// size sent; RTCP both ways as for audio.
TEST_P(FfmpegVideoRealPeer, PeerPicturesAreDecodedByOurChannel) {
    const PeerKeys keys;
    const PeerKeys* srtp = GetParam() ? &keys : nullptr;
    const std::uint16_t local = FreeSipPort(1);
    ASSERT_NE(local, 0);
    zor::test::TempDir dir;
    {
        LoopbackCall call;
        PeerVideo video = AddPeerVideo(call, H264Codec(), local, srtp);
        ASSERT_TRUE(video.channel);
        const std::uint16_t ourRtcp = video.sockets.RtcpAddress().port();
        std::unique_ptr<LoopbackCapture> capture;
        if (!GetParam()) {
            capture = std::make_unique<LoopbackCapture>(dir, std::vector<std::uint16_t>{ourRtcp});
        }
        // Four seconds at 15 frames are 60 pictures. A key frame every 15 pictures lets a decoder
        // that missed the start pick up within a second. Payload type 109 has to match the codec
        // given to our channel.
        std::vector<std::string> args = {"ffmpeg",
                                         "-hide_banner",
                                         "-nostdin",
                                         "-loglevel",
                                         "warning",
                                         "-re",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc2=size=320x180:rate=15:duration=4",
                                         "-c:v",
                                         "libx264",
                                         "-profile:v",
                                         "baseline",
                                         "-tune",
                                         "zerolatency",
                                         "-preset",
                                         "ultrafast",
                                         "-g",
                                         "15",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-payload_type",
                                         "109"};
        const auto out = SendTo(video.sockets, local, srtp);
        args.insert(args.end(), out.begin(), out.end());
        PeerProcess peer(args, kPeerSeconds, dir.Path("out.txt"), dir.Path("err.txt"));
        ASSERT_TRUE(peer.Started());
        const auto& sink = video.io->Sink();
        // A third of the 60 pictures is enough, so some lost at the start do no harm.
        ASSERT_TRUE(sink.WaitForFrames(20, 15s))
            << sink.Frames() << " pictures; " << Tail(dir.Path("err.txt"));
        const auto picture = sink.Last();
        EXPECT_EQ(picture.width, kWidth);
        EXPECT_EQ(picture.height, kHeight);
        EXPECT_EQ(peer.Wait(20s), 0) << Tail(dir.Path("err.txt"));
        EXPECT_TRUE(call.side(0).errors.Errors().empty());
        if (capture && capture->Started()) {
            ExpectReportsBothWays(*capture, ourRtcp, static_cast<std::uint16_t>(local + 1));
        }
    }
}

// Our H.264 pictures are decoded by ffmpeg from an SDP: luma within 30 dB
// of our pattern at the size sent (the best of the last pictures: a last
// one may be cut at the end of the run).
TEST_P(FfmpegVideoRealPeer, OurPicturesAreDecodedByThePeer) {
    const PeerKeys keys;
    const PeerKeys* srtp = GetParam() ? &keys : nullptr;
    const std::uint16_t port = FreeSipPort(1);
    ASSERT_NE(port, 0);
    zor::test::TempDir dir;
    const std::string sdp = dir.Write(
        "in.sdp", ReceiveSdp("video", port, 109, "H264/90000", "packetization-mode=1", srtp));
    // The gray format writes one byte per pixel, luma only, with no headers, so the file is simply
    // one picture of 57600 bytes after another.
    PeerProcess peer(
        ReceiveArgs(sdp, 3, {"-f", "rawvideo", "-pix_fmt", "gray", dir.Path("out.gray")}),
        kPeerSeconds, dir.Path("out.txt"), dir.Path("err.txt"));
    ASSERT_TRUE(peer.WaitListening(SOCK_DGRAM, port)) << Tail(dir.Path("err.txt"));
    {
        // The inner scope ends the call, and with it our sending, before the output is examined.
        LoopbackCall call;
        PeerVideo video = AddPeerVideo(call, H264Codec(), port, srtp);
        ASSERT_TRUE(video.channel);
        ASSERT_EQ(peer.Wait(20s), 0) << Tail(dir.Path("err.txt"));
    }
    const std::string luma = zor::test::ReadWholeFile(dir.Path("out.gray"));
    const std::size_t size = std::size_t{kWidth} * kHeight;
    ASSERT_GE(luma.size(), size * 10) << Tail(dir.Path("err.txt"));
    // Raw video carries no size of its own; a remainder here would mean that the pictures are not
    // 320x180 or that the file ends in the middle of one.
    ASSERT_EQ(luma.size() % size, 0u);
    double best = 0;
    // Counts back from the end of the file, leaving out the last picture (back = 1) and trying the
    // five before it. With 45 pictures, back = 2 starts at 43 x 57600 = 2476800, the 44th picture.
    for (std::size_t back = 2; back <= 6 && back * size <= luma.size(); ++back) {
        RecordingVideoSink::Picture picture;
        picture.width = kWidth;
        picture.height = kHeight;
        const auto from = luma.end() - static_cast<std::ptrdiff_t>(back * size);
        picture.y.assign(from, from + static_cast<std::ptrdiff_t>(size));
        best = std::max(best, BestPatternPsnr(picture, 100));
    }
    EXPECT_GT(best, 30.0);
}

INSTANTIATE_TEST_SUITE_P(Runs, FfmpegVideoRealPeer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sdes" : "Plain"; });

}  // namespace
}  // namespace FilterGraphs::test
