#include "zor/sip/SdpH264Parameters.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using zor::mediadescription::VideoResolution;
using zor::sip::SdpH264AVCParameters;
using zor::sip::SdpH264Parameters;
using zor::sip::SdpH264UCParameters;
using Level = SdpH264Parameters::Level;

struct ParseCase {
    const char* text;
    int profile;
    int level;
    int mode;
    unsigned maxFs;
    unsigned maxMbps;
    unsigned maxBr;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class H264ParseTest : public ::testing::TestWithParam<ParseCase> {};

// Reads the case's text into `p` and checks every item.
void ExpectRead(const ParseCase& c, SdpH264AVCParameters& p) {
    EXPECT_TRUE(p.parse(c.text));
    EXPECT_EQ(p.profile(), c.profile);
    EXPECT_EQ(p.level(), c.level);
    EXPECT_EQ(p.packetization_mode(), c.mode);
    EXPECT_EQ(p.explicit_max_fs(), c.maxFs);
    EXPECT_EQ(p.explicit_max_mbps(), c.maxMbps);
    EXPECT_EQ(p.explicit_max_br(), c.maxBr);
}

TEST_P(H264ParseTest, ReadsItemsOfTheLeadingStretch) {
    SdpH264AVCParameters p;
    // Leftovers of an earlier parse must not survive.
    p.set_max_br(5000);
    p.set_packetization_mode(2);
    ExpectRead(GetParam(), p);
}

const ParseCase kParseCases[] = {
    ParseCase{"profile-level-id=42e01f; packetization-mode=1", 66, 31, 1, 0, 0, 0},
    ParseCase{"", 66, 13, 0, 0, 0, 0},
    // Letter case of names and hex digits does not matter.
    ParseCase{"PROFILE-LEVEL-ID=42E01F", 66, 31, 0, 0, 0, 0},
    ParseCase{"profile-level-id=640028;packetization-mode=1", 100, 40, 1, 0, 0, 0},
    // Wrong digit counts and unknown profiles leave the defaults.
    ParseCase{"profile-level-id=42e0", 66, 13, 0, 0, 0, 0},
    ParseCase{"profile-level-id=42e01f1", 66, 13, 0, 0, 0, 0},
    ParseCase{"profile-level-id=43e01f", 66, 13, 0, 0, 0, 0},
    // Five digits: the level is the fifth digit alone, then clamped.
    ParseCase{"profile-level-id=4de01", 77, 10, 0, 0, 0, 0},
    ParseCase{"profile-level-id=42e005", 66, 10, 0, 0, 0, 0},
    ParseCase{"profile-level-id=42e040", 66, 62, 0, 0, 0, 0},
    // Off-table levels are kept as read.
    ParseCase{"profile-level-id=42e00e", 66, 14, 0, 0, 0, 0},
    ParseCase{"packetization-mode=2", 66, 13, 2, 0, 0, 0},
    ParseCase{"packetization-mode=3", 66, 13, 0, 0, 0, 0},
    ParseCase{"packetization-mode=", 66, 13, 0, 0, 0, 0},
    ParseCase{"max-fs=8160;max-mbps=244800 ; max-br=20000", 66, 13, 0, 8160, 244800, 20000},
    // A limit beyond 32 bits is out of range: left as when absent.
    ParseCase{"max-fs = 3600;  max-br =99999999999", 66, 13, 0, 3600, 0, 0},
    ParseCase{"max-fs=4294967295;max-mbps=4294967296", 66, 13, 0, 4294967295u, 0, 0},
    // Unknown items are skipped.
    ParseCase{"level-asymmetry-allowed=1;profile-level-id=42801f", 66, 31, 0, 0, 0, 0},
    // An item that fits no form ends the reading.
    ParseCase{"packetization-mode=1;x=a.b;profile-level-id=42e01f", 66, 13, 1, 0, 0, 0},
    // Base64 parameter sets do not end the reading (ffmpeg writes the
    // profile-level-id after them).
    ParseCase{"packetization-mode=1; sprop-parameter-sets=Z2QAH6zZQFAFuwEQAAADABAAAAMDwPGDGWA=,"
              "aOvjyyLA; profile-level-id=64001F",
              100, 31, 1, 0, 0, 0},
    ParseCase{"profile-level-id=42e01e;packetization-mode=1;sprop-parameter-sets=Z0LAHtkA/"
              "+w==,aMuMsg==",
              66, 30, 1, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Texts, H264ParseTest, ::testing::ValuesIn(kParseCases));

void ExpectRead(const ParseCase& c) {
    SdpH264AVCParameters p;
    ExpectRead(c, p);
}

// A text reads the same however often, and whatever others were read in
// between (more texts than are kept from one reading to the next).
TEST(H264Parameters, ReadsEachTextAlikeWhateverWasReadBefore) {
    for (int round = 0; round < 3; ++round) {
        for (const ParseCase& c : kParseCases) {
            SCOPED_TRACE(c.text);
            ExpectRead(c);
            ExpectRead(c);
        }
    }
    // Past the length of the texts kept, read afresh each time.
    const std::string longText =
        "packetization-mode=1;" + std::string(300, ' ') + "profile-level-id=640028";
    const ParseCase c{longText.c_str(), 100, 40, 1, 0, 0, 0};
    ExpectRead(c);
    ExpectRead(c);
}

TEST(H264Parameters, PrintsRecomputedConstraintByte) {
    SdpH264AVCParameters p;
    p.parse("profile-level-id=42e01f; packetization-mode=1");
    EXPECT_EQ(p.save(), "profile-level-id=42c01f; packetization-mode=1");
    p.parse("profile-level-id=64e028");
    EXPECT_EQ(p.save(), "profile-level-id=640028");

    SdpH264AVCParameters again;
    again.parse(p.save());
    EXPECT_EQ(again, p);
}

TEST(H264Parameters, PrintsMaxMbpsOnlyAtLevelOne) {
    SdpH264AVCParameters p;
    p.parse("profile-level-id=42e01f;max-fs=3600;max-mbps=108000;max-br=14000");
    EXPECT_EQ(p.save(), "profile-level-id=42c01f; max-fs=3600; max-br=14000");
    p.parse("profile-level-id=42e00a;max-mbps=1485");
    EXPECT_EQ(p.save(), "profile-level-id=42c00a; max-mbps=1485");
    p.parse("profile-level-id=42e00a;max-mbps=1484");
    EXPECT_EQ(p.save(), "profile-level-id=42c00a");
}

TEST(H264Parameters, ValidProfilesAndTheirConstraintByte) {
    SdpH264AVCParameters p;
    for (int profile : {66, 77, 88}) {
        EXPECT_TRUE(p.is_valid_profile(profile));
        EXPECT_EQ(p.profile_iop(static_cast<SdpH264Parameters::Profile>(profile)), 0xC0);
    }
    for (int profile : {100, 110, 122, 244}) {
        EXPECT_TRUE(p.is_valid_profile(profile));
        EXPECT_EQ(p.profile_iop(static_cast<SdpH264Parameters::Profile>(profile)), 0);
    }
    for (int profile : {0, 67, 118, 128, 255}) {
        EXPECT_FALSE(p.is_valid_profile(profile));
    }
}

struct MinimumLevelCase {
    VideoResolution resolution;
    unsigned fps;
    unsigned bitrate;
    int level;
};

TEST(H264Levels, MinimumLevelFollowsTableA1) {
    const MinimumLevelCase cases[] = {
        {{1280, 720}, 30, 1024, 31},   // 3600 MBs, 108000 MB/s
        {{1920, 1080}, 30, 1024, 40},  // 8160 MBs, 244800 MB/s
        {{1920, 1080}, 30, 30000, 41},  {{1280, 720}, 60, 0, 32},
        {{176, 144}, 15, 64, 10},  // QCIF at 1485 MB/s
        {{176, 144}, 30, 0, 11},        {{640, 480}, 30, 0, 30},
        {{352, 288}, 30, 2000, 20},     {{352, 288}, 30, 2001, 21},
        {{7680, 4320}, 60, 0, 61},      {{8192, 4320}, 240, 0, 62},  // beyond every level
        {{1920, 1080}, 30, 900000, 62},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SdpH264Parameters::determine_minimum_level(c.resolution, c.fps, c.bitrate),
                  c.level)
            << c.resolution << "@" << c.fps << " " << c.bitrate;
    }
}

TEST(H264Levels, HighestReceivableLevel) {
    EXPECT_EQ(SdpH264Parameters::highest_receivable_level_mbps(0), 10);
    EXPECT_EQ(SdpH264Parameters::highest_receivable_level_mbps(1485), 10);
    EXPECT_EQ(SdpH264Parameters::highest_receivable_level_mbps(11880), 20);  // 1.3 and 2 share it
    EXPECT_EQ(SdpH264Parameters::highest_receivable_level_mbps(245759), 32);
    EXPECT_EQ(SdpH264Parameters::highest_receivable_level_mbps(245760), 41);
    EXPECT_EQ(SdpH264Parameters::highest_receivable_level_mbps(~0u), 62);
    EXPECT_EQ(SdpH264Parameters::highest_receivable_level_fs(98), 10);
    EXPECT_EQ(SdpH264Parameters::highest_receivable_level_fs(396), 20);
    EXPECT_EQ(SdpH264Parameters::highest_receivable_level_fs(3600), 31);
    EXPECT_EQ(SdpH264Parameters::highest_receivable_level_fs(36864), 52);
}

TEST(H264Levels, LimitsClampAndOffTableLevels) {
    using L = SdpH264Parameters::LevelLimits;
    EXPECT_EQ(SdpH264Parameters::limits_by_level(Level(31)), (L{108000, 3600, 14000}));
    EXPECT_EQ(SdpH264Parameters::limits_by_level(Level(14)), (L{20250, 1620, 4000}));
    EXPECT_EQ(SdpH264Parameters::limits_by_level(Level(70)), (L{16711680, 139264, 800000}));
    EXPECT_EQ(SdpH264Parameters::limits_by_level(Level(0)), (L{1485, 99, 64}));
}

TEST(H264Levels, SetLevelWalksDownToExplicitMaxima) {
    SdpH264AVCParameters p;
    p.set_max_fs(1620);  // above level 1.3's MaxFS: the level stays
    EXPECT_EQ(p.level(), 13);
    p.set_level(Level(31));
    EXPECT_EQ(p.level(), 30);
    EXPECT_EQ(p.explicit_max_fs(), 1620u);

    SdpH264AVCParameters q;
    q.set_level(Level(52));
    q.set_max_mbps(0);
    q.set_max_br(15000);  // walks 52 -> 31 (14000)
    EXPECT_EQ(q.level(), 31);
    EXPECT_EQ(q.explicit_max_br(), 15000u);
    q.set_level(Level(52));
    EXPECT_EQ(q.level(), 31);
    EXPECT_EQ(q.max_br(), 15000u);
    EXPECT_EQ(q.max_fs(), 3600u);  // the level's own limit
}

TEST(H264Levels, SetLevelAtLevelOneClearsTooSmallMaxima) {
    SdpH264AVCParameters p;
    p.parse("profile-level-id=42e00a;max-fs=50;max-mbps=1000;max-br=10");
    p.set_level(Level(40));
    EXPECT_EQ(p.level(), 10);
    EXPECT_EQ(p.explicit_max_fs(), 0u);
    EXPECT_EQ(p.explicit_max_mbps(), 0u);
    EXPECT_EQ(p.explicit_max_br(), 0u);
}

TEST(H264Levels, SetMaxLowersLevelOrDropsTheValue) {
    SdpH264AVCParameters p;
    p.set_level(Level(40));
    p.set_max_fs(3600);
    EXPECT_EQ(p.level(), 31);
    EXPECT_EQ(p.explicit_max_fs(), 3600u);
    p.set_max_fs(98);  // below level 1.0
    EXPECT_EQ(p.level(), 10);
    EXPECT_EQ(p.explicit_max_fs(), 0u);
    p.set_max_fs(0);
    EXPECT_EQ(p.level(), 10);

    SdpH264AVCParameters q;
    q.set_level(Level(40));
    q.set_max_mbps(300000);  // above the level's limit: level stays
    EXPECT_EQ(q.level(), 40);
    EXPECT_EQ(q.max_mbps(), 300000u);
    q.set_max_mbps(0);
    EXPECT_EQ(q.level(), 40);
    EXPECT_EQ(q.max_mbps(), 245760u);

    // An off-table level walks from the table entry below it.
    SdpH264AVCParameters r;
    r.parse("profile-level-id=42e00e");
    r.set_max_fs(300);
    EXPECT_EQ(r.level(), 10);
    EXPECT_EQ(r.explicit_max_fs(), 300u);
}

TEST(H264Levels, FitResolutionShrinksLargerSide) {
    VideoResolution r{1920, 1080};
    EXPECT_TRUE(SdpH264Parameters::fit_video_resolution(r, Level(31), 30, 0, 0));
    EXPECT_EQ(r, (VideoResolution{1280, 720}));

    VideoResolution portrait{1080, 1920};
    EXPECT_TRUE(SdpH264Parameters::fit_video_resolution(portrait, Level(31), 30, 0, 0));
    EXPECT_EQ(portrait, (VideoResolution{720, 1280}));

    VideoResolution square{1024, 1024};
    EXPECT_TRUE(SdpH264Parameters::fit_video_resolution(square, Level(30), 25, 0, 0));
    // 1620 MBs: 40x40 = 1600 is the first square that fits.
    EXPECT_EQ(square, (VideoResolution{640, 640}));

    // Already within limits: unchanged.
    VideoResolution hd{1280, 720};
    EXPECT_TRUE(SdpH264Parameters::fit_video_resolution(hd, Level(31), 30, 0, 0));
    EXPECT_EQ(hd, (VideoResolution{1280, 720}));

    // Explicit maxima above the level's widen the limit.
    VideoResolution full{1920, 1080};
    EXPECT_TRUE(SdpH264Parameters::fit_video_resolution(full, Level(31), 30, 8160, 245000));
    EXPECT_EQ(full, (VideoResolution{1920, 1080}));

    // A frame rate no candidate can carry: the search ends at 256 pixels.
    VideoResolution fast{320, 240};
    EXPECT_FALSE(SdpH264Parameters::fit_video_resolution(fast, Level(10), 100000, 0, 0));
    EXPECT_EQ(fast, (VideoResolution{320, 240}));
}

TEST(H264Levels, AvcFitUsesItsLevelAndMaxima) {
    SdpH264AVCParameters p;
    p.parse("profile-level-id=42e01f;max-fs=8160;max-mbps=244800");
    VideoResolution r{1920, 1080};
    EXPECT_TRUE(p.fit_video_resolution(r, 30));
    EXPECT_EQ(r, (VideoResolution{1920, 1080}));
    p.parse("profile-level-id=42e01f");
    EXPECT_TRUE(p.fit_video_resolution(r, 30));
    EXPECT_EQ(r, (VideoResolution{1280, 720}));
}

TEST(H264Levels, MaxLevelByBandwidth) {
    const std::pair<int, int> cases[] = {{0, 22},    {192, 22},  {193, 30},   {383, 30},
                                         {384, 31},  {2267, 31}, {2268, 40},  {4679, 40},
                                         {4680, 52}, {-5, 22},   {100000, 52}};
    for (auto [bandwidth, level] : cases) {
        EXPECT_EQ(endpoint::GetMaxH264Level(bandwidth), level) << bandwidth;
    }
}

TEST(H264UCParameters, NeedsExactlyOnePacketizationMode) {
    SdpH264UCParameters p;
    EXPECT_TRUE(p.parse("packetization-mode=1;mst-mode=NI-TC"));
    EXPECT_TRUE(p.parse("mst-mode=NI-TC; packetization-mode=7"));
    EXPECT_FALSE(p.parse("mst-mode=NI-TC"));
    EXPECT_FALSE(p.parse(""));
    EXPECT_FALSE(p.parse("packetization-mode=1;packetization-mode=1"));
    EXPECT_FALSE(p.parse("x=+;packetization-mode=1"));
    EXPECT_EQ(p.profile(), 66);
    EXPECT_EQ(p.level(), 13);
    EXPECT_EQ(p.save(), "packetization-mode=1;mst-mode=NI-TC");
}

}  // namespace
