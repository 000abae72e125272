#pragma once

#include <memory>
#include <string>

namespace zor::base {
class SettingsIO;
}  // namespace zor::base

// Names of the media components' keys in the settings store, so that the
// reader and the writer of one setting use the same key. Keys compare exactly.
namespace settingkeys {

extern const std::string USE_MAX_RESOLUTION_FOR_PREVIEW;
extern const std::string MAX_FRAMERATE_KEY;
extern const std::string FORCED_FRAME_RATE;
extern const std::string FORCED_CAPTURE_FRAME_WIDTH;
extern const std::string FORCED_CAPTURE_FRAME_HEIGHT;
extern const std::string FORCED_TRANSMIT_FRAME_WIDTH;
extern const std::string FORCED_TRANSMIT_FRAME_HEIGHT;
extern const std::string ENABLE_FRAME_SKIP;
extern const std::string ENABLE_FREEZER;
extern const std::string IMAGE_SCALING_TYPE;  // read by no component
extern const std::string PERFORMANCE_OVERLAY;
extern const std::string AEC_AUDIO_DUMPS;                // read by no component
extern const std::string AEC_TAIL_LENGTH;                // read by no component
extern const std::string DC_REMOVAL_CUTOFF_FREQUENCY;    // read by no component
extern const std::string ENABLE_AUDIO_CLOCK_CORRECTION;  // read by no component
extern const std::string RMS_MIN_LEVEL;                  // read by no component
extern const std::string RMS_MAX_LEVEL;                  // read by no component
extern const std::string ECHO_SAFETY_FACTOR;             // read by no component
extern const std::string ERLE_OPT_MIN_GAIN;              // read by no component
extern const std::string ERLE_MID_MIN_GAIN;              // read by no component
extern const std::string NEAR_TALKERC_TRUST;             // read by no component
extern const std::string ENABLE_PROFILER;
extern const std::string PROFILER_PATH;
extern const std::string RECORD_INBOUND_POST_DECODER_AUDIO;
extern const std::string RECORD_INBOUND_POST_SKIPPER_AUDIO;
extern const std::string RECORD_INBOUND_POST_RESAMPLE_AUDIO;
extern const std::string RECORD_OUTBOUND_PRE_RESAMPLE_AUDIO;
extern const std::string RECORD_OUTBOUND_PRE_ENCODER_AUDIO;
extern const std::string ENABLE_BANDWIDTH_ADAPTATION;
extern const std::string ENABLE_LOSS_ADAPTER;
extern const std::string RESOLUTION_ADAPTATION_ENABLED;
extern const std::string MINIMUM_VIDEO_BITRATE;
extern const std::string START_VIDEO_BITRATE;
extern const std::string DELAY_TIME_CONST;
extern const std::string DELAY_LR_TIME_CONST;
extern const std::string DELAY_DIFF_UPPER_THRESHOLD;
extern const std::string DELAY_DIFF_LOWER_THRESHOLD;
extern const std::string PACKET_LOSS_UPPER_THRESHOLD;
extern const std::string PACKET_LOSS_LOWER_THRESHOLD;
extern const std::string PACKET_LOSS_FEC_THRESHOLD;
extern const std::string DUMP_RTCP_PACKETS;
extern const std::string SAMSUNG_COMPATIBILITY_MODE;  // read by no component
extern const std::string ENABLE_CURRENT_ENCODER_VERBOSE_MODE;
extern const std::string H264_WAITIFRAME_IF_PACKETLOST;
extern const std::string RTCP_SEND_REPORT_INTERVAL;                  // read by no component
extern const std::string H264_ENABLE_ERROR_RESILIENCE;               // read by no component
extern const std::string H264_INITIAL_EXPECTED_PACKET_LOSS_PERCENT;  // read by no component
extern const std::string H264_INTRA_UPDATE_METHOD;                   // read by no component
extern const std::string H264_TOTAL_INTRA_UPDATE_PERIOD;             // read by no component
extern const std::string H264_OVERRIDE_SETTINGS_FROM_CONFIG_FILE;    // read by no component
extern const std::string H264_BRING_OUT_SETTINGS;                    // read by no component
extern const std::string DTMF_TONE_DETECTOR_ENABLED;                 // read by no component
extern const std::string DTMF_TONE_SKIP_INTERVAL_MS;
extern const std::string ENABLE_SYMMETRIC_RTP_FILTER;
extern const std::string RDP_ENCODER_NEGOTIATION_TIMEOUT;
extern const std::string RDP_DECODER_NEGOTIATION_TIMEOUT;
extern const std::string YUV_DUMP_HOMEDIR_BEFORE_ENC;
extern const std::string YUV_DUMP_HOMEDIR_FROM_DEC;
extern const std::string ENABLE_DUMP_YV12;
extern const std::string ENABLE_DUMP_WITH_STRIDES;
extern const std::string MEDIA_DUMP_FOLDER;
extern const std::string DUMP_COMPRESSED_VIDEO_FROM_ENC;
extern const std::string DUMP_COMPRESSED_VIDEO_TO_DEC;
extern const std::string DUMP_RECORD_WHAT_YOU_HEAR;  // read by no component
extern const std::string DUMP_CAPTURED_PREPROCESSED_AUDIO;
extern const std::string DUMP_CAPTURED_POSTPROCESSED_AUDIO;
extern const std::string DUMP_RENDERED_AUDIO;
extern const std::string DUMP_CAPTURED_WINDOW;
extern const std::string REMOVE_SUCCESSFULLY_DECODED_DUMPS;  // read by no component
extern const std::string SIMULATED_AUDIO_LOSS_RATE;
extern const std::string SIMULATED_VIDEO_LOSS_RATE;
extern const std::string SIMULATED_DUAL_VIDEO_LOSS_RATE;
extern const std::string SIMULATED_TEXT_LOSS_RATE;
extern const std::string SIMULATED_HARD_LOSS_PERIOD;
extern const std::string SIMULATED_AUDIO_OUT_LOSS_RATE;
extern const std::string SIMULATED_VIDEO_OUT_LOSS_RATE;
extern const std::string SIMULATED_DUAL_VIDEO_OUT_LOSS_RATE;
extern const std::string SIMULATED_TEXT_OUT_LOSS_RATE;
// Followed by the media stream type's name: the STUN loss simulator's lists.
extern const std::string STUN_DROP_LIST_PREFIX;
extern const std::string SENT_PACKET_STORAGE_SIZE;
extern const std::string SENT_AUDIO_PACKET_STORAGE_SIZE;
extern const std::string SENT_PRESENTATION_PACKET_STORAGE_SIZE;
extern const std::string SENT_PACKET_STORAGE_LIFETIME;
extern const std::string SENT_AUDIO_PACKET_STORAGE_LIFETIME;
extern const std::string SENT_PRESENTATION_PACKET_STORAGE_LIFETIME;
extern const std::string BA_AVERAGE_LOSS_SMOOTHING_FACTOR;
extern const std::string BA_AVERAGE_LOSS_THRESHOLD_DECREASE;
extern const std::string BA_AVERAGE_LOSS_THRESHOLD_HOLDLOSS;
extern const std::string TURN_CONNECT_RETRIES;
extern const std::string MORLUND_VDI_WORKAROUND_1_ICE_CL_TIMEOUT;
extern const std::string PRINT_OF_STUN_KEEP_ALIVE;
extern const std::string NACK_OVERHEAD_LEVEL;
extern const std::string ENABLE_MAIN_VIDEO_HARDWARE_ACCELERATED_ENCODING;
extern const std::string ENABLE_PRESENTATION_HARDWARE_ACCELERATED_ENCODING;
extern const std::string ENABLE_RECORDING_HARDWARE_ACCELERATED_ENCODING;  // read by no component
extern const std::string ENABLE_HARDWARE_ACCELERATED_DECODING;
extern const std::string ENABLE_PERSONIFY;
extern const std::string PERSONIFY_KEY_FRAME_RATE;
extern const std::string ENABLE_HID;
extern const std::string SCREEN_SHARING_WINDOW_CAPTURING_MODE;
extern const std::string ENABLE_CAMERA_MIRROR;
// Under the "BandwidthTest" subkey of the RTCP controller.
extern const std::string BANDWIDTH_TEST_VALUE;
extern const std::string BANDWIDTH_TEST_RENDERER_WIDTH;
extern const std::string BANDWIDTH_TEST_RENDERER_HEIGHT;

}  // namespace settingkeys

// The process-wide settings store for components that are given none.
class root_settings {
public:
    // Keeps a copy of `io` as the process-wide store, freeing the previous one.
    static void set_instance(const zor::base::SettingsIO& io);
    // The process-wide store; an empty store (every read gives the caller's
    // default, writes are dropped) until one is set.
    static zor::base::SettingsIO& instance();

private:
    static std::unique_ptr<zor::base::SettingsIO> _io;
};
