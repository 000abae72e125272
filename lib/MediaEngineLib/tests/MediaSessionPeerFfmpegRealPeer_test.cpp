// ffmpeg as the far end of the engine's calls, without signalling: our side
// (media_session_peer) offers Opus or PCMU and H.264 over SDES-SRTP without
// rtcp-mux, and the test answers the offer itself. ffmpeg receives through
// an SDP written from our offer (its ports, our keys), or sends with its
// SRTP muxer; the answer is then written from the SDP ffmpeg wrote.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackCapture.h"
#include "MediaSessionPeerFixture.h"
#include "PeerProcess.h"
#include "TestFiles.h"
#include "zor/base/Base64.h"

namespace {

using namespace std::chrono_literals;
using zor::mediaengine::test::kRate;
using zor::mediaengine::test::Number;
using zor::mediaengine::test::PeerCall;
using zor::mediaengine::test::ToneMarginDb;
using zor::sip::test::FreeSipPort;
using zor::sip::test::HaveProgram;
using zor::sip::test::PeerProcess;
using zor::test::ReadWholeFile;
using zor::test::RunTool;
using zor::test::ShellQuote;

constexpr const char* kSuite = "AES_CM_128_HMAC_SHA1_80";
// What ffmpeg sends and what our camera gives.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrameRate = 15;
// ffmpeg's encoder makes an IDR picture every kGop pictures.
constexpr std::size_t kGop = 15;

// One media description of an SDP: the parts of its m= line and the lines
// after it.
struct Section {
    std::string kind;
    std::uint16_t port = 0;
    std::string transport;
    std::vector<std::string> lines;
};

std::vector<Section> Sections(const std::string& sdp) {
    std::vector<Section> sections;
    std::istringstream in(sdp);
    const std::regex media("m=([a-z]+) ([0-9]+) ([A-Z/]+)( .*)?");
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::smatch m;
        if (std::regex_match(line, m, media)) {
            sections.push_back({m[1], static_cast<std::uint16_t>(std::stoi(m[2])), m[3], {}});
        } else if (!sections.empty()) {
            sections.back().lines.push_back(line);
        }
    }
    return sections;
}

// The value of "a=<name>:<pt> <value>" in the section; empty when absent.
std::string Attribute(const Section& s, const std::string& name, int pt) {
    const std::string prefix = "a=" + name + ":" + std::to_string(pt) + " ";
    for (const auto& line : s.lines) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return line.substr(prefix.size());
        }
    }
    return {};
}

// The payload type the section maps to `encoding` (as in "PCMU/8000");
// -1 when none.
int PayloadOf(const Section& s, const std::string& encoding) {
    const std::regex rtpmap("a=rtpmap:([0-9]+) " + encoding + "/.*", std::regex::icase);
    for (const auto& line : s.lines) {
        std::smatch m;
        if (std::regex_match(line, m, rtpmap)) {
            return std::stoi(m[1]);
        }
    }
    return -1;
}

// The section's H.264 payload type of the Baseline profile; -1 when none.
int BaselineH264Of(const Section& s) {
    for (const auto& line : s.lines) {
        const std::string prefix = "a=rtpmap:";
        if (line.compare(0, prefix.size(), prefix) != 0 ||
            line.find(" H264/") == std::string::npos) {
            continue;
        }
        const int pt = std::stoi(line.substr(prefix.size()));
        if (Attribute(s, "fmtp", pt).find("profile-level-id=42") != std::string::npos) {
            return pt;
        }
    }
    return -1;
}

// The section's first crypto line's tag and suite; empty when it has none.
std::pair<std::string, std::string> CryptoOf(const Section& s) {
    const std::regex crypto("a=crypto:([0-9]+) ([A-Z0-9_]+) inline:.*");
    for (const auto& line : s.lines) {
        std::smatch m;
        if (std::regex_match(line, m, crypto)) {
            return {m[1], m[2]};
        }
    }
    return {};
}

// The section's first crypto line without the key's lifetime and MKI
// ("inline:<key>|2^48"): ffmpeg takes the key alone.
std::string CryptoLine(const Section& s) {
    for (const auto& line : s.lines) {
        if (line.compare(0, 9, "a=crypto:") == 0) {
            return line.substr(0, line.find('|'));
        }
    }
    return {};
}

