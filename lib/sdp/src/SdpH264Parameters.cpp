#include "zor/sip/SdpH264Parameters.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "FmtpText.h"

namespace zor::sip {

namespace {

using zor::mediadescription::VideoResolution;
using Level = SdpH264Parameters::Level;
using LevelLimits = SdpH264Parameters::LevelLimits;

struct LevelRow {
    Level level;
    LevelLimits limits;
};

// ITU-T H.264 Table A-1 without level 1b, ascending; MaxBR in 1000 bit/s
// (the Baseline/Main/Extended column, which max-br is written in).
constexpr std::array<LevelRow, 19> kLevels = {{
    {SdpH264Parameters::LEVEL_1, {1485, 99, 64}},
    {SdpH264Parameters::LEVEL_1_1, {3000, 396, 192}},
    {SdpH264Parameters::LEVEL_1_2, {6000, 396, 384}},
    {SdpH264Parameters::LEVEL_1_3, {11880, 396, 768}},
    {SdpH264Parameters::LEVEL_2, {11880, 396, 2000}},
    {SdpH264Parameters::LEVEL_2_1, {19800, 792, 4000}},
    {SdpH264Parameters::LEVEL_2_2, {20250, 1620, 4000}},
    {SdpH264Parameters::LEVEL_3, {40500, 1620, 10000}},
    {SdpH264Parameters::LEVEL_3_1, {108000, 3600, 14000}},
    {SdpH264Parameters::LEVEL_3_2, {216000, 5120, 20000}},
    {SdpH264Parameters::LEVEL_4, {245760, 8192, 20000}},
    {SdpH264Parameters::LEVEL_4_1, {245760, 8192, 50000}},
    {SdpH264Parameters::LEVEL_4_2, {522240, 8704, 50000}},
    {SdpH264Parameters::LEVEL_5, {589824, 22080, 135000}},
    {SdpH264Parameters::LEVEL_5_1, {983040, 36864, 240000}},
    {SdpH264Parameters::LEVEL_5_2, {2073600, 36864, 240000}},
    {SdpH264Parameters::LEVEL_6, {4177920, 139264, 240000}},
    {SdpH264Parameters::LEVEL_6_1, {8355840, 139264, 480000}},
    {SdpH264Parameters::LEVEL_6_2, {16711680, 139264, 800000}},
}};

constexpr int kMinLevel = SdpH264Parameters::LEVEL_1;
constexpr int kMaxLevel = SdpH264Parameters::LEVEL_6_2;

// Index of the highest table row at or below `level`; 0 below level 1.0.
// A parsed level between entries (14) thus walks down from level 1.3.
std::size_t RowAtOrBelow(int level) {
    std::size_t index = 0;
    for (std::size_t i = 0; i < kLevels.size(); ++i) {
        if (kLevels[i].level <= level) {
            index = i;
        }
    }
    return index;
}

enum class Limit { FS, MBPS, BR };

std::uint32_t Pick(const LevelLimits& limits, Limit which) {
    switch (which) {
        case Limit::FS:
            return limits.max_fs;
        case Limit::MBPS:
            return limits.max_mbps;
        case Limit::BR:
            return limits.max_br;
    }
    return 0;
}

std::uint64_t Area(std::int64_t w, std::int64_t h) {
    return static_cast<std::uint64_t>(w * h);
}

bool Fits(std::int64_t w, std::int64_t h, std::uint64_t fpsValue, std::uint64_t fsLimit,
          std::uint64_t mbpsLimit) {
    const std::uint64_t fs =
        static_cast<std::uint64_t>((w + 15) / 16) * static_cast<std::uint64_t>((h + 15) / 16);
    return fs <= fsLimit && fpsValue * fs <= mbpsLimit;
}

constexpr const char* kAvcPattern =
    "(* *(*profile-level-id *= *([0-9A-Fa-f]+)|packetization-mode *= *(\\d+)?|max-fs *= "
    "*(\\d+)|max-mbps *= *(\\d+)|max-br *= *(\\d+)|level-asymmetry-allowed *= *(\\d+)"
    "|([a-z0-9\\-_]+) *= *([a-z0-9,:\\-_]+)"
    // Parameter sets are Base64 ('=', '+', '/'); without this item a
    // profile-level-id after them would be lost (ffmpeg writes it last).
    "|sprop-[a-z0-9\\-]+ *= *[a-z0-9+/=,]+"
    ")(* *;| | *$))*";
constexpr const char* kUcPattern =
    "(* *(*packetization-mode *= *(\\d+)?|([a-z0-9\\-_]+) *= *([a-z0-9,:\\-_]+))(* *;| | *$))*";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 0;
}

}  // namespace

