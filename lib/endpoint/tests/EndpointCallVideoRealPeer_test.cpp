// H.264 video calls between the whole endpoint and baresip, each way: baresip
// encodes with libx264 and decodes with libavcodec, its camera and display
// are fakevideo at 320x240; our camera is the simulated one (the pattern
// generator's line and box), our display a consumer target, and our coder
// the codec kit. The payload type we send is named with the same
// packetization mode by both SDPs, and our packets on the wire follow it;
// baresip's snapshot of what it decoded is one of our pictures; what we
// decoded shows fakevideo's red, green and blue thirds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "BaresipPeer.h"
#include "EndpointCallVideoFixture.h"
#include "FakeEndpointInfo.h"
#include "IsolatedNetwork.h"
#include "UaFixture.h"
#include "WireCapture.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

// baresip's snapshot against the nearest of our pictures. The pictures
// searched: the generator's first 30 s.
constexpr double kMinimumPsnr = 30;
constexpr unsigned kPicturesSearched = 900;

struct Case {
    const char* name;
    bool weCall;
    // baresip's account parameter of video codecs: with "H264" it takes only
    // its first H.264 form (packetization mode 0); without one it offers
    // both modes (0 first) and its other codecs.
    const char* videoCodecs;
};

const Case kCases[] = {
    {"WeCall", true, ";video_codecs=H264"},
    {"TheyCall", false, ";video_codecs=H264"},
    {"WeCallAnyCodec", true, ""},
    {"TheyCallBothModes", false, ""},
};

class EndpointCallVideoRealPeer : public EndpointCallVideoFixture,
                                  public ::testing::WithParamInterface<Case> {};

// The H.264 payloads of an SDP's video line, in the line's order, with the
// packetization mode each names (0 when it names none).
std::vector<std::pair<std::string, int>> H264Modes(const std::string& sdp) {
    std::vector<std::string> formats;
    std::set<std::string> h264;
    std::map<std::string, int> modes;
    bool video = false;
    std::istringstream lines(sdp);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("m=", 0) == 0) {
            video = line.rfind("m=video ", 0) == 0 && line.find(" 0 ") != 7;
            if (video) {
                std::istringstream words(line);
                std::string word;
                for (int i = 0; i < 3 && words >> word; ++i) {
                }
                while (words >> word) {
                    formats.push_back(word);
                }
            }
            continue;
        }
        if (!video) {
            continue;
        }
        if (line.rfind("a=rtpmap:", 0) == 0) {
            const std::string pt = line.substr(9, line.find(' ') - 9);
            if (line.find(" H264/90000") != std::string::npos) {
                h264.insert(pt);
            }
        } else if (line.rfind("a=fmtp:", 0) == 0) {
            const std::string pt = line.substr(7, line.find(' ') - 7);
            const auto at = line.find("packetization-mode=");
            if (at != std::string::npos) {
                modes[pt] = std::atoi(line.c_str() + at + 19);
            }
        }
    }
    std::vector<std::pair<std::string, int>> out;
    for (const std::string& pt : formats) {
        if (h264.count(pt) != 0) {
            out.emplace_back(pt, modes.count(pt) != 0 ? modes[pt] : 0);
        }
    }
    return out;
}

// The port of an SDP's first video line, or 0.
unsigned VideoPort(const std::string& sdp) {
    const auto at = sdp.find("m=video ");
    return at == std::string::npos ? 0 : unsigned(std::atoi(sdp.c_str() + at + 8));
}

// By payload type, the NAL unit type (or packetization unit type) at the
// start of the payload of each RTP packet sent to `port`.
std::map<int, std::vector<int>> NalTypes(const WireCapture& wire, unsigned port) {
    std::map<int, std::vector<int>> types;
    for (const auto& row : wire.Fields("udp.dstport == " + std::to_string(port), {"udp.payload"})) {
        std::string hex = row.empty() ? "" : row[0];
        hex.erase(std::remove(hex.begin(), hex.end(), ':'), hex.end());
        std::vector<std::uint8_t> b;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        if (b.size() < 12 || (b[0] >> 6) != 2) {
            continue;
        }
        // Past the fixed header, the CSRCs and any header extension.
        std::size_t at = 12 + 4 * std::size_t(b[0] & 0x0f);
        if ((b[0] & 0x10) != 0 && at + 4 <= b.size()) {
            at += 4 + 4 * ((std::size_t(b[at + 2]) << 8) | b[at + 3]);
        }
        if (at < b.size()) {
            types[b[1] & 0x7f].push_back(b[at] & 0x1f);
        }
    }
    return types;
}

// The bodies of the first INVITE and of the 200 to it in baresip's trace.
std::pair<std::string, std::string> OfferAndAnswer(
    const std::vector<zor::sip::test::BaresipSipMessage>& messages) {
    std::string offer;
    std::string answer;
    for (const auto& m : messages) {
        if (offer.empty() && m.StartsWith("INVITE ")) {
            offer = m.Body();
        }
        if (answer.empty() && m.StartsWith("SIP/2.0 200") &&
            m.Header("CSeq").find("INVITE") != std::string::npos) {
            answer = m.Body();
        }
    }
    return {offer, answer};
}