// 30 bytes of key and salt, as a=crypto and -srtp_out_params carry them.
std::string MakeKey(unsigned seed) {
    const std::string bytes = zor::test::RandomBytes(30, seed);
    return zor::base::b64_encode(bytes.data(), bytes.size());
}

const std::string kSessionHead =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=ffmpeg\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";

// One SRTP description of payload `pt` as our offer maps it, on `port`,
// with a crypto line and a direction.
std::string Description(const Section& offered, int pt, std::uint16_t port,
                        const std::string& crypto, const std::string& direction) {
    std::string text = "m=" + offered.kind + " " + std::to_string(port) + " RTP/SAVP " +
                       std::to_string(pt) + "\r\n";
    text += "a=rtpmap:" + std::to_string(pt) + " " + Attribute(offered, "rtpmap", pt) + "\r\n";
    if (const std::string fmtp = Attribute(offered, "fmtp", pt); !fmtp.empty()) {
        text += "a=fmtp:" + std::to_string(pt) + " " + fmtp + "\r\n";
    }
    text += crypto + "\r\n";
    if (!direction.empty()) {
        text += "a=" + direction + "\r\n";
    }
    return text;
}

// ffmpeg's SDP as the answer to our offer: each description on the port
// ffmpeg sends from (`ports`, in order), with the offer's transport and
// crypto tag, send only.
std::string AnswerFrom(const std::string& ffmpegSdp, const std::vector<Section>& offer,
                       const std::vector<std::uint16_t>& ports) {
    std::string text;
    std::istringstream in(ffmpegSdp);
    const std::regex media("m=([a-z]+) [0-9]+ [A-Z/]+( .*)");
    const std::regex crypto("a=crypto:[0-9]+ (.*)");
    std::size_t index = 0;
    auto endSection = [&] {
        if (index > 0) {
            text += "a=sendonly\r\n";
        }
    };
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::smatch m;
        if (std::regex_match(line, m, media)) {
            endSection();
            if (index >= offer.size() || index >= ports.size()) {
                return {};
            }
            line = "m=" + std::string(m[1]) + " " + std::to_string(ports[index]) + " " +
                   offer[index].transport + std::string(m[2]);
            ++index;
        } else if (std::regex_match(line, m, crypto)) {
            line = "a=crypto:" + CryptoOf(offer[index - 1]).first + " " + std::string(m[1]);
        } else if (line.compare(0, 7, "a=tool:") == 0 || line.empty()) {
            continue;
        }
        text += line + "\r\n";
    }
    endSection();
    return index == offer.size() ? text : std::string();
}

// ffprobe's codec_name, codec_type, width and height of each stream of a file.
std::vector<std::map<std::string, std::string>> Probe(const std::string& path) {
    const auto r = RunTool(
        "ffprobe -v error -show_entries stream=codec_name,codec_type,width,"
        "height -of compact=p=0 " +
            ShellQuote(path),
        60);
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        std::map<std::string, std::string> fields;
        std::istringstream parts(line);
        for (std::string part; std::getline(parts, part, '|');) {
            const auto eq = part.find('=');
            if (eq != std::string::npos) {
                fields[part.substr(0, eq)] = part.substr(eq + 1);
            }
        }
        if (fields.count("codec_type") != 0) {
            streams.push_back(std::move(fields));
        }
    }
    return streams;
}

std::vector<std::int16_t> ReadPcm(const std::string& path) {
    const std::string data = ReadWholeFile(path);
    std::vector<std::int16_t> samples(data.size() / 2);
    std::memcpy(samples.data(), data.data(), samples.size() * 2);
    return samples;
}

// One RTCP packet of a capture: the type and sender SSRC of its first
// report, readable in SRTCP too.
struct Report {
    int type = 0;
    std::uint32_t ssrc = 0;
};

// The capture's RTCP packets from port `from` to port `to`, in order.
std::vector<Report> Reports(const std::string& pcap, std::uint16_t from, std::uint16_t to) {
    const auto r = FilterGraphs::test::TsharkFields(
        pcap,
        "-d udp.port==" + std::to_string(from) + ",rtcp -d udp.port==" + std::to_string(to) +
            ",rtcp",
        "udp.srcport == " + std::to_string(from) + " && udp.dstport == " + std::to_string(to),
        {"rtcp.pt", "rtcp.senderssrc"});
    std::vector<Report> reports;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) {
            continue;
        }
        Report report;
        report.type = std::stoi(line);
        if (const auto tab = line.find('\t'); tab != std::string::npos && tab + 1 < line.size()) {
            report.ssrc = static_cast<std::uint32_t>(std::stoul(line.substr(tab + 1), nullptr, 0));
        }
        reports.push_back(report);
    }
    return reports;
}

