#include "zor/medialib/FECCMemBlock.h"

const char* const FECC_VIDEO_SOURCE_NAME_1 = "Main Camera";
const char* const FECC_VIDEO_SOURCE_NAME_2 = "Auxiliary Camera";
const char* const FECC_VIDEO_SOURCE_NAME_3 = "Document Camera";
const char* const FECC_VIDEO_SOURCE_NAME_4 = "Auxiliary Document Camera";
const char* const FECC_VIDEO_SOURCE_NAME_5 = "Video Playback Source";

void FECCMemBlock::Clear() {
    action = None;
    presetsCount = 0;
    videoSources.clear();
    delayed = false;
}

void FECCMemBlock::CreateStartCommand(std::uint8_t dir, std::int32_t timeoutMs) {
    action = Start;
    direction = dir;
    timeout = timeoutMs;
}

void FECCMemBlock::CreateContinueCommand(std::uint8_t dir) {
    action = Continue;
    direction = dir;
}

void FECCMemBlock::CreateStopCommand(std::uint8_t dir) {
    action = Stop;
    direction = dir;
}

void FECCMemBlock::CreateSelectVideoSourceCommand(std::int32_t source,
                                                  zor::medialib::FECCVideoQuality q) {
    action = SelectVideoSource;
    number = source;
    quality = q;
}

void FECCMemBlock::CreateVideoSourceSwitchedCommand(std::int32_t source,
                                                    zor::medialib::FECCVideoQuality q) {
    action = VideoSourceSwitched;
    number = source;
    quality = q;
}

void FECCMemBlock::CreateStorePresetCommand(std::int32_t preset) {
    action = StorePreset;
    number = preset;
}

void FECCMemBlock::CreateActivatePresetCommand(std::int32_t preset) {
    action = ActivatePreset;
    number = preset;
}

void FECCMemBlock::CreateExtraCapabilitiesCommand(std::int32_t presets,
                                                  const VideoSources& sources) {
    action = ExtraCapabilities;
    presetsCount = presets;
    if (&sources != &videoSources) {
        videoSources = sources;
    }
}

namespace zor::medialib {

const char* FECCFixedVideoSourceName(int source) {
    switch (source) {
        case 1:
            return FECC_VIDEO_SOURCE_NAME_1;
        case 2:
            return FECC_VIDEO_SOURCE_NAME_2;
        case 3:
            return FECC_VIDEO_SOURCE_NAME_3;
        case 4:
            return FECC_VIDEO_SOURCE_NAME_4;
        case 5:
            return FECC_VIDEO_SOURCE_NAME_5;
        default:
            return "";
    }
}

}  // namespace zor::medialib
