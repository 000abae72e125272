// Main video between two engines, checked on the pictures: each side plays
// a testsrc movie made by ffmpeg as its camera (alice testsrc, bob testsrc2)
// and writes the pictures its consumer video target is given; every picture
// received is paired with the sender's movie picture it is closest to, and
// the pairs' luma PSNR shows that the far side's pattern arrived.

#include "MediaSessionPeerFixture.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace zor::mediaengine::test {
namespace {

// The test build is always sanitized: the small size of the runs.
constexpr unsigned kWidth = 320;
constexpr unsigned kHeight = 180;
constexpr unsigned kFps = 15;
constexpr int kMovieSeconds = 8;

struct Y4m {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::vector<std::uint8_t>> luma;  // whole pictures only
};

// The luma planes of a YUV4MPEG2 file (4:2:0); a cut-off last picture is left out.
Y4m ReadY4m(const std::string& path) {
    Y4m y;
    const std::string data = ReadWholeFile(path);
    std::size_t at = data.find('\n');
    if (data.rfind("YUV4MPEG2 ", 0) != 0 || at == std::string::npos) {
        return y;
    }
    std::istringstream header(data.substr(10, at - 10));
    for (std::string field; header >> field;) {
        if (field[0] == 'W') {
            y.width = static_cast<unsigned>(std::stoul(field.substr(1)));
        } else if (field[0] == 'H') {
            y.height = static_cast<unsigned>(std::stoul(field.substr(1)));
        }
    }
    const std::size_t lumaSize = std::size_t(y.width) * y.height;
    const std::size_t pictureSize =
        lumaSize + 2 * (std::size_t((y.width + 1) / 2) * ((y.height + 1) / 2));
    ++at;
    while (at < data.size() && data.compare(at, 5, "FRAME") == 0) {
        const std::size_t start = data.find('\n', at);
        if (start == std::string::npos || start + 1 + pictureSize > data.size()) {
            break;
        }
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.data() + start + 1);
        y.luma.emplace_back(p, p + lumaSize);
        at = start + 1 + pictureSize;
    }
    return y;
}

double LumaPsnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sse = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sse += d * d;
    }
    const double mse = sse / double(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Match {
    int index = -1;  // in the movie
    double psnr = 0;
};

// The movie picture closest to `picture` (found on every fourth pixel of
// every fourth row, then measured whole).
Match BestMatch(const std::vector<std::uint8_t>& picture, const Y4m& movie) {
    Match best;
    double bestSse = std::numeric_limits<double>::max();
    for (std::size_t n = 0; n < movie.luma.size(); ++n) {
        double sse = 0;
        for (unsigned row = 0; row < movie.height; row += 4) {
            for (unsigned col = 0; col < movie.width; col += 4) {
                const std::size_t i = std::size_t(row) * movie.width + col;
                const double d = double(picture[i]) - double(movie.luma[n][i]);
                sse += d * d;
            }
        }
        if (sse < bestSse) {
            bestSse = sse;
            best.index = static_cast<int>(n);
        }
    }
    if (best.index >= 0) {
        best.psnr = LumaPsnr(picture, movie.luma[best.index]);
    }
    return best;
}

class MediaSessionPeerVideoRealPeer : public MediaSessionPeerTest {
protected:
    void SetUp() override {
        MediaSessionPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (!zor::sip::test::HaveProgram("ffmpeg")) {
            GTEST_SKIP() << "ffmpeg missing";
        }
        for (const auto& [side, source] :
             {std::pair{&m_a, "testsrc"}, std::pair{&m_b, "testsrc2"}}) {
            const std::string movie = Movie(*side);
            const auto r = RunTool("ffmpeg -v error -y -f lavfi -i " + std::string(source) +
                                       "=size=" + std::to_string(kWidth) + "x" +
                                       std::to_string(kHeight) + ":rate=" + std::to_string(kFps) +
                                       " -t " + std::to_string(kMovieSeconds) +
                                       " -pix_fmt yuv420p " + ShellQuote(movie),
                                   60);
            ASSERT_EQ(r.status, 0) << r.output;
        }
    }

    std::string Movie(const PeerSide& side) const { return m_dir.Path(side.name + ".camera.y4m"); }
    std::string Frames(const PeerSide& side) const { return m_dir.Path(side.name + ".rx.y4m"); }

    PeerCall Call(const PeerSide& side, const std::string& audio, bool rtcpMux) const {
        const std::string camera =
            std::to_string(kWidth) + "x" + std::to_string(kHeight) + "@" + std::to_string(kFps);
        return PeerCall{
            audio,
            true,
            rtcpMux,
            true,
            {"--camera-file", Movie(side), "--camera", camera, "--frames", Frames(side)}};
    }

    // Sound and pictures both ways, with SDES-SRTP.
    void ExpectSoundAndPictures(const std::string& audio, bool rtcpMux) {
        Launch(m_a, m_b.name, true, Call(m_a, audio, rtcpMux));
        Launch(m_b, m_a.name, false, Call(m_b, audio, rtcpMux));
        ASSERT_TRUE(WaitActive(m_a, 1));
        ASSERT_TRUE(WaitActive(m_b, 1));
        EXPECT_TRUE(WaitPackets(m_a, 100));
        EXPECT_TRUE(WaitPackets(m_b, 100));
        ExpectHearsMostly(m_b, m_a);
        ExpectHearsMostly(m_a, m_b);
        // Four seconds of pictures each way, at the least.
        constexpr long kPictures = 4 * kFps;
        for (PeerSide* side : {&m_a, &m_b}) {
            EXPECT_TRUE(WaitStatus(
                *side,
                [&](const auto& s) { return Number(s, "video_frames_written") >= kPictures; }, 90s))
                << side->name;
        }
        for (PeerSide* side : {&m_a, &m_b}) {
            const auto s = Status(*side);
            EXPECT_EQ(Number(s, "video_rx_width"), long(kWidth)) << side->name;
            EXPECT_EQ(Number(s, "video_rx_height"), long(kHeight)) << side->name;
            // At most the packets of a gate that gave up waiting for the keys.
            EXPECT_LT(Number(s, "video_rx_undecryptable"), 50) << side->name;
        }
        ExpectPictures(m_a, m_b);
        ExpectPictures(m_b, m_a);
        // Sound still flows while the pictures do.
        ExpectHearsMostly(m_b, m_a);
        ExpectHearsMostly(m_a, m_b);
    }

    // The side's speaker holds the other side's tone, and not its own, in
    // most of two seconds: the median margin of ten 200 ms windows (a
    // scheduling hiccup of the loaded machine spoils a window, not the
    // verdict; the two sides' video coding shares the machine with them).
    void ExpectHearsMostly(const PeerSide& side, const PeerSide& other) {
        SCOPED_TRACE(side.name + " hears " + other.name);
        const auto samples = Record(side, 2.0);
        ASSERT_GE(samples.size(), kRate * 19 / 10);
        const std::size_t window = kRate / 5;
        std::vector<double> margins;
        for (std::size_t at = 0; at + window <= samples.size(); at += window) {
            const std::vector<std::int16_t> part(samples.begin() + at,
                                                 samples.begin() + at + window);
            margins.push_back(ToneMarginDb(part, other.toneHz));
        }
        std::sort(margins.begin(), margins.end());
        const double median = margins[margins.size() / 2];
        EXPECT_GT(median, 20.0);
        EXPECT_LT(TonePower(samples, side.toneHz) * 100, TonePower(samples, other.toneHz));
        std::cout << side.name << " hears " << other.name << ": tone margin median " << median
                  << " dB, lowest " << margins.front() << " dB over " << margins.size()
                  << " windows" << std::endl;
    }

    // What `side` received pairs with `sender`'s movie and not its own.
    void ExpectPictures(const PeerSide& side, const PeerSide& sender) {
        SCOPED_TRACE(side.name + " sees " + sender.name);
        const Y4m received = ReadY4m(Frames(side));
        const Y4m theirs = ReadY4m(Movie(sender));
        const Y4m ours = ReadY4m(Movie(side));
        ASSERT_EQ(received.width, kWidth);
        ASSERT_EQ(received.height, kHeight);
        ASSERT_EQ(theirs.luma.size(), std::size_t(kFps * kMovieSeconds));
        ASSERT_GE(received.luma.size(), std::size_t(4 * kFps));

        std::vector<Match> matches;
        std::vector<double> good;
        double oursBest = 0;
        for (const auto& picture : received.luma) {
            matches.push_back(BestMatch(picture, theirs));
            if (matches.back().psnr >= kGoodPsnr) {
                good.push_back(matches.back().psnr);
            }
            oursBest = std::max(oursBest, BestMatch(picture, ours).psnr);
        }
        // The first pictures (before the first key frame's effect settles) and
        // any damaged ones may miss; nearly all others pair.
        EXPECT_GE(good.size() * 10, received.luma.size() * 8)
            << good.size() << " of " << received.luma.size();
        // In the movie's order: the next paired picture is the same or a few
        // further on (the movie loops).
        std::size_t steps = 0;
        std::size_t forward = 0;
        const int n = static_cast<int>(theirs.luma.size());
        for (std::size_t i = 1; i < matches.size(); ++i) {
            if (matches[i - 1].psnr < kGoodPsnr || matches[i].psnr < kGoodPsnr) {
                continue;
            }
            ++steps;
            const int advance = ((matches[i].index - matches[i - 1].index) % n + n) % n;
            forward += advance <= 4 ? 1 : 0;
        }
        EXPECT_GE(forward * 10, steps * 9) << forward << " of " << steps;
        std::sort(good.begin(), good.end());
        ASSERT_FALSE(good.empty());
        const double median = good[good.size() / 2];
        EXPECT_GE(median, kMedianPsnr);
        // Its own pattern is nowhere near.
        EXPECT_LT(oursBest, kGoodPsnr - 10);
        std::cout << side.name << " <- " << sender.name << ": " << received.luma.size()
                  << " pictures, " << good.size() << " paired at >= " << kGoodPsnr
                  << " dB, luma PSNR median " << median << " dB, lowest paired " << good.front()
                  << " dB, best against its own pattern " << oursBest << " dB, " << forward
                  << " of " << steps << " steps in the movie's order" << std::endl;
    }

    static constexpr double kGoodPsnr = 30.0;
    static constexpr double kMedianPsnr = 34.0;
};

TEST_F(MediaSessionPeerVideoRealPeer, OpusAndH264OverSdesSrtpWithRtcpMuxShowTheFarPattern) {
    ExpectSoundAndPictures("opus", true);
}

TEST_F(MediaSessionPeerVideoRealPeer, PcmuAndH264OverSdesSrtpShowTheFarPattern) {
    ExpectSoundAndPictures("pcmu", false);
}

}  // namespace
}  // namespace zor::mediaengine::test
