/*
 * Pins the stored text of setting keys, the way typed reads treat unusable values, and the life of
 * the shared root store. The key tests need only the constants, the read test works on a settings
 * file in a temporary directory, and the last test goes through root_settings, whose state
 * outlives a single test. That test therefore expects that nothing has set a store before it, and
 * it puts a dummy back at the end.
 */
#include "zor/medialib/SettingKeys.h"

#include "zor/base/SettingsIO.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

namespace {

using zor::base::SettingsIO;

// Spells the text out a second time on purpose: editing a value in the constants fails here,
// before saved settings silently stop being found. The rows include names that differ from their
// constant, such as NACK_OVERHEAD_LEVEL, stored as "OverheadLevel".
TEST(SettingKeys, StoredNamesOfSomeKeys) {
    struct {
        const std::string& key;
        const char* stored;
    } const cases[] = {
        {settingkeys::USE_MAX_RESOLUTION_FOR_PREVIEW, "UseMaxResolutionForPreview"},
        {settingkeys::MAX_FRAMERATE_KEY, "MaxAllowableFrameRate"},
        {settingkeys::NEAR_TALKERC_TRUST, "NearTalkerC_Trust"},
        {settingkeys::RECORD_INBOUND_POST_DECODER_AUDIO, "AudRcv_PostDecoderOutput"},
        {settingkeys::DUMP_RTCP_PACKETS, "DumpRTCPpackets"},
        {settingkeys::MORLUND_VDI_WORKAROUND_1_ICE_CL_TIMEOUT,
         "MorlundVDIWorkaround1_ICECLTimeout_ms"},
        {settingkeys::NACK_OVERHEAD_LEVEL, "OverheadLevel"},
        {settingkeys::H264_OVERRIDE_SETTINGS_FROM_CONFIG_FILE, "H264OverrideSettingsFrom"},
        {settingkeys::ENABLE_CAMERA_MIRROR, "EnableCameraMirror"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.key, c.stored);
    }
}

TEST(SettingKeys, NoTwoConstantsShareAKey) {
    using namespace settingkeys;
    // The list is written by hand, so a new key is checked for clashes only once it is added here.
    const std::string* all[] = {
        &USE_MAX_RESOLUTION_FOR_PREVIEW,
        &MAX_FRAMERATE_KEY,
        &FORCED_FRAME_RATE,
        &FORCED_CAPTURE_FRAME_WIDTH,
        &FORCED_CAPTURE_FRAME_HEIGHT,
        &FORCED_TRANSMIT_FRAME_WIDTH,
        &FORCED_TRANSMIT_FRAME_HEIGHT,
        &ENABLE_FRAME_SKIP,
        &ENABLE_FREEZER,
        &IMAGE_SCALING_TYPE,
        &PERFORMANCE_OVERLAY,
        &AEC_AUDIO_DUMPS,
        &AEC_TAIL_LENGTH,
        &DC_REMOVAL_CUTOFF_FREQUENCY,
        &ENABLE_AUDIO_CLOCK_CORRECTION,
        &RMS_MIN_LEVEL,
        &RMS_MAX_LEVEL,
        &ECHO_SAFETY_FACTOR,
        &ERLE_OPT_MIN_GAIN,
        &ERLE_MID_MIN_GAIN,
        &NEAR_TALKERC_TRUST,
        &ENABLE_PROFILER,
        &PROFILER_PATH,
        &RECORD_INBOUND_POST_DECODER_AUDIO,
        &RECORD_INBOUND_POST_SKIPPER_AUDIO,
        &RECORD_INBOUND_POST_RESAMPLE_AUDIO,
        &RECORD_OUTBOUND_PRE_RESAMPLE_AUDIO,
        &RECORD_OUTBOUND_PRE_ENCODER_AUDIO,
        &ENABLE_BANDWIDTH_ADAPTATION,
        &ENABLE_LOSS_ADAPTER,
        &RESOLUTION_ADAPTATION_ENABLED,
        &MINIMUM_VIDEO_BITRATE,
        &START_VIDEO_BITRATE,
        &DELAY_TIME_CONST,
        &DELAY_LR_TIME_CONST,
        &DELAY_DIFF_UPPER_THRESHOLD,
        &DELAY_DIFF_LOWER_THRESHOLD,
        &PACKET_LOSS_UPPER_THRESHOLD,
        &PACKET_LOSS_LOWER_THRESHOLD,
        &PACKET_LOSS_FEC_THRESHOLD,
        &DUMP_RTCP_PACKETS,
        &SAMSUNG_COMPATIBILITY_MODE,
        &ENABLE_CURRENT_ENCODER_VERBOSE_MODE,
        &H264_WAITIFRAME_IF_PACKETLOST,
        &RTCP_SEND_REPORT_INTERVAL,
        &H264_ENABLE_ERROR_RESILIENCE,
        &H264_INITIAL_EXPECTED_PACKET_LOSS_PERCENT,
        &H264_INTRA_UPDATE_METHOD,
        &H264_TOTAL_INTRA_UPDATE_PERIOD,
        &H264_OVERRIDE_SETTINGS_FROM_CONFIG_FILE,
        &H264_BRING_OUT_SETTINGS,
        &DTMF_TONE_DETECTOR_ENABLED,
        &DTMF_TONE_SKIP_INTERVAL_MS,
        &ENABLE_SYMMETRIC_RTP_FILTER,
        &RDP_ENCODER_NEGOTIATION_TIMEOUT,
        &RDP_DECODER_NEGOTIATION_TIMEOUT,
        &YUV_DUMP_HOMEDIR_BEFORE_ENC,
        &YUV_DUMP_HOMEDIR_FROM_DEC,
        &ENABLE_DUMP_YV12,
        &ENABLE_DUMP_WITH_STRIDES,
        &MEDIA_DUMP_FOLDER,
        &DUMP_COMPRESSED_VIDEO_FROM_ENC,
        &DUMP_COMPRESSED_VIDEO_TO_DEC,
        &DUMP_RECORD_WHAT_YOU_HEAR,
        &DUMP_CAPTURED_PREPROCESSED_AUDIO,
        &DUMP_CAPTURED_POSTPROCESSED_AUDIO,
        &DUMP_RENDERED_AUDIO,
        &DUMP_CAPTURED_WINDOW,
        &REMOVE_SUCCESSFULLY_DECODED_DUMPS,
        &SIMULATED_AUDIO_LOSS_RATE,
        &SIMULATED_VIDEO_LOSS_RATE,
        &SIMULATED_DUAL_VIDEO_LOSS_RATE,
        &SIMULATED_TEXT_LOSS_RATE,
        &SIMULATED_HARD_LOSS_PERIOD,
        &SIMULATED_AUDIO_OUT_LOSS_RATE,
        &SIMULATED_VIDEO_OUT_LOSS_RATE,
        &SIMULATED_DUAL_VIDEO_OUT_LOSS_RATE,
        &SIMULATED_TEXT_OUT_LOSS_RATE,
        &STUN_DROP_LIST_PREFIX,
        &SENT_PACKET_STORAGE_SIZE,
        &SENT_AUDIO_PACKET_STORAGE_SIZE,
        &SENT_PRESENTATION_PACKET_STORAGE_SIZE,
        &SENT_PACKET_STORAGE_LIFETIME,
        &SENT_AUDIO_PACKET_STORAGE_LIFETIME,
        &SENT_PRESENTATION_PACKET_STORAGE_LIFETIME,
        &BA_AVERAGE_LOSS_SMOOTHING_FACTOR,
        &BA_AVERAGE_LOSS_THRESHOLD_DECREASE,
        &BA_AVERAGE_LOSS_THRESHOLD_HOLDLOSS,
        &TURN_CONNECT_RETRIES,
        &MORLUND_VDI_WORKAROUND_1_ICE_CL_TIMEOUT,
        &PRINT_OF_STUN_KEEP_ALIVE,
        &NACK_OVERHEAD_LEVEL,
        &ENABLE_MAIN_VIDEO_HARDWARE_ACCELERATED_ENCODING,
        &ENABLE_PRESENTATION_HARDWARE_ACCELERATED_ENCODING,
        &ENABLE_RECORDING_HARDWARE_ACCELERATED_ENCODING,
        &ENABLE_HARDWARE_ACCELERATED_DECODING,
        &ENABLE_PERSONIFY,
        &PERSONIFY_KEY_FRAME_RATE,
        &ENABLE_HID,
        &SCREEN_SHARING_WINDOW_CAPTURING_MODE,
        &ENABLE_CAMERA_MIRROR,
    };
    // Holds the text rather than the pointers, so two different constants with equal text collide.
    std::set<std::string> seen;
    for (const std::string* key : all) {
        EXPECT_FALSE(key->empty());
        // insert reports false in second when the text is already present, and the message then
        // names the shared key.
        EXPECT_TRUE(seen.insert(*key).second) << "shared key " << *key;
    }
}

// Readers pass their range and default; what is stored outside the range or
// in another form must give the default, not a clamped value.
TEST(SettingKeys, TypedReadsFallBackToTheReadersDefault) {
    // Declared before io, so it is destroyed after it and the directory outlasts the handle that
    // uses it.
    zor::test::TempDir dir;
    SettingsIO io = SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"));
    long error = 0;
    // The writes are asserted because a failed one would go unnoticed below: with nothing stored,
    // most of the reads would return the expected default anyway.
    ASSERT_TRUE(io.WriteLong(settingkeys::TURN_CONNECT_RETRIES, 0, error));
    ASSERT_TRUE(io.WriteString(settingkeys::PERSONIFY_KEY_FRAME_RATE, "fast", error));
    ASSERT_TRUE(io.WriteString(settingkeys::SCREEN_SHARING_WINDOW_CAPTURING_MODE, "2.5", error));
    ASSERT_TRUE(io.WriteLong(settingkeys::SENT_PACKET_STORAGE_SIZE, 5001, error));
    ASSERT_TRUE(io.WriteLong(settingkeys::SENT_AUDIO_PACKET_STORAGE_SIZE, 5000, error));

    // The arguments after the key are minimum, maximum and default. The stored 0 lies below 1, so
    // the result is the default 3, where clamping would give 1.
    EXPECT_EQ(io.ReadInt(settingkeys::TURN_CONNECT_RETRIES, 1, INT_MAX, 3), 3);
    EXPECT_EQ(io.ReadInt(settingkeys::PERSONIFY_KEY_FRAME_RATE, 1, 10, 2), 2);
    // "2.5" is not cut down to 2, which would be in range; text that is not a whole number counts
    // as unusable and gives 4.
    EXPECT_EQ(io.ReadInt(settingkeys::SCREEN_SHARING_WINDOW_CAPTURING_MODE, 0, 4, 4), 4);
    // 5001 is one past the maximum and gives 1000, whereas the next read accepts exactly 5000,
    // which shows that the upper bound is inclusive.
    EXPECT_EQ(io.ReadInt(settingkeys::SENT_PACKET_STORAGE_SIZE, 0, 5000, 1000), 1000);
    EXPECT_EQ(io.ReadInt(settingkeys::SENT_AUDIO_PACKET_STORAGE_SIZE, 0, 5000, 200), 5000);
    // This key was never written, so the default comes back.
    EXPECT_EQ(io.ReadInt(settingkeys::NACK_OVERHEAD_LEVEL, 0, 3, 0), 0);
}

TEST(RootSettings, EmptyStoreUntilOneIsSet) {
    // The first call creates the dummy store and the second must find it, hence the address
    // comparison.
    SettingsIO& first = root_settings::instance();
    SettingsIO& again = root_settings::instance();
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(first.ReadInt("ComfortNoiseVolume", 0, INT_MAX, 25), 25);
    long error = 0;
    first.WriteLong("sdp-max-fs", 3600, error);
    // The value just written must not come back: 3600 is within the range, so only a store that
    // keeps nothing returns 0.
    EXPECT_EQ(first.ReadInt("sdp-max-fs", 0, INT_MAX, 0), 0);

    zor::test::TempDir dir;
    {
        // The inner scope destroys this handle before the next read, so the 40 can only come
        // through the copy that root_settings made.
        SettingsIO io = SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"));
        ASSERT_TRUE(io.WriteLong("ComfortNoiseVolume", 40, error));
        // Replaces the dummy, so first and again refer to a destroyed object from here on and must
        // not be used.
        root_settings::set_instance(io);
    }
    // The store keeps its own copy of the handle.
    EXPECT_EQ(root_settings::instance().ReadInt("ComfortNoiseVolume", 0, INT_MAX, 25), 40);
    // Detaches the shared store from the temporary directory before that goes away, and keeps
    // later tests in this process from seeing the 40.
    root_settings::set_instance(SettingsIO::CreateDummySettingsIO(""));
    EXPECT_EQ(root_settings::instance().ReadInt("ComfortNoiseVolume", 0, INT_MAX, 25), 25);
}

}  // namespace
