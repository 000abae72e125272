// Constant tables of the ITU-T G.722.1 frame coder (main body and Annex C).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zor::platform::g7221 {

inline constexpr unsigned kRegionSize = 20;
inline constexpr unsigned kMaxRegions = 28;
inline constexpr unsigned kDiffLevels = 24;
inline constexpr unsigned kCategories = 8;
inline constexpr unsigned kCodedCategories = 7;
// The first region's power travels as index + 7 in five bits.
inline constexpr int kEsfAdjustment = 7;

struct HuffCode {
    std::uint16_t code;
    std::uint8_t length;
};

struct VectorCode {
    std::uint16_t value;  // the quantised bins, first in the low bits
    std::uint8_t length;
    std::uint16_t code;
};

struct VectorCodeTable {
    const VectorCode* codes;
    std::size_t count;
};

extern const HuffCode kDiffRegionPowerCodes[kMaxRegions - 1][kDiffLevels];
extern const VectorCodeTable kVectorCodes[kCodedCategories];

inline constexpr std::uint8_t kVectorDimension[kCategories] = {2, 2, 2, 4, 4, 5, 5, 1};
inline constexpr std::uint8_t kNumberOfVectors[kCategories] = {10, 10, 10, 5, 5, 4, 4, 20};
inline constexpr std::uint8_t kBinBits[kCategories] = {4, 4, 3, 3, 2, 2, 1, 0};
inline constexpr std::uint8_t kMaxBin[kCategories] = {13, 9, 6, 4, 3, 2, 1, 0};
inline constexpr std::uint8_t kExpectedBits[kCategories] = {52, 47, 43, 37, 29, 22, 16, 0};
inline constexpr float kStepSize[kCategories] = {0.3536f, 0.5f, 0.7071f, 1.0f,
                                                 1.4142f, 2.0f, 2.8284f, 2.8284f};
inline constexpr float kDeadZone[kCategories] = {0.3f,  0.33f, 0.36f, 0.39f,
                                                 0.42f, 0.45f, 0.5f,  0.5f};

// Reconstruction points (in units of the region's standard deviation) per category and bin.
inline constexpr float kCentroids[kCodedCategories][14] = {
    {0.0f, 0.392f, 0.761f, 1.120f, 1.477f, 1.832f, 2.183f, 2.541f, 2.893f, 3.245f, 3.598f, 3.942f,
     4.288f, 4.724f},
    {0.0f, 0.544f, 1.060f, 1.563f, 2.068f, 2.571f, 3.072f, 3.562f, 4.070f, 4.620f},
    {0.0f, 0.746f, 1.464f, 2.180f, 2.882f, 3.584f, 4.316f},
    {0.0f, 1.006f, 2.000f, 2.993f, 3.985f},
    {0.0f, 1.321f, 2.703f, 3.983f},
    {0.0f, 1.657f, 3.491f},
    {0.0f, 1.964f},
};

// Noise-fill level of the zero bins of categories 5 and 6, by the region's count of non-zero bins.
inline constexpr float kNoiseCategory5[kRegionSize + 1] = {
    0.70711f, 0.6179f,  0.5005f,  0.3220f,  0.17678f, 0.17678f, 0.17678f,
    0.17678f, 0.17678f, 0.17678f, 0.17678f, 0.17678f, 0.17678f, 0.17678f,
    0.17678f, 0.17678f, 0.17678f, 0.17678f, 0.17678f, 0.17678f, 0.0f};
inline constexpr float kNoiseCategory6[kRegionSize + 1] = {
    0.70711f, 0.5686f, 0.3563f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f,
    0.25f,    0.25f,   0.25f,   0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.0f};
inline constexpr float kNoiseCategory7 = 0.70711f;

}  // namespace zor::platform::g7221
