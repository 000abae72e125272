#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zor::medialib {

enum class FECCVideoQuality : std::int32_t;

// Queries about the far end's camera: what its capability list said and
// which video source it shows. Source 0 stands for the current source where
// an operation says so.
class IFECCInput {
public:
    virtual std::uint8_t GetPresetsCount() = 0;
    virtual std::uint8_t GetDefaultVideoSourceID() = 0;
    // directionMask: H.281 enable bits (pan 0x80, tilt 0x20, zoom 0x08, focus 0x02).
    virtual bool IsDirectionSupported(std::uint8_t source, std::uint8_t directionMask) = 0;
    virtual bool IsVideoQualitySupported(std::uint8_t source, FECCVideoQuality quality) = 0;
    virtual bool IsVideoSourceSupported(std::uint8_t source) = 0;
    virtual std::vector<std::uint8_t> GetVideoSourceIDs() = 0;
    virtual std::string GetVideoSourceName(std::uint8_t source) = 0;

protected:
    ~IFECCInput() = default;
};

}  // namespace zor::medialib