TEST_P(EndpointCallVideoRealPeer, H264CrossesBothWays) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat") ||
        !zor::sip::test::HaveProgram("ffmpeg") ||
        !std::filesystem::exists("/usr/lib/baresip/modules/avcodec.so")) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing
                     << ", baresip-ffmpeg, ffmpeg or pacat missing";
    }
    if (!WireCapture::Available()) {
        GTEST_SKIP() << "tshark or dumpcap missing";
    }
    const Case& c = GetParam();
    // Media between the two runs over lo, as both use the veth address.
    WireCapture wire(m_dir);
    ASSERT_TRUE(wire.Seen(1)) << "the capture did not start";
    ASSERT_NO_FATAL_FAILURE(StartVideoEndpoint());

    const std::string peerDir = m_dir.Path() + "/baresip";
    std::filesystem::create_directories(peerDir);
    zor::sip::test::BaresipOptions options;
    options.directory = peerDir;
    options.seconds = 150;
    options.mediaAddress = zor::net::test::IsolatedVeth::kAddress;
    options.extraConfig =
        "module\tavcodec.so\nmodule\tfakevideo.so\nmodule\tsnapshot.so\n"
        "video_source\tfakevideo,nil\nvideo_display\tfakevideo,nil\n"
        "video_size\t320x240\nvideo_fps\t15\nvideo_bitrate\t500000\n"
        "avcodec_h264enc\tlibx264\navcodec_h264dec\th264\n";
    options.accountParams = std::string(";audio_codecs=PCMU") + c.videoCodecs;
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

    const auto [offer, answer] = OfferAndAnswer(peer.Messages());
    const auto offered = H264Modes(offer);
    const auto answered = H264Modes(answer);
    ASSERT_FALSE(answered.empty()) << answer;
    const unsigned theirPort = VideoPort(c.weCall ? answer : offer);

    // What we decode.
    WatchIncomingVideo();
    const auto ours = m_pictures->WaitCount(30, 30s);
    ASSERT_TRUE(ours.has_value()) << m_pictures->Count() << " pictures" << peer.Log();
    EXPECT_EQ(ours->width, 320u);
    EXPECT_EQ(ours->height, 240u);
    const unsigned third = ours->width / 3;
    const char* names[] = {"red", "green", "blue"};
    std::array<std::array<double, 3>, 3> bars{};
    for (int bar = 0; bar < 3; ++bar) {
        // A margin off each edge of the bar, where the colours bleed.
        bars[bar] = MeanColour(*ours, bar * third + 8, (bar + 1) * third - 8);
        SCOPED_TRACE(names[bar]);
        for (int k = 0; k < 3; ++k) {
            if (k == bar) {
                EXPECT_GT(bars[bar][k], 180);
            } else {
                EXPECT_LT(bars[bar][k], 80);
            }
        }
    }

    // What baresip decodes, from its next picture.
    const std::string png = peerDir + "/received.png";
    ASSERT_TRUE(peer.Command("snapshot_recv", png).ok) << peer.Log();
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(png); }, 30s)) << peer.Log();
    // Whole once ffmpeg reads it.
    RgbPicture theirs;
    ASSERT_TRUE(WaitFor(
        [&] {
            theirs = ReadPng(png, peerDir + "/received.ppm");
            return !theirs.rgb.empty();
        },
        30s));
    const PatternMatch match = MatchLineAndBox(theirs, kPicturesSearched);
    EXPECT_GT(match.psnr, kMinimumPsnr) << theirs.width << "x" << theirs.height;

    ASSERT_TRUE(peer.Hangup().ok) << peer.Log();
    ASSERT_FALSE(peer.WaitEvent("CALL_CLOSED", 30s).type.empty()) << peer.Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));

    // What we sent: one H.264 payload type of the answer, which the offer
    // names with the same packetization mode; our packets follow that mode:
    // single NAL units (1-23) only in mode 0, and mode 1 adds STAP-A (24) and
    // FU-A (28), which the key pictures need.
    ASSERT_TRUE(wire.Seen(2)) << "the capture did not catch up";
    wire.Stop();
    const auto sent = NalTypes(wire, theirPort);
    int pt = -1;
    int mode = -1;
    for (const auto& [name, m] : answered) {
        if (sent.count(std::atoi(name.c_str())) != 0) {
            EXPECT_EQ(pt, -1) << "a second H.264 payload type " << name;
            pt = std::atoi(name.c_str());
            mode = m;
        }
    }
    ASSERT_NE(pt, -1) << "no H.264 packets to port " << theirPort << "\n" << answer;
    EXPECT_EQ(sent.size(), 1u);
    bool inOffer = false;
    for (const auto& [name, m] : offered) {
        inOffer = inOffer || (std::atoi(name.c_str()) == pt && m == mode);
    }
    EXPECT_TRUE(inOffer) << "payload type " << pt << " mode " << mode << "\n"
                         << offer << "\n"
                         << answer;
    std::map<int, int> counts;
    for (const int type : sent.at(pt)) {
        ++counts[type];
        const bool single = type >= 1 && type <= 23;
        EXPECT_TRUE(single || (mode == 1 && (type == 24 || type == 28))) << type;
    }
    if (mode == 1) {
        EXPECT_GT(counts[28], 0);
    }
    std::string seen;
    for (const auto& [type, count] : counts) {
        seen += " " + std::to_string(type) + "x" + std::to_string(count);
    }

    std::printf(
        "%s: payload type %d, packetization mode %d; we decoded %ux%u, bars (%.0f,%.0f,%.0f) "
        "(%.0f,%.0f,%.0f) "
        "(%.0f,%.0f,%.0f); baresip decoded %ux%u at %.1f dB against our picture %u; our NAL "
        "types%s\n",
        c.name, pt, mode, ours->width, ours->height, bars[0][0], bars[0][1], bars[0][2], bars[1][0],
        bars[1][1], bars[1][2], bars[2][0], bars[2][1], bars[2][2], theirs.width, theirs.height,
        match.psnr, match.index, seen.c_str());
}

INSTANTIATE_TEST_SUITE_P(Baresip, EndpointCallVideoRealPeer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace endpoint::test