// The SSRCs of the reports of one type.
std::vector<std::uint32_t> SendersOf(const std::vector<Report>& reports, int type) {
    std::vector<std::uint32_t> ssrcs;
    for (const auto& r : reports) {
        if (r.type == type) {
            ssrcs.push_back(r.ssrc);
        }
    }
    return ssrcs;
}

// One statistics line of the peer: its key=value words.
std::map<std::string, std::string> StatisticsWords(const std::string& line) {
    std::map<std::string, std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        if (const auto eq = word.find('='); eq != std::string::npos) {
            words[word.substr(0, eq)] = word.substr(eq + 1);
        }
    }
    return words;
}

// The luma planes of a YUV4MPEG2 file of 4:2:0 pictures, each `width` x
// `height`; none when the header is not that.
std::vector<std::string> Y4mLuma(const std::string& path, int width, int height) {
    const std::string data = ReadWholeFile(path);
    const auto header = data.find('\n');
    std::vector<std::string> pictures;
    if (header == std::string::npos || data.compare(0, 10, "YUV4MPEG2 ") != 0 ||
        data.find(" W" + std::to_string(width) + " ") > header ||
        data.find(" H" + std::to_string(height) + " ") > header) {
        return pictures;
    }
    const std::size_t luma = std::size_t(width) * height;
    const std::size_t chroma = std::size_t((width + 1) / 2) * ((height + 1) / 2);
    for (std::size_t at = header + 1; at < data.size();) {
        const auto end = data.find('\n', at);
        if (end == std::string::npos || data.compare(at, 5, "FRAME") != 0 ||
            end + 1 + luma + 2 * chroma > data.size()) {
            break;
        }
        pictures.push_back(data.substr(end + 1, luma));
        at = end + 1 + luma + 2 * chroma;
    }
    return pictures;
}

// Luma PSNR (dB) of two planes of one size; 99 when they are equal.
double Psnr(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) {
        return 0;
    }
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d =
            double(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]);
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

struct AudioCase {
    const char* name;
    const char* audio;     // the peer's --audio
    const char* encoding;  // the offer's rtpmap name
    const char* probed;    // ffprobe's codec name for it
    std::vector<std::string> encoder;
};

