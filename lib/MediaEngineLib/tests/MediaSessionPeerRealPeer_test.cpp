// Two instances of the engine's desktop media session control in two
// processes (media_session_peer): sound both ways, SRTP, hold and resume,
// video, and GStreamer as the far end of plain Opus.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "MediaSessionPeerFixture.h"
#include "PeerProcess.h"
#include "TestFiles.h"

namespace {

using namespace std::chrono_literals;
using zor::mediaengine::test::InlineKeys;
using zor::mediaengine::test::kRate;
using zor::mediaengine::test::Number;
using zor::mediaengine::test::PeerCall;
using zor::mediaengine::test::PeerSide;
using zor::mediaengine::test::ToneMarginDb;
using zor::sip::test::PeerProcess;
using zor::test::ReadWholeFile;

class MediaSessionPeerRealPeer : public zor::mediaengine::test::MediaSessionPeerTest {};

TEST_F(MediaSessionPeerRealPeer, PlainOpusCarriesEachSidesToneToTheOther) {
    Start({"opus", false, false});
    ExpectCallUp();
    // The sound callbacks (libpulse's loop thread) and the media sockets run
    // in the audio clock's class, so that a loaded machine's engine threads
    // cannot starve them.
    for (PeerSide* side : {&m_a, &m_b}) {
        const int clock = ThreadPriority(*side, "audio_clock");
        EXPECT_GE(clock, 0) << side->name;
        EXPECT_EQ(ThreadPriority(*side, "threaded-ml"), clock) << side->name;
        EXPECT_EQ(ThreadPriority(*side, "network"), clock) << side->name;
    }
    EXPECT_EQ(Status(m_a)["srtp"], "0");
    EXPECT_EQ(Status(m_a)["apply_failures"], "0");
    EXPECT_EQ(Status(m_b)["apply_failures"], "0");
}

TEST_F(MediaSessionPeerRealPeer, PlainPcmuCarriesEachSidesToneToTheOther) {
    Start({"pcmu", false, false});
    ExpectCallUp();
}

TEST_F(MediaSessionPeerRealPeer, SdesSrtpWithRtcpMuxCarriesTheTonesAndNoKeyIsLogged) {
    Start({"opus", true, true});
    ExpectCallUp();
    for (PeerSide* side : {&m_a, &m_b}) {
        SCOPED_TRACE(side->name);
        const auto status = Status(*side);
        EXPECT_EQ(status.at("srtp"), "1");
        EXPECT_EQ(status.at("rtcp_mux"), "1");
        // The far side's gate gives up waiting after 0.8 s: on a loaded
        // machine a few packets may come before this side has its keys.
        EXPECT_LT(std::stoi(status.at("audio_rx_undecryptable")), 50);
    }
    const std::string offer = ReadWholeFile(m_dir.Path("1.alice.offer"));
    const std::string answer = ReadWholeFile(m_dir.Path("1.bob.answer"));
    EXPECT_NE(offer.find("RTP/SAVP"), std::string::npos) << offer;
    EXPECT_NE(answer.find("a=rtcp-mux"), std::string::npos) << answer;
    auto keys = InlineKeys(offer);
    const auto answered = InlineKeys(answer);
    keys.insert(keys.end(), answered.begin(), answered.end());
    ASSERT_EQ(keys.size(), 2u) << offer << answer;
    // Both logs at debug level, while the call runs and after it ended.
    Command(m_a, "stop");
    Command(m_b, "stop");
    for (PeerSide* side : {&m_a, &m_b}) {
        EXPECT_EQ(side->process->Wait(30s), 0) << side->name;
        const std::string log = ReadWholeFile(Err(*side));
        EXPECT_NE(log.find("Audio transport:"), std::string::npos);
        for (const std::string& key : keys) {
            EXPECT_EQ(log.find(key), std::string::npos) << side->name << " logs a key";
            // Nor the key without its salt's padding.
            EXPECT_EQ(log.find(key.substr(0, 24)), std::string::npos) << side->name;
        }
    }
}

TEST_F(MediaSessionPeerRealPeer, HoldStopsTheCallsMediaAndResumeRestartsIt) {
    Start({"opus", false, false});
    ExpectCallUp();
    HoldAndResume();
}

TEST_F(MediaSessionPeerRealPeer, HoldAndResumeOverSdesSrtp) {
    Start({"opus", true, true});
    ExpectCallUp();
    HoldAndResume();
    // As at the start: at most the packets of a gate that gave up waiting.
    EXPECT_LT(std::stoi(Status(m_a)["audio_rx_undecryptable"]), 50);
    EXPECT_LT(std::stoi(Status(m_b)["audio_rx_undecryptable"]), 50);
}

TEST_F(MediaSessionPeerRealPeer, OpusAndH264OverSdesSrtpFlowBothWays) {
    Start({"opus", true, true, true});
    ExpectCallUp();
    for (PeerSide* side : {&m_a, &m_b}) {
        SCOPED_TRACE(side->name);
        EXPECT_TRUE(WaitVideo(*side));
        // As for audio: at most what a far gate that gave up waiting sent.
        EXPECT_LT(Number(Status(*side), "video_rx_undecryptable"), 50);
    }
}

// GStreamer receives the engine's plain Opus: the test answers the engine's
// offer with the port GStreamer listens on, receive only.
TEST_F(MediaSessionPeerRealPeer, GStreamerReceivesThePlainOpusTone) {
    if (!zor::sip::test::HaveProgram("gst-launch-1.0")) {
        GTEST_SKIP() << "gst-launch-1.0 missing";
    }
    const std::uint16_t port = zor::sip::test::FreeSipPort(1);
    ASSERT_NE(port, 0);
    Launch(m_a, "gst", true, PeerCall{});
    const std::string offer = WaitFile(m_dir.Path("1.alice.offer"));
    std::smatch opus;
    ASSERT_TRUE(std::regex_search(offer, opus, std::regex("a=rtpmap:([0-9]+) opus/48000")))
        << offer;
    const std::string pt = opus[1];

    // Ends by itself after 150 packets (3 s), which finishes the WAV file.
    const std::string wav = m_dir.Path("gst.wav");
    PeerProcess gst({"gst-launch-1.0",
                     "-q",
                     "udpsrc",
                     "address=127.0.0.1",
                     "port=" + std::to_string(port),
                     "num-buffers=150",
                     "caps=application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,"
                     "payload=" +
                         pt,
                     "!",
                     "rtpopusdepay",
                     "!",
                     "opusdec",
                     "!",
                     "audioconvert",
                     "!",
                     "audioresample",
                     "!",
                     "audio/x-raw,format=S16LE,channels=1,rate=48000",
                     "!",
                     "wavenc",
                     "!",
                     "filesink",
                     "location=" + wav},
                    60, m_dir.Path("gst.out"), m_dir.Path("gst.err"));
    ASSERT_TRUE(gst.WaitListening(SOCK_DGRAM, port)) << ReadWholeFile(m_dir.Path("gst.err"));
    const std::string answer =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\n"
        "t=0 0\r\nm=audio " +
        std::to_string(port) + " RTP/AVP " + pt + "\r\na=rtpmap:" + pt +
        " opus/48000/2\r\na=recvonly\r\n";
    const std::string temporary = m_dir.Path("gst.answer.tmp");
    zor::test::WriteWholeFile(temporary, answer);
    ASSERT_EQ(std::rename(temporary.c_str(), m_dir.Path("1.gst.answer").c_str()), 0);
    ASSERT_TRUE(WaitActive(m_a, 1));

    ASSERT_EQ(gst.Wait(40s), 0) << ReadWholeFile(m_dir.Path("gst.err"));
    const std::string data = ReadWholeFile(wav);
    ASSERT_GT(data.size(), 44u + kRate);
    // The last second, past the WAV header and the decoder's start.
    std::vector<std::int16_t> samples(kRate);
    std::memcpy(samples.data(), data.data() + data.size() - kRate * 2, kRate * 2);
    EXPECT_GT(ToneMarginDb(samples, m_a.toneHz), 20.0);
    EXPECT_GT(Number(Status(m_a), "audio_tx_packets"), 100);
}

}  // namespace
