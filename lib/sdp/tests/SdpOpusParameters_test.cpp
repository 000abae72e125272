/*
 * Runs two SDP format-parameter classes over tables of strings and compares the return value and
 * the resulting fields with each row. Each parse row gets a fresh object built with non-default
 * values, so leftovers from the constructor would show. The Opus class is also written out and
 * read back, and its bitrate limits are probed on both sides.
 */
#include "zor/sip/SdpOpusParameters.h"
#include "zor/sip/SdpBitrateParameter.h"

#include <gtest/gtest.h>

namespace {

using zor::sip::SdpBitrateParameter;
using zor::sip::SdpOpusParameters;

struct OpusCase {
    const char* text;
    bool ok;
    // Checked for rejected rows too; 0 means no bitrate was accepted.
    unsigned bitrate;
    bool fec;
};

TEST(OpusParameters, Parse) {
    const OpusCase cases[] = {
        {"", true, 0, false},
        {"maxaveragebitrate=20000;useinbandfec=1", true, 20000, true},
        {"minptime=10;useinbandfec=1", true, 0, true},  // what WebRTC offers
        {"useinbandfec=0; maxaveragebitrate = 510000", true, 510000, false},
        {"MaxAverageBitrate=6000", true, 6000, false},
        {"maxaveragebitrate=5999", false, 0, false},
        {"maxaveragebitrate=510001", false, 0, false},
        {"maxaveragebitrate=99999999999999", false, 0, false},
        // The bitrate is checked first and kept when the flag then fails.
        {"maxaveragebitrate=32000;useinbandfec=2", false, 32000, false},
        {"useinbandfec=2", false, 0, false},
        // Reading ends at an item that fits no form.
        {"stereo=1;sprop-x=a/b;maxaveragebitrate=5", true, 0, false},
    };
    for (const auto& c : cases) {
        // No row expects 64000, and the empty string must give 0 and false, so parse has to clear
        // both fields before reading, even when it then fails.
        SdpOpusParameters p(64000, true);
        EXPECT_EQ(p.parse(c.text), c.ok) << c.text;
        EXPECT_EQ(p.max_average_bitrate(), c.bitrate) << c.text;
        EXPECT_EQ(p.inband_fec(), c.fec) << c.text;
    }
}

TEST(OpusParameters, SaveAndReadBack) {
    const std::pair<SdpOpusParameters, const char*> cases[] = {
        {SdpOpusParameters(0, false), ""},
        {SdpOpusParameters(0, true), "useinbandfec=1"},
        {SdpOpusParameters(40000, false), "maxaveragebitrate=40000"},
        {SdpOpusParameters(40000, true), "maxaveragebitrate=40000;useinbandfec=1"},
        // An invalid bitrate is not written.
        {SdpOpusParameters(5000, true), "useinbandfec=1"},
    };
    for (const auto& [params, text] : cases) {
        EXPECT_EQ(params.save(), text);
        SdpOpusParameters back;
        EXPECT_TRUE(back.parse(params.save()));
        // Compares text, not fields, because the 5000 row loses its bitrate on writing: it saves
        // as "useinbandfec=1" and reads back without one.
        EXPECT_EQ(back.save(), text);
    }
    // Both limits are inclusive: 6000 and 510000 pass, one step outside fails.
    EXPECT_TRUE(SdpOpusParameters::is_valid_bitrate(6000));
    EXPECT_TRUE(SdpOpusParameters::is_valid_bitrate(510000));
    EXPECT_FALSE(SdpOpusParameters::is_valid_bitrate(5999));
    EXPECT_FALSE(SdpOpusParameters::is_valid_bitrate(510001));
}

struct BitrateCase {
    const char* text;
    bool ok;
    unsigned bitrate;
};

TEST(BitrateParameter, Parse) {
    const BitrateCase cases[] = {
        {"", true, 32000},
        {"bitrate=24000", true, 24000},
        {"BITRATE = 48000 ;", true, 48000},
        {"bitrate=6600", true, 6600},
        {"bitrate=128000", true, 128000},
        {"bitrate=6599", false, 32000},
        {"bitrate=128001", false, 32000},
        // Only a leading stretch of bitrate items is read.
        {"annexb=no;bitrate=24000", true, 32000},
        {"bitrate=24000;annexb=no", true, 24000},
    };
    for (const auto& c : cases) {
        // The 16000 must not survive Parse: an empty, skipped or out-of-range value gives 32000,
        // so "bitrate=6599" returns false and leaves 32000.
        SdpBitrateParameter p(16000);
        EXPECT_EQ(p.Parse(c.text), c.ok) << c.text;
        EXPECT_EQ(p.GetBitrate(), c.bitrate) << c.text;
    }
    EXPECT_EQ(SdpBitrateParameter(24000).Save(), "bitrate=24000");
}

}  // namespace