void PrintTo(const AudioCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<AudioCase> AudioCases() {
    return {
        {"Opus", "opus", "opus", "opus", {"-c:a", "libopus", "-ac", "1", "-b:a", "32k"}},
        {"Pcmu", "pcmu", "PCMU", "pcm_mulaw", {"-c:a", "pcm_mulaw", "-ar", "8000", "-ac", "1"}}};
}

class MediaSessionPeerFfmpegRealPeer : public zor::mediaengine::test::MediaSessionPeerTest,
                                       public testing::WithParamInterface<AudioCase> {
protected:
    void SetUp() override {
        if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) {
            GTEST_SKIP() << "ffmpeg or ffprobe missing";
        }
        MediaSessionPeerTest::SetUp();
    }

    // Alice offers the case's audio and H.264 over SDES-SRTP, RTCP on the
    // next ports; her offer's audio and video descriptions.
    void Offer() {
        const std::string camera = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "@" +
                                   std::to_string(kFrameRate);
        Launch(m_a, "ffmpeg", true,
               PeerCall{GetParam().audio,
                        true,
                        false,
                        true,
                        {"--camera", camera, "--frames", m_dir.Path("alice.y4m")}});
        m_offerText = WaitFile(m_dir.Path("1.alice.offer"));
        m_offer = Sections(m_offerText);
        ASSERT_EQ(m_offer.size(), 2u) << m_offerText;
        ASSERT_EQ(m_offer[0].kind, "audio");
        ASSERT_EQ(m_offer[1].kind, "video");
        for (const auto& s : m_offer) {
            ASSERT_EQ(s.transport, "RTP/SAVP") << m_offerText;
            ASSERT_EQ(CryptoOf(s).second, kSuite) << m_offerText;
        }
        EXPECT_EQ(m_offerText.find("a=rtcp-mux"), std::string::npos) << m_offerText;
        m_audioPt = PayloadOf(m_offer[0], GetParam().encoding);
        m_videoPt = PayloadOf(m_offer[1], "H264");
        ASSERT_GE(m_audioPt, 0) << m_offerText;
        ASSERT_GE(m_videoPt, 0) << m_offerText;
        m_baselinePt = BaselineH264Of(m_offer[1]);
        ASSERT_GE(m_baselinePt, 0) << m_offerText;
    }

    void Answer(const std::string& text) {
        const std::string temporary = m_dir.Path("ffmpeg.answer.tmp");
        zor::test::WriteWholeFile(temporary, text);
        ASSERT_EQ(std::rename(temporary.c_str(), m_dir.Path("1.ffmpeg.answer").c_str()), 0);
    }

    // Our decoded pictures are testsrc's, in order from the first: that is
    // an IDR picture (the encoder's are every kGop pictures from testsrc's
    // first), each with a luma PSNR above 45 dB against its testsrc picture
    // (testsrc's flat colours code well: about 60 dB; a neighbour's
    // picture is far below, about 25 dB).
    void ExpectTestsrcPictures() {
        ASSERT_TRUE(WaitStatus(
            m_a, [](const auto& s) { return Number(s, "video_frames_written") >= 3 * kFrameRate; }))
            << "pictures written: " << Status(m_a)["video_frames_written"];
        const auto status = Status(m_a);
        EXPECT_EQ(status.at("video_rx_width"), std::to_string(kWidth));
        EXPECT_EQ(status.at("video_rx_height"), std::to_string(kHeight));
        EXPECT_EQ(status.at("video_frames_skipped"), "0");
        const auto ours = Y4mLuma(m_dir.Path("alice.y4m"), kWidth, kHeight);
        ASSERT_GE(ours.size(), 3u * kFrameRate);
        // The luma of testsrc's first 20 s, where our call's pictures are, as
        // the encoder takes it (limited range).
        const std::string reference = m_dir.Path("testsrc.gray");
        const auto made =
            RunTool("ffmpeg -hide_banner -nostdin -loglevel error -f lavfi -i testsrc=size=" +
                        std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                        ":rate=" + std::to_string(kFrameRate) + " -frames:v " +
                        std::to_string(20 * kFrameRate) +
                        " -vf format=yuv420p,extractplanes=y -f rawvideo -y " +
                        ShellQuote(reference) + " 2>&1",
                    60);
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string testsrc = ReadWholeFile(reference);
        const std::size_t size = std::size_t(kWidth) * kHeight;
        auto picture = [&](std::size_t i) { return testsrc.substr(i * size, size); };
        const std::size_t count = testsrc.size() / size;
        std::size_t first = 0;
        double best = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (const double p = Psnr(ours[0], picture(i)); p > best) {
                best = p;
                first = i;
            }
        }
        EXPECT_EQ(first % kGop, 0u) << "first picture is testsrc's " << first;
        // The decoder may skip a picture after one that took too long (its
        // load shedding): each next picture is the best of the next kGop
        // testsrc pictures, and the skips are counted.
        double worst = Psnr(ours[0], picture(first));
        double sum = worst;
        std::size_t source = first;
        std::size_t skipped = 0;
        std::size_t paired = 1;
        for (; paired < ours.size() && source + 1 < count; ++paired) {
            std::size_t match = source + 1;
            double p = 0;
            for (std::size_t i = source + 1; i < std::min(count, source + 1 + kGop); ++i) {
                if (const double q = Psnr(ours[paired], picture(i)); q > p) {
                    p = q;
                    match = i;
                }
            }
            skipped += match - source - 1;
            source = match;
            worst = std::min(worst, p);
            sum += p;
        }
        EXPECT_GE(paired, 3u * kFrameRate);
        EXPECT_GT(worst, 45.0) << "mean " << sum / double(paired);
        // Skips are rare, not the rule.
        EXPECT_LT(skipped * 4, paired) << skipped << " testsrc pictures skipped";
        std::cout << "pictures " << paired << " from testsrc's " << first << " (" << skipped
                  << " skipped): luma PSNR " << worst << " dB at worst, " << sum / double(paired)
                  << " dB mean" << std::endl;
    }

    // Polls `ok` (real time, bounded).
    static bool WaitFor(const std::function<bool()>& ok, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ok()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // Waits for a statistics line of alice's for which `ok` holds (a
    // collection every 5 s); the line's words in `line`.
    bool WaitStatistics(const std::function<bool(const std::map<std::string, std::string>&)>& ok,
                        std::map<std::string, std::string>* line,
                        std::chrono::seconds limit = 40s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            std::istringstream in(ReadWholeFile(m_dir.Path("alice.stats")));
            for (std::string text; std::getline(in, text);) {
                if (auto words = StatisticsWords(text); ok(words)) {
                    *line = std::move(words);
                    return true;
                }
            }
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    std::string FfmpegLog() const { return Tail(ReadWholeFile(m_dir.Path("ffmpeg.err")), 3000); }

    std::string m_offerText;
    std::vector<Section> m_offer;
    int m_audioPt = -1;
    int m_videoPt = -1;
    int m_baselinePt = -1;
};

// ffmpeg decodes what we send: its SDP has its own free ports and our
// offer's keys; our offer is answered with those ports, receive only. The
// file it writes holds our codecs at our camera's size, and the audio our
// tone; our sender reports go from our RTCP ports to ffmpeg's.
TEST_P(MediaSessionPeerFfmpegRealPeer, FfmpegDecodesOurAudioAndVideo) {
    const AudioCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Offer());
    const std::uint16_t port = FreeSipPort(3);
    ASSERT_NE(port, 0);
    const std::uint16_t audioPort = port;
    const auto videoPort = static_cast<std::uint16_t>(port + 2);
    const std::string sdp = m_dir.Write(
        "ffmpeg.sdp",
        kSessionHead + Description(m_offer[0], m_audioPt, audioPort, CryptoLine(m_offer[0]), "") +
            Description(m_offer[1], m_videoPt, videoPort, CryptoLine(m_offer[1]), ""));
    FilterGraphs::test::LoopbackCapture capture(m_dir,
                                                {static_cast<std::uint16_t>(m_offer[0].port + 1),
                                                 static_cast<std::uint16_t>(m_offer[1].port + 1)});
    const std::string out = m_dir.Path("ffmpeg.nut");
    PeerProcess ffmpeg({"ffmpeg",
                        "-hide_banner",
                        "-nostdin",
                        "-loglevel",
                        "warning",
                        "-protocol_whitelist",
                        "file,udp,rtp,srtp,crypto",
                        "-sdp_flags",
                        "rtcp_to_source",
                        "-i",
                        sdp,
                        "-map",
                        "0",
                        "-c",
                        "copy",
                        "-t",
                        "5",
                        "-y",
                        "-f",
                        "nut",
                        out},
                       90, m_dir.Path("ffmpeg.out"), m_dir.Path("ffmpeg.err"));
    ASSERT_TRUE(ffmpeg.WaitListening(SOCK_DGRAM, audioPort)) << FfmpegLog();
    ASSERT_TRUE(ffmpeg.WaitListening(SOCK_DGRAM, videoPort)) << FfmpegLog();

    auto answerCrypto = [&](const Section& s, unsigned seed) {
        const auto [tag, suite] = CryptoOf(s);
        return "a=crypto:" + tag + " " + suite + " inline:" + MakeKey(seed);
    };
    Answer(kSessionHead +
           Description(m_offer[0], m_audioPt, audioPort, answerCrypto(m_offer[0], 1), "recvonly") +
           Description(m_offer[1], m_videoPt, videoPort, answerCrypto(m_offer[1], 2), "recvonly"));
    ASSERT_TRUE(WaitActive(m_a, 1));
    ASSERT_EQ(ffmpeg.Wait(60s), 0) << FfmpegLog();

    const auto streams = Probe(out);
    ASSERT_EQ(streams.size(), 2u) << FfmpegLog();
    for (const auto& stream : streams) {
        if (stream.at("codec_type") == "audio") {
            EXPECT_EQ(stream.at("codec_name"), c.probed);
        } else {
            EXPECT_EQ(stream.at("codec_type"), "video");
            EXPECT_EQ(stream.at("codec_name"), "h264");
            EXPECT_EQ(stream.at("width"), std::to_string(kWidth));
            EXPECT_EQ(stream.at("height"), std::to_string(kHeight));
        }
    }
    const std::string pcm = m_dir.Path("ffmpeg.pcm");
    const auto decoded =
        RunTool("ffmpeg -hide_banner -nostdin -loglevel error -i " + ShellQuote(out) +
                    " -map 0:a -ac 1 -ar 48000 -f s16le -y " + ShellQuote(pcm) + " 2>&1",
                60);
    ASSERT_EQ(decoded.status, 0) << decoded.output;
    const auto samples = ReadPcm(pcm);
    // A second before the last half second of the 5 s written.
    ASSERT_GE(samples.size(), kRate * 3u) << FfmpegLog();
    const std::vector<std::int16_t> window(samples.end() - kRate * 3 / 2,
                                           samples.end() - kRate / 2);
    const double margin = ToneMarginDb(window, m_a.toneHz);
    EXPECT_GT(margin, 20.0);
    std::cout << "ffmpeg's decoding holds our tone " << margin << " dB above its neighbours"
              << std::endl;

    const auto status = Status(m_a);
    EXPECT_EQ(status.at("srtp"), "1");
    EXPECT_EQ(status.at("rtcp_mux"), "0");
    EXPECT_GT(Number(status, "audio_tx_packets"), 100);
    EXPECT_GT(Number(status, "video_tx_packets"), 30);
    if (capture.Started()) {
        const std::string pcap = capture.Stop();
        // Our sender reports, from our RTCP ports to ffmpeg's.
        for (std::size_t i = 0; i < 2; ++i) {
            const auto ours = static_cast<std::uint16_t>(m_offer[i].port + 1);
            const auto theirs = static_cast<std::uint16_t>((i == 0 ? audioPort : videoPort) + 1);
            EXPECT_FALSE(SendersOf(Reports(pcap, ours, theirs), 200).empty()) << m_offer[i].kind;
        }
    }
}