bool SdpH264Parameters::is_valid_profile(int profile) const {
    switch (profile) {
        case PROFILE_BASELINE:
        case PROFILE_MAIN:
        case PROFILE_EXTENDED:
        case PROFILE_HIGH:
        case PROFILE_HIGH10:
        case PROFILE_HIGH422:
        case PROFILE_HIGH444:
            return true;
        default:
            return false;
    }
}

void SdpH264Parameters::set_defaults() {
    m_profile = PROFILE_BASELINE;
    m_level = LEVEL_1_3;
}

std::uint8_t SdpH264Parameters::profile_iop(Profile profile) const {
    switch (profile) {
        case PROFILE_HIGH:
        case PROFILE_HIGH10:
        case PROFILE_HIGH422:
        case PROFILE_HIGH444:
            return 0;
        default:
            return 0xC0;
    }
}

SdpH264Parameters::Level SdpH264Parameters::highest_receivable_level_mbps(unsigned int mbps) {
    Level result = LEVEL_1;
    for (const LevelRow& row : kLevels) {
        if (row.limits.max_mbps <= mbps) {
            result = row.level;
        }
    }
    return result;
}

SdpH264Parameters::Level SdpH264Parameters::highest_receivable_level_fs(unsigned int fs) {
    Level result = LEVEL_1;
    for (const LevelRow& row : kLevels) {
        if (row.limits.max_fs <= fs) {
            result = row.level;
        }
    }
    return result;
}

std::uint32_t SdpH264Parameters::frame_size_mbs(const VideoResolution& resolution) {
    return ((resolution.width + 15) / 16) * ((resolution.height + 15) / 16);
}

SdpH264Parameters::Level SdpH264Parameters::determine_minimum_level(
    const VideoResolution& resolution, unsigned int frameRate, unsigned int bitrate) {
    const std::uint64_t fs = frame_size_mbs(resolution);
    const std::uint64_t mbps = fs * frameRate;
    for (const LevelRow& row : kLevels) {
        if (row.limits.max_fs >= fs && row.limits.max_mbps >= mbps &&
            row.limits.max_br >= bitrate) {
            return row.level;
        }
    }
    return LEVEL_6_2;
}

SdpH264Parameters::LevelLimits SdpH264Parameters::limits_by_level(Level level) {
    const int clamped = std::clamp<int>(level, kMinLevel, kMaxLevel);
    for (const LevelRow& row : kLevels) {
        if (row.level == clamped) {
            return row.limits;
        }
    }
    return kLevels[RowAtOrBelow(LEVEL_2_2)].limits;
}

