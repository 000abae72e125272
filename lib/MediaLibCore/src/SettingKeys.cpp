/*
 * Defines the text keys under which media settings are stored, and keeps the one SettingsIO that
 * the whole process shares as its root settings. The keys are plain constants: code passes one to
 * a SettingsIO read or write together with its own range and default, so neither is kept here. The
 * root store is a pointer guarded by a mutex. set_instance replaces it with a copy of the caller's
 * object, and instance hands out a reference, first creating a dummy store if nothing has been
 * set. The mutex covers the pointer only; reads and writes through the returned reference run
 * outside it.
 */
#include "zor/medialib/SettingKeys.h"

#include "zor/base/SettingsIO.h"

#include <memory>
#include <mutex>

namespace settingkeys {

// The text on the right is what ends up in the settings store, so changing it makes values saved
// under the old text unreachable and readers drop to their defaults. Renaming the constant on the
// left has no such effect. The strings are built during static initialization, so a static
// initializer in another source file must not count on them being ready.
const std::string USE_MAX_RESOLUTION_FOR_PREVIEW = "UseMaxResolutionForPreview";
const std::string MAX_FRAMERATE_KEY = "MaxAllowableFrameRate";
const std::string FORCED_FRAME_RATE = "ForcedFrameRate";
const std::string FORCED_CAPTURE_FRAME_WIDTH = "ForcedCaptureFrameWidth";
const std::string FORCED_CAPTURE_FRAME_HEIGHT = "ForcedCaptureFrameHeight";
const std::string FORCED_TRANSMIT_FRAME_WIDTH = "ForcedTransmitFrameWidth";
const std::string FORCED_TRANSMIT_FRAME_HEIGHT = "ForcedTransmitFrameHeight";
const std::string ENABLE_FRAME_SKIP = "EnableFrameSkip";
const std::string ENABLE_FREEZER = "EnableFreezer";
const std::string IMAGE_SCALING_TYPE = "ScalingType";
const std::string PERFORMANCE_OVERLAY = "PerformanceOverlay";
// The stored text can't be derived from the constant's name: this one is "AecDebugFiles", with
// neither "audio" nor "dumps" in it. Look up the value here before searching a settings file.
const std::string AEC_AUDIO_DUMPS = "AecDebugFiles";
const std::string AEC_TAIL_LENGTH = "AECTailLength";
const std::string DC_REMOVAL_CUTOFF_FREQUENCY = "DCCutoffFrequency";
const std::string ENABLE_AUDIO_CLOCK_CORRECTION = "EnableAudioClockCorrection";
const std::string RMS_MIN_LEVEL = "RmsMinLevel";
const std::string RMS_MAX_LEVEL = "RmsMaxLevel";
const std::string ECHO_SAFETY_FACTOR = "EchoSafetyFactor";
const std::string ERLE_OPT_MIN_GAIN = "ErleOptMinGain";
const std::string ERLE_MID_MIN_GAIN = "ErleMidMinGain";
const std::string NEAR_TALKERC_TRUST = "NearTalkerC_Trust";
const std::string ENABLE_PROFILER = "EnableProfiler";
const std::string PROFILER_PATH = "ProfilerPath";
// These five stored names start with AudRcv_ for inbound and AudCap_ for outbound audio, and none
// contains the word "record".
const std::string RECORD_INBOUND_POST_DECODER_AUDIO = "AudRcv_PostDecoderOutput";
const std::string RECORD_INBOUND_POST_SKIPPER_AUDIO = "AudRcv_PostSkipperOutput";
const std::string RECORD_INBOUND_POST_RESAMPLE_AUDIO = "AudRcv_PostResampledOutput";
const std::string RECORD_OUTBOUND_PRE_RESAMPLE_AUDIO = "AudCap_PreResampledOutput";
const std::string RECORD_OUTBOUND_PRE_ENCODER_AUDIO = "AudCap_PreEncoderOutput";
const std::string ENABLE_BANDWIDTH_ADAPTATION = "EnableBandwidthAdaptation";
const std::string ENABLE_LOSS_ADAPTER = "EnableLossAdapter";
const std::string RESOLUTION_ADAPTATION_ENABLED = "VidResolutionAdaptationEnabled";
const std::string MINIMUM_VIDEO_BITRATE = "MinimumMeasuringVideoBitrate";
const std::string START_VIDEO_BITRATE = "StartMeasuringVideoBitrate";
const std::string DELAY_TIME_CONST = "DelayTimeConst";
const std::string DELAY_LR_TIME_CONST = "DelayLRTimeConst";
const std::string DELAY_DIFF_UPPER_THRESHOLD = "DelayDiffUpperThreshold";
const std::string DELAY_DIFF_LOWER_THRESHOLD = "DelayDiffLowerThreshold";
const std::string PACKET_LOSS_UPPER_THRESHOLD = "PacketLossUpperThreshold";
const std::string PACKET_LOSS_LOWER_THRESHOLD = "PacketLossLowerThreshold";
const std::string PACKET_LOSS_FEC_THRESHOLD = "PacketLossFECThreshold";
const std::string DUMP_RTCP_PACKETS = "DumpRTCPpackets";
const std::string SAMSUNG_COMPATIBILITY_MODE = "SamsungCompatibilityMode";
const std::string ENABLE_CURRENT_ENCODER_VERBOSE_MODE = "EnableEncoderVerboseMode";
const std::string H264_WAITIFRAME_IF_PACKETLOST = "H264WaitIFrameIfPacketLost";
const std::string RTCP_SEND_REPORT_INTERVAL = "RTCPSendInterval";
const std::string H264_ENABLE_ERROR_RESILIENCE = "H264EnableErrorResilience";
const std::string H264_INITIAL_EXPECTED_PACKET_LOSS_PERCENT =
    "H264InitialExpectedPacketLossPercent";
const std::string H264_INTRA_UPDATE_METHOD = "H264IntraUpdateMethod";
const std::string H264_TOTAL_INTRA_UPDATE_PERIOD = "H264TotalIntraUpdatePeriod";
const std::string H264_OVERRIDE_SETTINGS_FROM_CONFIG_FILE = "H264OverrideSettingsFrom";
const std::string H264_BRING_OUT_SETTINGS = "H264BringOutSettings";
const std::string DTMF_TONE_DETECTOR_ENABLED = "DtmfToneDetectorEnabled";
const std::string DTMF_TONE_SKIP_INTERVAL_MS = "DtmfToneSkipIntervalMS";
const std::string ENABLE_SYMMETRIC_RTP_FILTER = "EnableSymmetricRTPFilter";
const std::string RDP_ENCODER_NEGOTIATION_TIMEOUT = "RDPEncoderNegotiationTimeout";
const std::string RDP_DECODER_NEGOTIATION_TIMEOUT = "RDPDecoderNegotiationTimeout";
const std::string YUV_DUMP_HOMEDIR_BEFORE_ENC = "YUVDumpHomeDirBeforeEnc";
const std::string YUV_DUMP_HOMEDIR_FROM_DEC = "YUVDumpHomeDirFromDec";
const std::string ENABLE_DUMP_YV12 = "DumpYV12";
const std::string ENABLE_DUMP_WITH_STRIDES = "EnableStridesDump";
const std::string MEDIA_DUMP_FOLDER = "MediaDumpFolder";
const std::string DUMP_COMPRESSED_VIDEO_FROM_ENC = "DumpCompressedVideoFromEnc";
const std::string DUMP_COMPRESSED_VIDEO_TO_DEC = "DumpCompressedVideoToDec";
const std::string DUMP_RECORD_WHAT_YOU_HEAR = "DumpRecordWhatYouHear";
const std::string DUMP_CAPTURED_PREPROCESSED_AUDIO = "DumpCapturedPreprocessedAudio";
const std::string DUMP_CAPTURED_POSTPROCESSED_AUDIO = "DumpCapturedPostprocessedAudio";
const std::string DUMP_RENDERED_AUDIO = "DumpRenderedAudio";
const std::string DUMP_CAPTURED_WINDOW = "DumpCapturedWindow";
const std::string REMOVE_SUCCESSFULLY_DECODED_DUMPS = "RemoveSuccessfullyDecodedDumps";
const std::string SIMULATED_AUDIO_LOSS_RATE = "SimulatedAudioLossRate";
const std::string SIMULATED_VIDEO_LOSS_RATE = "SimulatedVideoLossRate";
const std::string SIMULATED_DUAL_VIDEO_LOSS_RATE = "SimulatedDualVideoLossRate";
const std::string SIMULATED_TEXT_LOSS_RATE = "SimulatedTextLossRate";
const std::string SIMULATED_HARD_LOSS_PERIOD = "SimulatedHardLossPeriod";
const std::string SIMULATED_AUDIO_OUT_LOSS_RATE = "SimulatedAudioOutLossRate";
const std::string SIMULATED_VIDEO_OUT_LOSS_RATE = "SimulatedVideoOutLossRate";
const std::string SIMULATED_DUAL_VIDEO_OUT_LOSS_RATE = "SimulatedDualVideoOutLossRate";
const std::string SIMULATED_TEXT_OUT_LOSS_RATE = "SimulatedTextOutLossRate";
// Ends in a dot, unlike the other values here, so text appended to it gives a dotted name:
// "stun.drop." plus "x" becomes "stun.drop.x".
const std::string STUN_DROP_LIST_PREFIX = "stun.drop.";
const std::string SENT_PACKET_STORAGE_SIZE = "SentPacketStorageSize";
const std::string SENT_AUDIO_PACKET_STORAGE_SIZE = "SentAudioPacketStorageSize";
const std::string SENT_PRESENTATION_PACKET_STORAGE_SIZE = "SentPresentationPacketStorageSize";
const std::string SENT_PACKET_STORAGE_LIFETIME = "SentPacketStorageLifetime";
const std::string SENT_AUDIO_PACKET_STORAGE_LIFETIME = "SentAudioPacketStorageLifetime";
const std::string SENT_PRESENTATION_PACKET_STORAGE_LIFETIME =
    "SentPresentationPacketStorageLifetime";
// The BA_ prefix exists only in the constant names; the stored names of these three begin with
// "AverageLoss".
const std::string BA_AVERAGE_LOSS_SMOOTHING_FACTOR = "AverageLossSmoothingFactor";
const std::string BA_AVERAGE_LOSS_THRESHOLD_DECREASE = "AverageLossThresholdDecrease";
const std::string BA_AVERAGE_LOSS_THRESHOLD_HOLDLOSS = "AverageLossThresholdHoldLoss";
const std::string TURN_CONNECT_RETRIES = "TurnConnectRetries";
const std::string MORLUND_VDI_WORKAROUND_1_ICE_CL_TIMEOUT = "MorlundVDIWorkaround1_ICECLTimeout_ms";
const std::string PRINT_OF_STUN_KEEP_ALIVE = "PrintSTUNKeepAlive";
// Stored without the "Nack" part, as plain "OverheadLevel", so another setting must not take that
// general name.
const std::string NACK_OVERHEAD_LEVEL = "OverheadLevel";
const std::string ENABLE_MAIN_VIDEO_HARDWARE_ACCELERATED_ENCODING =
    "EnableMainVideoHardwareAcceleratedEncoding";
const std::string ENABLE_PRESENTATION_HARDWARE_ACCELERATED_ENCODING =
    "EnablePresentationHardwareAcceleratedEncoding";
const std::string ENABLE_RECORDING_HARDWARE_ACCELERATED_ENCODING =
    "EnableRecordingHardwareAcceleratedEncoding";
const std::string ENABLE_HARDWARE_ACCELERATED_DECODING = "EnableHardwareAcceleratedDecoding";
const std::string ENABLE_PERSONIFY = "EnablePersonify";
const std::string PERSONIFY_KEY_FRAME_RATE = "PersonifyKeyFrameRate";
const std::string ENABLE_HID = "EnableHID";
const std::string SCREEN_SHARING_WINDOW_CAPTURING_MODE = "ScreenSharingWindowCapturingMode";
const std::string ENABLE_CAMERA_MIRROR = "EnableCameraMirror";
// The stored names of these three leave out "BandwidthTest", which makes them easy to collide
// with: a new key for some other renderer's width can't be called "RendererWidth" as well.
const std::string BANDWIDTH_TEST_VALUE = "BandwidthValue";
const std::string BANDWIDTH_TEST_RENDERER_WIDTH = "RendererWidth";
const std::string BANDWIDTH_TEST_RENDERER_HEIGHT = "RendererHeight";

}  // namespace settingkeys