// ffmpeg sends its tone and testsrc pictures with its SRTP muxer to our
// offer's ports, with keys the test makes; the answer is the SDP ffmpeg
// wrote, on the ports it sends from. Our offer's H.264 is packetization
// mode 0, so ffmpeg sends single NAL units (slices that fit a packet). Our
// speaker plays its tone, our pictures are testsrc's, and our statistics
// show its sender reports, which reach our RTCP ports and are answered by
// our receiver reports.
TEST_P(MediaSessionPeerFfmpegRealPeer, OurSessionPlaysWhatFfmpegSends) {
    const AudioCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Offer());
    const std::uint16_t local = FreeSipPort(3);
    ASSERT_NE(local, 0);
    const std::vector<std::uint16_t> from = {local, static_cast<std::uint16_t>(local + 2)};
    const std::uint16_t audioRtcp = static_cast<std::uint16_t>(m_offer[0].port + 1);
    const std::uint16_t videoRtcp = static_cast<std::uint16_t>(m_offer[1].port + 1);
    FilterGraphs::test::LoopbackCapture capture(m_dir, {audioRtcp, videoRtcp});

    auto output = [&](const Section& s, std::uint16_t source, unsigned seed) {
        const std::uint16_t rtcp = static_cast<std::uint16_t>(s.port + 1);
        return std::vector<std::string>{"-srtp_out_suite",
                                        kSuite,
                                        "-srtp_out_params",
                                        MakeKey(seed),
                                        "-f",
                                        "rtp",
                                        "srtp://127.0.0.1:" + std::to_string(s.port) +
                                            "?rtcpport=" + std::to_string(rtcp) +
                                            "&localrtpport=" + std::to_string(source) +
                                            "&localrtcpport=" + std::to_string(source + 1)};
    };
    std::vector<std::string> args = {
        "ffmpeg",
        "-hide_banner",
        "-nostdin",
        "-loglevel",
        "warning",
        "-re",
        "-f",
        "lavfi",
        "-i",
        "sine=frequency=" + std::to_string(static_cast<int>(m_b.toneHz)) +
            ":sample_rate=48000:duration=100",
        "-re",
        "-f",
        "lavfi",
        "-i",
        "testsrc=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
            ":rate=" + std::to_string(kFrameRate) + ":duration=100",
        "-map",
        "0:a"};
    args.insert(args.end(), c.encoder.begin(), c.encoder.end());
    args.insert(args.end(), {"-payload_type", std::to_string(m_audioPt)});
    const auto audioOut = output(m_offer[0], from[0], 3);
    args.insert(args.end(), audioOut.begin(), audioOut.end());
    args.insert(args.end(),
                {"-map", "1:v", "-c:v", "libx264", "-profile:v", "baseline", "-tune", "zerolatency",
                 "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-x264-params",
                 "keyint=" + std::to_string(kGop) + ":min-keyint=" + std::to_string(kGop) +
                     ":scenecut=0:slice-max-size=1200",
                 "-rtpflags", "h264_mode0", "-payload_type", std::to_string(m_baselinePt)});
    const auto videoOut = output(m_offer[1], from[1], 4);
    args.insert(args.end(), videoOut.begin(), videoOut.end());
    const std::string sdpFile = m_dir.Path("ffmpeg.sdp");
    args.insert(args.end(), {"-sdp_file", sdpFile});
    PeerProcess ffmpeg(args, 120, m_dir.Path("ffmpeg.out"), m_dir.Path("ffmpeg.err"));
    ASSERT_TRUE(ffmpeg.Started());
    // Whole once it describes both streams.
    std::string ffmpegSdp;
    ASSERT_TRUE(WaitFor([&] {
        ffmpegSdp = ReadWholeFile(sdpFile);
        return Sections(ffmpegSdp).size() == 2 && ffmpegSdp.back() == '\n';
    })) << ffmpegSdp
        << FfmpegLog();
    const std::string answer = AnswerFrom(ffmpegSdp, m_offer, from);
    ASSERT_FALSE(answer.empty()) << ffmpegSdp;
    Answer(answer);
    ASSERT_TRUE(WaitActive(m_a, 1));

    const auto now = Status(m_a);
    const long audio = Number(now, "audio_rx_packets");
    const long frames = Number(now, "video_rx_frames");
    EXPECT_TRUE(WaitStatus(m_a, [&](const auto& s) {
        return Number(s, "audio_rx_packets") >= audio + 100 &&
               Number(s, "video_rx_frames") >= frames + 30;
    })) << FfmpegLog();
    // ffmpeg's tone is the one bob's microphone would give.
    ExpectHears(m_a, m_b);
    ExpectTestsrcPictures();
    const auto status = Status(m_a);
    EXPECT_EQ(status.at("audio_rx_undecryptable"), "0");
    EXPECT_EQ(status.at("video_rx_undecryptable"), "0");
    EXPECT_EQ(status.at("apply_failures"), "0");
    EXPECT_TRUE(ffmpeg.Running()) << FfmpegLog();

    // Our statistics count ffmpeg's sender reports, from the SSRC its RTP
    // comes from (ffmpeg sends one every 5 s).
    std::map<std::string, std::string> line;
    ASSERT_TRUE(WaitStatistics(
        [](const auto& l) { return Number(l, "audio_rx_sr") > 0 && Number(l, "video_rx_sr") > 0; },
        &line))
        << ReadWholeFile(m_dir.Path("alice.stats"));
    for (const char* kind : {"audio", "video"}) {
        SCOPED_TRACE(kind);
        const std::string s = kind;
        EXPECT_NE(line.at(s + "_rx_ssrc"), "0");
        EXPECT_EQ(line.at(s + "_rx_sr_ssrc"), line.at(s + "_rx_ssrc"));
    }
    if (capture.Started()) {
        const std::string pcap = capture.Stop();
        // ffmpeg's sender reports reach our RTCP ports from the port after
        // each RTP port it sends from, with the SSRCs our statistics show;
        // our receiver reports go back there.
        const std::vector<std::uint16_t> ours = {audioRtcp, videoRtcp};
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(m_offer[i].kind);
            const auto theirs = static_cast<std::uint16_t>(from[i] + 1);
            const auto senders = SendersOf(Reports(pcap, theirs, ours[i]), 200);
            ASSERT_FALSE(senders.empty());
            EXPECT_EQ(std::to_string(senders.back()), line.at(m_offer[i].kind + "_rx_sr_ssrc"));
            EXPECT_FALSE(SendersOf(Reports(pcap, ours[i], theirs), 201).empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, MediaSessionPeerFfmpegRealPeer, testing::ValuesIn(AudioCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