bool SdpH264Parameters::fit_video_resolution(VideoResolution& resolution, Level level,
                                             unsigned int frameRate, unsigned int maxFs,
                                             unsigned int maxMbps) {
    const LevelLimits limits = limits_by_level(level);
    const std::uint64_t fsLimit = std::max(maxFs, limits.max_fs);
    const std::uint64_t mbpsLimit = std::max(maxMbps, limits.max_mbps);
    const std::int64_t w0 = resolution.width;
    const std::int64_t h0 = resolution.height;
    if (Fits(w0, h0, frameRate, fsLimit, mbpsLimit)) {
        return true;
    }
    for (std::int64_t step = 1;; ++step) {
        std::int64_t w = w0;
        std::int64_t h = h0;
        if (w0 > h0) {
            w = w0 - 16 * step;
            h = (h0 * w / w0) & ~std::int64_t{1};
        } else if (h0 > w0) {
            h = h0 - 16 * step;
            w = (w0 * h / h0) & ~std::int64_t{1};
        } else {
            w = w0 - 16 * step;
            h = w;
        }
        // A side at or below 0 is no picture; the area test stops there
        // anyway for every shape but the thinnest.
        if (w <= 0 || h < 0) {
            return false;
        }
        if (Fits(w, h, frameRate, fsLimit, mbpsLimit)) {
            resolution =
                VideoResolution(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
            return true;
        }
        if (Area(w, h) <= 256) {
            return false;
        }
    }
}

// --- SdpH264AVCParameters ---------------------------------------------------

void SdpH264AVCParameters::set_defaults() {
    SdpH264Parameters::set_defaults();
    m_packetizationMode = 0;
    m_maxFs = 0;
    m_maxMbps = 0;
    m_maxBr = 0;
    m_levelAsymmetryAllowed = false;
}

void SdpH264AVCParameters::set_level(Level level) {
    auto within = [](std::uint32_t limit, std::uint32_t bound) {
        return bound == 0 || limit <= bound;
    };
    std::size_t index = RowAtOrBelow(level);
    for (; index > 0; --index) {
        const LevelLimits& limits = kLevels[index].limits;
        if (within(limits.max_fs, m_maxFs) && within(limits.max_mbps, m_maxMbps) &&
            within(limits.max_br, m_maxBr)) {
            m_level = kLevels[index].level;
            return;
        }
    }
    m_level = LEVEL_1;
    const LevelLimits& lowest = kLevels[0].limits;
    if (m_maxFs != 0 && m_maxFs < lowest.max_fs) {
        m_maxFs = 0;
    }
    if (m_maxMbps != 0 && m_maxMbps < lowest.max_mbps) {
        m_maxMbps = 0;
    }
    if (m_maxBr != 0 && m_maxBr < lowest.max_br) {
        m_maxBr = 0;
    }
}

namespace {

// The walk shared by the three setters: lowers `level` while `value` is
// below its limit and returns what the member becomes.
std::uint32_t LowerLevelFor(SdpH264Parameters::Level& level, std::uint32_t value, Limit which) {
    // Off-table levels are compared with the limits limits_by_level gives
    // them and then continue from the table entry below.
    if (value >= Pick(SdpH264Parameters::limits_by_level(level), which)) {
        return value;
    }
    std::size_t index = RowAtOrBelow(level);
    if (kLevels[index].level == level && index > 0) {
        --index;
    }
    level = kLevels[index].level;
    while (index > 0 && value < Pick(kLevels[index].limits, which)) {
        --index;
        level = kLevels[index].level;
    }
    if (index == 0 && value < Pick(kLevels[0].limits, which)) {
        return 0;
    }
    return value;
}

}  // namespace

void SdpH264AVCParameters::set_max_fs(unsigned int value) {
    m_maxFs = value == 0 ? 0 : LowerLevelFor(m_level, value, Limit::FS);
}

void SdpH264AVCParameters::set_max_mbps(unsigned int value) {
    m_maxMbps = value == 0 ? 0 : LowerLevelFor(m_level, value, Limit::MBPS);
}

void SdpH264AVCParameters::set_max_br(unsigned int value) {
    // 0 only clears, as for the other two: a max-br of 0 means "not given".
    m_maxBr = value == 0 ? 0 : LowerLevelFor(m_level, value, Limit::BR);
}

unsigned int SdpH264AVCParameters::max_fs() const {
    return m_maxFs != 0 ? m_maxFs : limits_by_level(m_level).max_fs;
}

unsigned int SdpH264AVCParameters::max_mbps() const {
    return m_maxMbps != 0 ? m_maxMbps : limits_by_level(m_level).max_mbps;
}

unsigned int SdpH264AVCParameters::max_br() const {
    return m_maxBr != 0 ? m_maxBr : limits_by_level(m_level).max_br;
}

bool SdpH264AVCParameters::fit_video_resolution(VideoResolution& resolution,
                                                unsigned int frameRate) const {
    return SdpH264Parameters::fit_video_resolution(resolution, m_level, frameRate, m_maxFs,
                                                   m_maxMbps);
}

namespace {

// What the item pattern reads of an AVC fmtp text, before any check.
struct AvcItems {
    bool matched = false;
    std::optional<std::string> profileLevelId;
    bool hasMode = false;
    std::optional<std::uint32_t> mode;
    std::optional<std::uint32_t> maxFs;
    std::optional<std::uint32_t> maxMbps;
    std::optional<std::uint32_t> maxBr;
    std::optional<std::uint32_t> levelAsymmetry;
};

AvcItems MatchAvcItems(const std::string& text) {
    AvcItems items;
    zor::base::RegExp re(kAvcPattern);
    if (!fmtp::MatchItems(re, text)) {
        return items;
    }
    items.matched = true;
    auto last = [&](std::size_t group) {
        return fmtp::Count(re, group) > 0 ? fmtp::ToU32(fmtp::Last(re, group)) : std::nullopt;
    };
    if (fmtp::Count(re, 0) > 0) {
        items.profileLevelId = std::string(fmtp::Last(re, 0).view());
    }
    items.hasMode = fmtp::Count(re, 1) > 0;
    items.mode = last(1);
    items.maxFs = last(2);
    items.maxMbps = last(3);
    items.maxBr = last(4);
    items.levelAsymmetry = last(5);
    return items;
}

const AvcItems& ReadAvcItems(const std::string& text) {
    return fmtp::Remembered<AvcItems>(text, [](const std::string& t) { return MatchAvcItems(t); });
}

}  // namespace

bool SdpH264AVCParameters::parse(const std::string& text) {
    set_defaults();
    const AvcItems& items = ReadAvcItems(text);
    if (!items.matched) {
        return true;
    }
    if (items.profileLevelId) {
        const std::string_view hex = *items.profileLevelId;
        if (hex.size() == 5 || hex.size() == 6) {
            const int profile = HexDigit(hex[0]) * 16 + HexDigit(hex[1]);
            int level = 0;
            for (char c : hex.substr(4)) {
                level = level * 16 + HexDigit(c);
            }
            if (is_valid_profile(profile)) {
                m_profile = static_cast<Profile>(profile);
                m_level = static_cast<Level>(std::clamp(level, kMinLevel, kMaxLevel));
            }
        }
    }
    if (items.hasMode) {
        const std::optional<std::uint32_t> mode = items.mode;
        m_packetizationMode = (mode == 1u || mode == 2u) ? static_cast<int>(*mode) : 0;
    }
    // A limit beyond 32 bits is out of range: left as when absent.
    if (items.maxFs) {
        m_maxFs = *items.maxFs;
    }
    if (items.maxMbps) {
        m_maxMbps = *items.maxMbps;
    }
    if (items.maxBr) {
        m_maxBr = *items.maxBr;
    }
    m_levelAsymmetryAllowed = items.levelAsymmetry == 1u;
    return true;
}

std::string SdpH264AVCParameters::save() const {
    char buffer[160];
    int n = std::snprintf(buffer, sizeof buffer, "profile-level-id=%02x%02x%02x",
                          static_cast<unsigned>(m_profile) & 0xFFu, profile_iop(m_profile),
                          static_cast<unsigned>(m_level) & 0xFFu);
    std::string text(buffer, static_cast<std::size_t>(n));
    auto item = [&](const char* format, unsigned value) {
        n = std::snprintf(buffer, sizeof buffer, format, value);
        text.append(buffer, static_cast<std::size_t>(n));
    };
    if (m_packetizationMode != 0) {
        item("; packetization-mode=%u", static_cast<unsigned>(m_packetizationMode));
    }
    if (m_maxFs != 0) {
        item("; max-fs=%u", m_maxFs);
    }
    // Above level 1.0 the level's own MaxMBPS is what a receiver assumes.
    if (m_maxMbps != 0 && m_level == LEVEL_1 && m_maxMbps >= kLevels[0].limits.max_mbps) {
        item("; max-mbps=%u", m_maxMbps);
    }
    if (m_maxBr != 0) {
        item("; max-br=%u", m_maxBr);
    }
    if (m_levelAsymmetryAllowed) {
        item("; level-asymmetry-allowed=%u", 1);
    }
    return text;
}

// --- SdpH264UCParameters ----------------------------------------------------

bool SdpH264UCParameters::parse(const std::string& text) {
    return fmtp::Remembered<bool>(text, [](const std::string& t) {
        zor::base::RegExp re(kUcPattern);
        return fmtp::MatchItems(re, t) && fmtp::Count(re, 0) == 1;
    });
}

std::string SdpH264UCParameters::save() const {
    return "packetization-mode=1;mst-mode=NI-TC";
}

}  // namespace zor::sip

namespace endpoint {

zor::sip::SdpH264Parameters::Level GetMaxH264Level(int bandwidth) {
    using P = zor::sip::SdpH264Parameters;
    if (bandwidth > 4679) {
        return P::LEVEL_5_2;
    }
    if (bandwidth > 2267) {
        return P::LEVEL_4;
    }
    if (bandwidth > 383) {
        return P::LEVEL_3_1;
    }
    if (bandwidth > 192) {
        return P::LEVEL_3;
    }
    return P::LEVEL_2_2;
}

}  // namespace endpoint