// Owns the shared store and is null until the first set_instance or instance call. A unique_ptr
// starts out null before any dynamic initialization runs, so a store set by another file's static
// initializer is not wiped later. Touch it only with root_settings_mutex held.
std::unique_ptr<zor::base::SettingsIO> root_settings::_io;

namespace {
// A function-local static is constructed on the first call, and the language makes that
// construction thread-safe, so the lock works whatever order source files are initialized in.
std::mutex& root_settings_mutex() {
    static std::mutex m;
    return m;
}
}  // namespace

void root_settings::set_instance(const zor::base::SettingsIO& io) {
    // Copying before taking the lock keeps the critical section short and leaves the current store
    // untouched if the copy throws. It also makes passing the object returned by instance() work,
    // since the copy exists before the old object goes.
    auto copy = std::make_unique<zor::base::SettingsIO>(io);
    std::lock_guard<std::mutex> lock(root_settings_mutex());
    // The previous store is destroyed here, which ends the life of references that instance()
    // returned earlier. Its destructor runs with the mutex held, and the mutex is not recursive,
    // so it must not call back into root_settings.
    _io = std::move(copy);
}

zor::base::SettingsIO& root_settings::instance() {
    // Taken before the null check so that two threads making the first call can't both create a
    // store.
    std::lock_guard<std::mutex> lock(root_settings_mutex());
    if (!_io) {
        // Created once and then kept, so repeated calls return the same object until set_instance
        // replaces it. The dummy keeps nothing: a value written to it is not read back, and
        // readers get the default they pass.
        _io = std::make_unique<zor::base::SettingsIO>(
            zor::base::SettingsIO::CreateDummySettingsIO(""));
    }
    return *_io;
}
