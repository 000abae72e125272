// Audio calls between the whole endpoint and a real peer (baresip,
// linphonec), each way and in each codec: we send 1 kHz from our microphone,
// the peer 440 Hz from a file at the codec's rate, and each side's received
// audio, after its first second, carries the far side's tone (strongest
// frequency within 2 %) above a level floor. What baresip received comes
// from its sndfile dump, what linphonec received from its record file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "BaresipPeer.h"
#include "BaresipTonePeer.h"
#include "EndpointCallToneFixture.h"
#include "FakeEndpointInfo.h"
#include "IsolatedNetwork.h"
#include "LinphonePeer.h"
#include "UaFixture.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

constexpr int kPeerHz = 440;
// RMS of 16-bit samples: about -36 dBFS. Our sources play at -6 dBFS.
constexpr double kLevelFloor = 500;

enum class Peer { Baresip, Linphonec };

struct Case {
    const char* name;
    bool weCall;
    const char* codec;  // the peer's name of the only codec it takes
    unsigned rate;      // its source file's rate
    unsigned channels;
    const char* rtpmap;  // the negotiated encoding as the SDP names it
    Peer peer = Peer::Baresip;
};

const Case kCases[] = {
    {"WeCallOpus", true, "opus/48000/2", 48000, 2, "opus/48000/2"},
    {"WeCallG722", true, "G722/16000/1", 16000, 1, "G722/8000"},
    {"WeCallPcmu", true, "PCMU", 8000, 1, "PCMU/8000"},
    {"TheyCallOpus", false, "opus/48000/2", 48000, 2, "opus/48000/2"},
    {"TheyCallG722", false, "G722/16000/1", 16000, 1, "G722/8000"},
    {"TheyCallPcmu", false, "PCMU", 8000, 1, "PCMU/8000"},
    // baresip's whole list (PCMU, PCMA, Opus, G.722): the answer names every
    // common codec, and the first of it is the one used, ours (Opus) when we
    // offer, baresip's (PCMU) when it does. Its file source takes only the
    // rate of that codec.
    {"WeCallAllCodecs", true, "", 48000, 2, "opus/48000/2"},
    {"TheyCallAllCodecs", false, "", 8000, 1, "PCMU/8000"},
};

const Case kLinphonecCases[] = {
    {"WeCallOpus", true, "opus/48000", 48000, 1, "opus/48000/2", Peer::Linphonec},
    {"WeCallG722", true, "G722/8000", 16000, 1, "G722/8000", Peer::Linphonec},
    {"WeCallPcmu", true, "PCMU/8000", 8000, 1, "PCMU/8000", Peer::Linphonec},
    {"TheyCallOpus", false, "opus/48000", 48000, 1, "opus/48000/2", Peer::Linphonec},
    {"TheyCallG722", false, "G722/8000", 16000, 1, "G722/8000", Peer::Linphonec},
    {"TheyCallPcmu", false, "PCMU/8000", 8000, 1, "PCMU/8000", Peer::Linphonec},
};

class EndpointCallToneRealPeer : public EndpointCallToneFixture,
                                 public ::testing::WithParamInterface<Case> {
protected:
    void RunLinphonec(const Case& c);
};

// The body of the last 200 to an INVITE in baresip's trace.
std::string AnswerBody(const std::vector<zor::sip::test::BaresipSipMessage>& messages) {
    std::string body;
    for (const auto& m : messages) {
        if (m.StartsWith("SIP/2.0 200") && m.Header("CSeq").find("INVITE") != std::string::npos) {
            body = m.Body();
        }
    }
    return body;
}

// The encoding of the first payload type of the audio line: its rtpmap, or
// the static type's name.
std::string FirstAudioEncoding(const std::string& sdp) {
    const std::size_t m = sdp.find("m=audio ");
    if (m == std::string::npos) {
        return "";
    }
    std::istringstream line(sdp.substr(m, sdp.find('\r', m) - m));
    std::string word;
    std::string type;
    for (int i = 0; i < 4 && line >> word; ++i) {
        type = word;
    }
    const std::string rtpmap = "a=rtpmap:" + type + " ";
    const std::size_t at = sdp.find(rtpmap);
    if (at != std::string::npos) {
        const std::size_t from = at + rtpmap.size();
        return sdp.substr(from, sdp.find('\r', from) - from);
    }
    return type == "0" ? "PCMU/8000" : type == "8" ? "PCMA/8000" : type == "9" ? "G722/8000" : "";
}

// The body of the last 200 to an INVITE among linphonec's messages.
std::string AnswerBody(const std::vector<std::string>& messages) {
    std::string body;
    for (const auto& m : messages) {
        const std::size_t end = m.find("\r\n\r\n");
        const std::size_t cseq = m.find("\r\nCSeq:");
        if (m.rfind("SIP/2.0 200", 0) == 0 && end != std::string::npos && cseq < end &&
            m.substr(cseq, m.find("\r\n", cseq + 2) - cseq).find(" INVITE") != std::string::npos) {
            body = m.substr(end + 4);
        }
    }
    return body;
}

