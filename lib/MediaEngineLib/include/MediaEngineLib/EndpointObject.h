/*
 * Holds one flat snapshot of a call's audio, main video and presentation, with no behaviour of its
 * own. The handler's OnCollectStatistics overloads for those three channel kinds take it by
 * reference, so each can write its part into the same object. A field that no hook writes keeps
 * its initialiser, and nothing in the record marks it as unwritten.
 */
#pragma once

// The per-call media information record the media session control fills at
// every statistics collection and hands to the call, which copies it into
// the call's information record. Strings empty, numbers 0, statuses 0 until
// filled.

#include <cstdint>
#include <string>

#include "zor/mediadescription/VideoResolution.h"

// Reception verdicts written by the desktop statistics hooks.
enum MEAudioReceptionStatus : std::int32_t {
    // Zero doubles as the starting value, so a reader cannot tell a measured good verdict from one
    // never written.
    MEARS_GoodReception = 0,
    MEARS_NoAudioSession = 1,
    MEARS_AudioCodecMismatch = 2,
    MEARS_IncomingPacketsBlocked = 3,
    MEARS_HighPacketLoss = 4,
    MEARS_Interference = 5,
};

// Numbered apart from the audio verdicts: 0 to 4 run parallel, but 5 is interference for audio and
// a missing intra frame here, where interference is 6. Never cast one to the other.
enum MEVideoReceptionStatus : std::int32_t {
    MEVRS_GoodReception = 0,
    MEVRS_NoVideoSession = 1,
    MEVRS_VideoCodecMismatch = 2,
    MEVRS_IncomingPacketsBlocked = 3,
    MEVRS_HighPacketLoss = 4,
    MEVRS_IntraFrameMissing = 5,
    MEVRS_Interference = 6,
};

// The capture device status as the device layer reports it.
using VideoDeviceStatus = std::int32_t;

namespace EndpointObject {

struct MediaInfo {
    std::string audioCaptureDevice;
    std::int64_t audioTransmitSamplingRate = 0;
    std::string audioPlaybackDevice;
    std::int64_t audioReceiveSamplingRate = 0;
    std::int64_t AECResets = 0;
    double micAudioLevel = 0;
    double echoAttenuation = 0;
    double echoCoupling = 0;
    double residualEcho = 0;
    std::string videoCaptureDevice;
    // The type is a plain integer alias, so the compiler accepts any number here.
    VideoDeviceStatus videoCaptureDeviceStatus = 0;
    std::int32_t videoCaptureWidth = 0;
    std::int32_t videoCaptureHeight = 0;
    // The ratio stays an exact integer pair, such as 16 and 9. Both halves start at 0, so check
    // the denominator before dividing.
    std::int64_t videoCapturePictureAspectRatioNum = 0;
    std::int64_t videoCapturePictureAspectRatioDenom = 0;
    double videoCaptureNominalRate = 0;
    double videoCaptureCurrentRate = 0;
    double videoCaptureAverageRate = 0;
    std::string videoCaptureFormat;
    std::string videoPlaybackMethod;
    std::int32_t videoPlaybackWidth = 0;
    std::int32_t videoPlaybackHeight = 0;
    std::int64_t videoPlaybackPictureAspectRatioNum = 0;
    std::int64_t videoPlaybackPictureAspectRatioDenom = 0;
    double videoPlaybackCurrentRate = 0;
    double videoPlaybackAverageRate = 0;
    std::int32_t videoTransmitWidth = 0;
    std::int32_t videoTransmitHeight = 0;
    std::string presentationVideoCaptureDevice;
    VideoDeviceStatus presentationVideoCaptureDeviceStatus = 0;
    std::int32_t presentationVideoCaptureWidth = 0;
    std::int32_t presentationVideoCaptureHeight = 0;
    std::int64_t presentationVideoCapturePictureAspectRatioNum = 0;
    std::int64_t presentationVideoCapturePictureAspectRatioDenom = 0;
    double presentationVideoCaptureNominalRate = 0;
    double presentationVideoCaptureCurrentRate = 0;
    double presentationVideoCaptureAverageRate = 0;
    std::string presentationVideoCaptureFormat;
    std::string presentationVideoPlaybackMethod;
    std::int32_t presentationVideoPlaybackWidth = 0;
    std::int32_t presentationVideoPlaybackHeight = 0;
    std::int64_t presentationVideoPlaybackPictureAspectRatioNum = 0;
    std::int64_t presentationVideoPlaybackPictureAspectRatioDenom = 0;
    double presentationVideoPlaybackCurrentRate = 0;
    double presentationVideoPlaybackAverageRate = 0;
    // Starts from the library's empty size, not a literal, so an unsent presentation compares
    // equal to that constant.
    std::int32_t presentationVideoTransmitWidth =
        static_cast<std::int32_t>(zor::mediadescription::EMPTY_RESOLUTION.width);
    std::int32_t presentationVideoTransmitHeight =
        static_cast<std::int32_t>(zor::mediadescription::EMPTY_RESOLUTION.height);
    bool presentationVideoTransmitFlag = false;
    // One pair of constraints serves the whole record; the presentation has none of its own.
    std::int32_t transmitResolutionConstraint = 0;
    std::int32_t receiveResolutionConstraint = 0;
    // Initialised by enumerator because C++ does not convert a plain 0 to an enum implicitly.
    MEVideoReceptionStatus videoReceptionStatus = MEVRS_GoodReception;
    MEAudioReceptionStatus audioReceptionStatus = MEARS_GoodReception;
};

}  // namespace EndpointObject
