#pragma once

// H.264 format parameters of an a=fmtp line (RFC 6184 §8.1) and the level
// arithmetic of ITU-T H.264 Table A-1 that the video side builds on.

#include <cstdint>
#include <string>

#include "zor/mediadescription/VideoResolution.h"

namespace zor::sip {

class SdpH264Parameters {
public:
    // profile_idc.
    enum Profile : int {
        PROFILE_BASELINE = 66,
        PROFILE_MAIN = 77,
        PROFILE_EXTENDED = 88,
        PROFILE_HIGH = 100,
        PROFILE_HIGH10 = 110,
        PROFILE_HIGH422 = 122,
        PROFILE_HIGH444 = 244,
    };

    // level_idc: ten times the level number. A parsed profile-level-id may
    // carry any value from 10 to 62, also one between these.
    enum Level : int {
        LEVEL_1 = 10,
        LEVEL_1_1 = 11,
        LEVEL_1_2 = 12,
        LEVEL_1_3 = 13,
        LEVEL_2 = 20,
        LEVEL_2_1 = 21,
        LEVEL_2_2 = 22,
        LEVEL_3 = 30,
        LEVEL_3_1 = 31,
        LEVEL_3_2 = 32,
        LEVEL_4 = 40,
        LEVEL_4_1 = 41,
        LEVEL_4_2 = 42,
        LEVEL_5 = 50,
        LEVEL_5_1 = 51,
        LEVEL_5_2 = 52,
        LEVEL_6 = 60,
        LEVEL_6_1 = 61,
        LEVEL_6_2 = 62,
    };

    // One row of Table A-1.
    struct LevelLimits {
        std::uint32_t max_mbps = 0;  // macroblocks per second
        std::uint32_t max_fs = 0;    // macroblocks per frame
        std::uint32_t max_br = 0;    // 1000 bit/s
        friend constexpr bool operator==(const LevelLimits&, const LevelLimits&) = default;
    };

    SdpH264Parameters() = default;
    SdpH264Parameters(const SdpH264Parameters&) = default;
    SdpH264Parameters& operator=(const SdpH264Parameters&) = default;

    // True for the seven profiles above.
    virtual bool is_valid_profile(int profile) const;
    virtual ~SdpH264Parameters() = default;
    // Profile 66, level 13, every other member 0.
    virtual void set_defaults();
    virtual void set_level(Level level) { m_level = level; }
    virtual bool parse(const std::string& text) = 0;
    virtual std::string save() const = 0;

    Profile profile() const { return m_profile; }
    void set_profile(Profile profile) { m_profile = profile; }
    Level level() const { return m_level; }

    // The constraint byte written between profile and level: constraint_set0
    // and constraint_set1 (0xC0) except for the High profiles (0).
    std::uint8_t profile_iop(Profile profile) const;

    // Highest table level whose MaxMBPS (MaxFS) is at most the value; 10
    // below level 1.0.
    static Level highest_receivable_level_mbps(unsigned int mbps);
    static Level highest_receivable_level_fs(unsigned int fs);
    // Lowest table level that carries the picture at that rate and bitrate
    // (bitrate in the table's units); 62 when none does.
    static Level determine_minimum_level(const zor::mediadescription::VideoResolution& resolution,
                                         unsigned int frameRate, unsigned int bitrate);
    // Limits of a level clamped to 10..62; a level between table entries
    // answers with level 2.2's limits.
    static LevelLimits limits_by_level(Level level);
    // Shrinks `resolution` in 16-pixel steps of its larger side, keeping the
    // aspect ratio, until it fits the larger of the level's and the explicit
    // limits; false (resolution unchanged) when nothing above 256 pixels fits.
    static bool fit_video_resolution(zor::mediadescription::VideoResolution& resolution,
                                     Level level, unsigned int frameRate, unsigned int maxFs,
                                     unsigned int maxMbps);

    // Frame size in macroblocks: ceil(w/16) * ceil(h/16).
    static std::uint32_t frame_size_mbs(const zor::mediadescription::VideoResolution& resolution);

protected:
    Profile m_profile = PROFILE_BASELINE;
    Level m_level = LEVEL_1_3;
};

// RFC 6184 parameters of one H.264 payload format (packetization mode 0 to 2,
// explicit max-fs, max-mbps and max-br; 0 = not given).
class SdpH264AVCParameters : public SdpH264Parameters {
public:
    SdpH264AVCParameters() = default;

    void set_defaults() override;
    // Stores the highest level at or below `level` whose limits stay within
    // the explicit maxima; at level 1.0, maxima below its limits are cleared.
    void set_level(Level level) override;
    // The fmtp parameter text. Unknown items are skipped; never fails.
    bool parse(const std::string& text) override;
    std::string save() const override;

    // Lower the level while `value` is below its limit, then store `value`
    // (0 when it is below even level 1.0's limit). 0 clears the member.
    void set_max_fs(unsigned int value);
    void set_max_mbps(unsigned int value);
    void set_max_br(unsigned int value);

    // The explicit value, else the current level's limit.
    unsigned int max_fs() const;
    unsigned int max_mbps() const;
    unsigned int max_br() const;

    // The members as given (0 = not given).
    unsigned int explicit_max_fs() const { return m_maxFs; }
    unsigned int explicit_max_mbps() const { return m_maxMbps; }
    unsigned int explicit_max_br() const { return m_maxBr; }

    int packetization_mode() const { return m_packetizationMode; }
    void set_packetization_mode(int mode) { m_packetizationMode = mode; }

    // level-asymmetry-allowed=1 (RFC 6184 §8.1): each side names the highest
    // level it receives, independent of the other's.
    bool level_asymmetry_allowed() const { return m_levelAsymmetryAllowed; }
    void set_level_asymmetry_allowed(bool allowed) { m_levelAsymmetryAllowed = allowed; }

    using SdpH264Parameters::fit_video_resolution;
    // With the current level and explicit max-fs and max-mbps.
    bool fit_video_resolution(zor::mediadescription::VideoResolution& resolution,
                              unsigned int frameRate) const;

    friend bool operator==(const SdpH264AVCParameters& a, const SdpH264AVCParameters& b) {
        return a.m_profile == b.m_profile && a.m_level == b.m_level &&
               a.m_packetizationMode == b.m_packetizationMode && a.m_maxFs == b.m_maxFs &&
               a.m_maxMbps == b.m_maxMbps && a.m_maxBr == b.m_maxBr &&
               a.m_levelAsymmetryAllowed == b.m_levelAsymmetryAllowed;
    }

private:
    int m_packetizationMode = 0;
    std::uint32_t m_maxFs = 0;
    std::uint32_t m_maxMbps = 0;
    std::uint32_t m_maxBr = 0;
    bool m_levelAsymmetryAllowed = false;
};

// The layered UC H.264 format: fixed parameters, checked only for one
// packetization-mode item.
class SdpH264UCParameters : public SdpH264AVCParameters {
public:
    // True when exactly one packetization-mode item with a number is read;
    // nothing is stored.
    bool parse(const std::string& text) override;
    // "packetization-mode=1;mst-mode=NI-TC".
    std::string save() const override;
};

}  // namespace zor::sip

namespace endpoint {

// Highest H.264 level a bandwidth figure (kbit/s) allows.
zor::sip::SdpH264Parameters::Level GetMaxH264Level(int bandwidth);

}  // namespace endpoint
