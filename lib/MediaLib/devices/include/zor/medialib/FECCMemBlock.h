#pragma once

// The far-end camera control message: one decoded H.281 action or H.224
// capability list, passed by reference through the camera-control filters.

#include "zor/medialib/mem_block.h"

#include <cstdint>
#include <map>
#include <string>

namespace zor::medialib {

// Picture kind of a video source request; H.281 bits M1 M0.
enum class FECCVideoQuality : std::int32_t {
    MotionVideo = 0,         // 00
    NormalResolutionSI = 2,  // 10
    DoubleResolutionSI = 3,  // 11
};

}  // namespace zor::medialib

// Type tag of FECCMemBlock; filters check it before the dynamic type.
inline constexpr mem_block_type FECC_MEM_BLOCK_TYPE = 8;
// Type tag of the byte blocks the H.224 encoder emits.
inline constexpr mem_block_type FECC_DATA_BLOCK_TYPE = 4;

// Fixed names of the H.281 video sources 1 to 5.
extern const char* const FECC_VIDEO_SOURCE_NAME_1;  // "Main Camera"
extern const char* const FECC_VIDEO_SOURCE_NAME_2;  // "Auxiliary Camera"
extern const char* const FECC_VIDEO_SOURCE_NAME_3;  // "Document Camera"
extern const char* const FECC_VIDEO_SOURCE_NAME_4;  // "Auxiliary Document Camera"
extern const char* const FECC_VIDEO_SOURCE_NAME_5;  // "Video Playback Source"

// H.281 direction byte: per axis an enable bit with its sense bit below it.
inline constexpr std::uint8_t FECC_DIRECTION_PAN = 0x80;
inline constexpr std::uint8_t FECC_DIRECTION_PAN_SENSE = 0x40;
inline constexpr std::uint8_t FECC_DIRECTION_TILT = 0x20;
inline constexpr std::uint8_t FECC_DIRECTION_TILT_SENSE = 0x10;
inline constexpr std::uint8_t FECC_DIRECTION_ZOOM = 0x08;
inline constexpr std::uint8_t FECC_DIRECTION_ZOOM_SENSE = 0x04;
inline constexpr std::uint8_t FECC_DIRECTION_FOCUS = 0x02;
inline constexpr std::uint8_t FECC_DIRECTION_FOCUS_SENSE = 0x01;
inline constexpr std::uint8_t FECC_DIRECTION_ENABLE_MASK = 0xAA;

// Carries no bytes: data is null and length 0.
class FECCMemBlock : public mem_block {
public:
    enum Action : std::int32_t {
        None = 0,
        Start = 1,
        Continue = 2,
        Stop = 3,
        SelectVideoSource = 4,
        VideoSourceSwitched = 5,
        StorePreset = 6,
        ActivatePreset = 7,
        ExtraCapabilities = 16,
    };

    // One video source of a capability list; H.281 numbering 1 to 15.
    struct VideoSource {
        std::uint8_t id = 0;
        std::string name;
        bool pan = false;
        bool tilt = false;
        bool zoom = false;
        bool focus = false;
        bool motionVideo = false;
        bool normalResolutionSI = false;
        bool doubleResolutionSI = false;

        friend bool operator==(const VideoSource&, const VideoSource&) = default;
    };
    using VideoSources = std::map<std::uint8_t, VideoSource>;

    FECCMemBlock() : mem_block(FECC_MEM_BLOCK_TYPE) {}

    // Back to None with no presets, no sources and not delayed.
    void Clear();

    // Each sets action and its arguments and leaves the other fields alone.
    void CreateStartCommand(std::uint8_t dir, std::int32_t timeoutMs);
    void CreateContinueCommand(std::uint8_t dir);
    void CreateStopCommand(std::uint8_t dir);
    void CreateSelectVideoSourceCommand(std::int32_t source, zor::medialib::FECCVideoQuality q);
    void CreateVideoSourceSwitchedCommand(std::int32_t source, zor::medialib::FECCVideoQuality q);
    void CreateStorePresetCommand(std::int32_t preset);
    void CreateActivatePresetCommand(std::int32_t preset);
    void CreateExtraCapabilitiesCommand(std::int32_t presets, const VideoSources& sources);

    Action action = None;
    // Set by the time-out filter on a start right after a stop it made: the
    // encoder stamps it 4 ms later, so the far end sees the stop first.
    bool delayed = false;
    std::uint8_t direction = 0;  // Start, Continue, Stop
    std::int32_t number = 0;     // video source, or preset 0 to 15
    std::int32_t timeout = 0;    // Start: milliseconds
    zor::medialib::FECCVideoQuality quality = zor::medialib::FECCVideoQuality::MotionVideo;
    std::int32_t presetsCount = 0;  // ExtraCapabilities
    VideoSources videoSources;      // ExtraCapabilities, keyed by source number
};

namespace zor::medialib {

// The fixed name of sources 1 to 5; empty for any other number.
const char* FECCFixedVideoSourceName(int source);

}  // namespace zor::medialib
