#pragma once

#include <cstdint>
#include <string>

#include "ZVME/ZVMEObject.h"

// The devices, picture sizes, rates and reception states of one call, as the
// last statistics collection left them. Sizes in pixels, rates in frames per
// second; "" and 0 for what the record does not hold.
class ZVMECallMediaInfo : public virtual ZVMEObject {
public:
    virtual std::string audioCaptureDevice() const = 0;
    virtual std::int64_t audioTransmitSamplingRate() const = 0;
    virtual std::string audioPlaybackDevice() const = 0;
    virtual std::int64_t audioReceiveSamplingRate() const = 0;
    // MEAudioReceptionStatus: 0 good, 1 no session, 2 codec mismatch, 3
    // packets blocked, 4 high loss, 5 interference.
    virtual std::int32_t audioReceptionStatus() const = 0;
    virtual double micAudioLevel() const = 0;
    virtual double echoAttenuation() const = 0;
    virtual double residualEcho() const = 0;
    virtual double echoCoupling() const = 0;
    virtual std::int64_t AECResets() const = 0;

    virtual std::string videoCaptureDevice() const = 0;
    // VideoDeviceStatus: 0 unavailable, 1 inoperable, 2 ready, 3 in use by
    // the engine, 4 in use by another process, 5 excluded.
    virtual std::int32_t videoCaptureDeviceStatus() const = 0;
    virtual std::string videoCaptureFormat() const = 0;
    virtual std::int64_t videoCaptureWidth() const = 0;
    virtual std::int64_t videoCaptureHeight() const = 0;
    virtual std::int64_t videoCapturePictureAspectRatioNum() const = 0;
    virtual std::int64_t videoCapturePictureAspectRatioDenom() const = 0;
    virtual double videoCaptureNominalRate() const = 0;
    virtual double videoCaptureCurrentRate() const = 0;
    virtual double videoCaptureAverageRate() const = 0;
    virtual std::string videoPlaybackMethod() const = 0;
    virtual std::int64_t videoPlaybackWidth() const = 0;
    virtual std::int64_t videoPlaybackHeight() const = 0;
    virtual std::int64_t videoPlaybackPictureAspectRatioNum() const = 0;
    virtual std::int64_t videoPlaybackPictureAspectRatioDenom() const = 0;
    virtual double videoPlaybackCurrentRate() const = 0;
    virtual double videoPlaybackAverageRate() const = 0;
    virtual std::int64_t videoTransmitWidth() const = 0;
    virtual std::int64_t videoTransmitHeight() const = 0;
    // Bits of what limits the sent picture: 1 camera, 2 bandwidth, 4 codec,
    // 8 CPU speed, 16 remote capability.
    virtual std::int32_t transmitResolutionConstraint() const = 0;
    // Bits of what limits the received picture: 1 bandwidth, 2 codec, 4 CPU
    // speed.
    virtual std::int32_t receiveResolutionConstraint() const = 0;
    // MEVideoReceptionStatus: 0 good, 1 no session, 2 codec mismatch, 3
    // packets blocked, 4 high loss, 5 intra frame missing, 6 interference.
    virtual std::int32_t videoReceptionStatus() const = 0;

    virtual std::string presentationVideoCaptureDevice() const = 0;
    virtual std::int32_t presentationVideoCaptureDeviceStatus() const = 0;
    virtual std::int64_t presentationVideoCaptureWidth() const = 0;
    virtual std::int64_t presentationVideoCaptureHeight() const = 0;
    virtual std::int64_t presentationVideoCapturePictureAspectRatioNum() const = 0;
    virtual std::int64_t presentationVideoCapturePictureAspectRatioDenom() const = 0;
    virtual double presentationVideoCaptureNominalRate() const = 0;
    virtual double presentationVideoCaptureCurrentRate() const = 0;
    virtual double presentationVideoCaptureAverageRate() const = 0;
    virtual std::string presentationVideoPlaybackMethod() const = 0;
    virtual std::int64_t presentationVideoPlaybackWidth() const = 0;
    virtual std::int64_t presentationVideoPlaybackHeight() const = 0;
    virtual std::int64_t presentationVideoPlaybackPictureAspectRatioNum() const = 0;
    virtual std::int64_t presentationVideoPlaybackPictureAspectRatioDenom() const = 0;
    virtual double presentationVideoPlaybackCurrentRate() const = 0;
    virtual double presentationVideoPlaybackAverageRate() const = 0;
    virtual std::int64_t presentationVideoTransmitWidth() const = 0;
    virtual std::int64_t presentationVideoTransmitHeight() const = 0;
    // The same two values as the main video's constraints.
    virtual std::int32_t presentationTransmitResolutionConstraint() const = 0;
    virtual std::int32_t presentationReceiveResolutionConstraint() const = 0;
};
