#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Our H.264 coding layer in place of the platform's compression and
// decompression sessions: keys, values and status codes shared by
// H264CompressionSession and H264DecompressionSession. Status codes are the
// platform's error numbers so callers can log and compare them unchanged.
namespace zor::platform {

namespace h264_status {
inline constexpr std::int32_t kNoError = 0;
inline constexpr std::int32_t kPropertyNotSupported = -12900;
inline constexpr std::int32_t kPropertyReadOnly = -12901;
inline constexpr std::int32_t kParameter = -12902;
inline constexpr std::int32_t kInvalidSession = -12903;
inline constexpr std::int32_t kAllocationFailed = -12904;
inline constexpr std::int32_t kCouldNotFindEncoder = -12908;
inline constexpr std::int32_t kBadData = -12909;
inline constexpr std::int32_t kUnsupportedDataFormat = -12910;
inline constexpr std::int32_t kMalfunction = -12911;
// Decompression: the decoder holds no further picture to drain.
inline constexpr std::int32_t kNoMorePictures = -12915;
}  // namespace h264_status

// Info flag of an output: the frame was dropped.
inline constexpr std::uint32_t kH264InfoFrameDropped = 2;

// 'avc1'
inline constexpr std::int32_t kH264CodecType = 0x61766331;

// A property value; numbers keep the width they were made with.
using H264PropertyValue = std::variant<std::monostate, bool, std::int32_t, float, double,
                                       std::string, std::vector<std::int32_t>>;

namespace h264_key {
inline constexpr std::string_view RealTime = "RealTime";
inline constexpr std::string_view ProfileLevel = "ProfileLevel";
inline constexpr std::string_view AllowFrameReordering = "AllowFrameReordering";
inline constexpr std::string_view AllowTemporalCompression = "AllowTemporalCompression";
inline constexpr std::string_view H264EntropyMode = "H264EntropyMode";
inline constexpr std::string_view Quality = "Quality";
inline constexpr std::string_view MaxFrameDelayCount = "MaxFrameDelayCount";
inline constexpr std::string_view MaxKeyFrameInterval = "MaxKeyFrameInterval";
inline constexpr std::string_view MaxKeyFrameIntervalDuration = "MaxKeyFrameIntervalDuration";
inline constexpr std::string_view ExpectedDuration = "ExpectedDuration";
inline constexpr std::string_view SourceFrameCount = "SourceFrameCount";
inline constexpr std::string_view ExpectedFrameRate = "ExpectedFrameRate";
inline constexpr std::string_view AverageBitRate = "AverageBitRate";
// Two numbers: bytes, seconds.
inline constexpr std::string_view DataRateLimits = "DataRateLimits";
inline constexpr std::string_view MaxH264SliceBytes = "MaxH264SliceBytes";
inline constexpr std::string_view UsingHardwareAcceleratedVideoEncoder =
    "UsingHardwareAcceleratedVideoEncoder";
inline constexpr std::string_view EncoderID = "EncoderID";
inline constexpr std::string_view EncoderUsage = "EncoderUsage";
inline constexpr std::string_view NumberOfThreads = "NumberOfThreads";
inline constexpr std::string_view UsingHardwareAcceleratedVideoDecoder =
    "UsingHardwareAcceleratedVideoDecoder";
}  // namespace h264_key

// Values of H264EntropyMode.
inline constexpr std::string_view kH264EntropyModeCAVLC = "CAVLC";
inline constexpr std::string_view kH264EntropyModeCABAC = "CABAC";
// ProfileLevel values are "H264_<Baseline|Main|Extended|High>_<major>_<minor>"
// or "H264_<profile>_AutoLevel".
inline constexpr std::string_view kH264ProfileLevelBaselineAutoLevel = "H264_Baseline_AutoLevel";

// What a caller asks of the encoder when it makes a session.
struct H264EncoderSpecification {
    bool enable_hardware = false;   // ask for the platform encoder
    bool require_hardware = false;  // fail creation without it
    bool real_time = false;
    std::optional<std::int32_t> encoder_usage;
};

// One row of the encoder list.
struct H264EncoderListEntry {
    std::optional<std::int32_t> codec_type;
    std::optional<bool> hardware_accelerated;
    std::string encoder_id;
};

// What this machine's coders offer. The real answer comes from the
// libraries; tests may stand in another one (SetH264PlatformForTesting).
struct H264Platform {
    bool encoder_listed = true;
    bool encoder_hardware = true;  // the platform's own accelerated coder
    std::uint32_t encoder_min_width = 16, encoder_min_height = 16;
    std::uint32_t encoder_max_width = 4096, encoder_max_height = 3072;
    bool encoder_slice_bytes = true;
    bool encoder_frame_rate = true;
    bool encoder_bitrate = true;
    bool encoder_list_fails = false;
    bool decoder_hardware = true;
    std::uint32_t decoder_max_width = 8192, decoder_max_height = 4320;
    // Error injection: the n-th frame call (counted over all sessions from
    // SetH264PlatformForTesting, 1-based) finds its session invalid; 0 never.
    int encoder_invalid_at_call = 0;
    int decoder_invalid_at_call = 0;
};

// The platform in force (the real one unless a test replaced it).
H264Platform CurrentH264Platform();
// Replaces the answer for this process until called with nullopt.
void SetH264PlatformForTesting(std::optional<H264Platform> platform);

// Counts a frame call; true when the platform in force makes it fail as an
// invalid session.
bool H264InjectedInvalidEncode();
bool H264InjectedInvalidDecode();

// Lists the H.264 encoders. Status as the platform's.
std::int32_t CopyH264EncoderList(std::vector<H264EncoderListEntry>& list);

}  // namespace zor::platform