void EndpointCallToneRealPeer::RunLinphonec(const Case& c) {
    const std::string peerDir = m_dir.Path() + "/linphonec";
    std::filesystem::create_directories(peerDir);
    zor::sip::test::LinphoneOptions options;
    options.directory = peerDir;
    options.seconds = 150;
    options.mediaAddress = zor::net::test::IsolatedVeth::kAddress;
    options.autoAnswer = c.weCall;  // -a
    options.playFile = peerDir + "/tone.wav";
    WriteToneWav(options.playFile, kPeerHz, c.rate, c.channels, 120);
    options.recordFile = peerDir + "/received.wav";
    options.codecs = {c.codec};
    zor::sip::test::LinphonePeer peer(options);
    ASSERT_TRUE(peer.Ready()) << peer.Log();

    if (c.weCall) {
        // linphonec 5.1 crashes on an offer whose text line follows a line
        // it declines (video, FECC): the audio call offers neither.
        Dial(peer.Uri(), false);
        ASSERT_FALSE(peer.WaitLine("Receiving new incoming call", 30s).empty()) << peer.Log();
    } else {
        ASSERT_TRUE(peer.Call("sip:alice@" + Me())) << peer.Log();
    }
    ASSERT_FALSE(peer.WaitLine("Media streams established", 30s).empty()) << peer.Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::ESTABLISHED; }, 30s)) << peer.Log();
    const std::string answer = AnswerBody(peer.SipMessages());
    EXPECT_EQ(FirstAudioEncoding(answer), c.rtpmap) << answer;

    const Tone heard = ExpectTone(Heard(3.0), kPeerHz, kLevelFloor, "we");
    ASSERT_TRUE(peer.Terminate());
    ASSERT_FALSE(peer.WaitLine(" ended (", 30s).empty()) << peer.Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));
    // Its recorder writes each block as it comes but leaves the sizes of
    // the header unset: what is there once the call has ended is judged.
    const Tone far = ExpectTone(ReadWav(options.recordFile), kOurHz, kLevelFloor, "linphonec");
    std::printf("linphonec %s: we heard %.0f Hz rms %.0f; linphonec heard %.0f Hz rms %.0f\n",
                c.name, heard.hz, heard.rms, far.hz, far.rms);
}

TEST_P(EndpointCallToneRealPeer, EachSideHearsTheOther) {
    VELMORA_NET_ISOLATED(.veth = true);
    const Case& c = GetParam();
    if (c.peer == Peer::Linphonec) {
        if (!zor::sip::test::HaveLinphone() || !zor::sip::test::HaveProgram("pacat")) {
            GTEST_SKIP() << zor::sip::test::kLinphoneMissing << " or pacat missing";
        }
        ASSERT_NO_FATAL_FAILURE(StartEndpoint());
        RunLinphonec(c);
        return;
    }
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat")) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << " or pacat missing";
    }
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());

    const std::string peerDir = m_dir.Path() + "/baresip";
    // Its media on the veth address, as ours; SIP stays on 127.0.0.1.
    zor::sip::test::BaresipOptions options;
    ASSERT_NO_FATAL_FAILURE(TonePeerOptions(
        {.dir = peerDir, .hz = kPeerHz, .rate = c.rate, .channels = c.channels}, &options));
    if (*c.codec != '\0') {
        options.accountParams = std::string(";audio_codecs=") + c.codec;
    }
    zor::sip::test::BaresipPeer peer(options);
    ASSERT_TRUE(peer.Ready()) << peer.Log();

    if (c.weCall) {
        Dial(peer.Uri());
        ASSERT_FALSE(peer.WaitEvent("CALL_INCOMING", 30s).type.empty()) << peer.Log();
        ASSERT_TRUE(peer.Accept().ok) << peer.Log();
    } else {
        ASSERT_TRUE(peer.Dial("sip:alice@" + Me()).ok) << peer.Log();
    }
    ASSERT_FALSE(peer.WaitEvent("CALL_ESTABLISHED", 30s).type.empty()) << peer.Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::ESTABLISHED; }, 30s)) << peer.Log();
    EXPECT_NE(AnswerBody(peer.Messages()).find(std::string(" ") + c.rtpmap), std::string::npos)
        << AnswerBody(peer.Messages());
    if (*c.codec == '\0') {
        EXPECT_EQ(FirstAudioEncoding(AnswerBody(peer.Messages())), c.rtpmap)
            << AnswerBody(peer.Messages());
    }

    // Our side: the first second goes, then two seconds are judged.
    const Recording ours = Heard(3.0);
    ASSERT_GE(ours.samples.size(), 48000u * 5 / 2);
    const Tone heard = Analyse({ours.samples.begin() + 48000, ours.samples.end()}, ours.rate);
    EXPECT_NEAR(heard.hz, kPeerHz, kPeerHz * 0.02) << "rms " << heard.rms;
    EXPECT_GT(heard.rms, kLevelFloor) << heard.hz << " Hz";

    ASSERT_TRUE(peer.Hangup().ok) << peer.Log();
    ASSERT_FALSE(peer.WaitEvent("CALL_CLOSED", 30s).type.empty()) << peer.Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));

    // baresip's side: what it decoded, likewise.
    const std::vector<std::string> dumps = PeerDumpFiles(peerDir + "/dumps");
    ASSERT_FALSE(dumps.empty()) << peer.Log();
    const std::string& dump = dumps.back();
    // The file is whole once baresip closed it with the call's audio.
    const Recording theirs = WholeWav(dump);
    ASSERT_GT(theirs.rate, 0u);
    ASSERT_GE(theirs.samples.size(), theirs.rate * 5 / 2) << dump << peer.Log();
    const Tone far = ExpectTone(theirs, kOurHz, kLevelFloor, "baresip");
    std::printf("%s: we heard %.0f Hz rms %.0f; baresip heard %.0f Hz rms %.0f\n", c.name, heard.hz,
                heard.rms, far.hz, far.rms);
}

INSTANTIATE_TEST_SUITE_P(Baresip, EndpointCallToneRealPeer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Linphonec, EndpointCallToneRealPeer, ::testing::ValuesIn(kLinphonecCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace endpoint::test
