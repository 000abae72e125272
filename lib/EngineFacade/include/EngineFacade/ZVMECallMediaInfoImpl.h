/*
 * Shows the application the devices, picture sizes, rates, audio levels and resolution constraints
 * of a call's media. ZVMECallMediaInfoImpl wraps the engine's MediaInfo record and offers no
 * setters. The getters fall into three groups: audio, main video and presentation video, the last
 * of which largely repeats the second. Because a running call's record is refreshed by statistics
 * collections, numbers that belong together, such as width and height, can come from two different
 * collections when read one after the other.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "MediaEngineLib/EndpointObject.h"
#include "ZVME/ZVMECallMediaInfo.h"

// The media part of a call-information record, read on each call: a running
// call's record changes with every statistics collection.
class ZVMECallMediaInfoImpl final : public ZVMECallMediaInfo,
                                    public facade::FacadeObject<EndpointObject::MediaInfo> {
public:
    // Like the other identities, a plain static member that one source file has to define.
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMECallMediaInfoImpl> CreateFromCallMediaInfo(
        std::shared_ptr<EndpointObject::MediaInfo> engine,
        std::shared_ptr<const facade::FacadeContext> context);

    // Null for an empty record comes from CreateFromCallMediaInfo only, as a constructor has no
    // way to return it.
    ZVMECallMediaInfoImpl(std::shared_ptr<EndpointObject::MediaInfo> engine,
                          std::shared_ptr<const facade::FacadeContext> context);

    std::string audioCaptureDevice() const override;
    std::int64_t audioTransmitSamplingRate() const override;
    std::string audioPlaybackDevice() const override;
    std::int64_t audioReceiveSamplingRate() const override;
    // Status values and constraints come as plain integers, so a caller that switches over them
    // should also handle numbers it does not know.
    std::int32_t audioReceptionStatus() const override;
    double micAudioLevel() const override;
    double echoAttenuation() const override;
    double residualEcho() const override;
    double echoCoupling() const override;
    std::int64_t AECResets() const override;
    std::string videoCaptureDevice() const override;
    std::int32_t videoCaptureDeviceStatus() const override;
    std::string videoCaptureFormat() const override;
    std::int64_t videoCaptureWidth() const override;
    std::int64_t videoCaptureHeight() const override;
    // The picture's shape is a fraction of its own and need not follow from width and height, as
    // pixels are not always square: 720 by 576 can be a 4:3 or a 16:9 picture. Check the
    // denominator for 0 before dividing.
    std::int64_t videoCapturePictureAspectRatioNum() const override;
    std::int64_t videoCapturePictureAspectRatioDenom() const override;
    // Capture has a nominal rate beside the current and average ones, so the rate reached can be
    // compared with the one intended. Playback has only current and average.
    double videoCaptureNominalRate() const override;
    double videoCaptureCurrentRate() const override;
    double videoCaptureAverageRate() const override;
    std::string videoPlaybackMethod() const override;
    std::int64_t videoPlaybackWidth() const override;
    std::int64_t videoPlaybackHeight() const override;
    std::int64_t videoPlaybackPictureAspectRatioNum() const override;
    std::int64_t videoPlaybackPictureAspectRatioDenom() const override;
    double videoPlaybackCurrentRate() const override;
    double videoPlaybackAverageRate() const override;
    // For the transmitted picture there are only width and height, with no aspect ratio or rate.
    std::int64_t videoTransmitWidth() const override;
    std::int64_t videoTransmitHeight() const override;
    std::int32_t transmitResolutionConstraint() const override;
    std::int32_t receiveResolutionConstraint() const override;
    std::int32_t videoReceptionStatus() const override;
    // From here on the getters mirror the main video's for the presentation stream. There is no
    // counterpart to videoCaptureFormat or videoReceptionStatus, so code shared between the two
    // streams cannot count on those.
    std::string presentationVideoCaptureDevice() const override;
    std::int32_t presentationVideoCaptureDeviceStatus() const override;
    std::int64_t presentationVideoCaptureWidth() const override;
    std::int64_t presentationVideoCaptureHeight() const override;
    // The same kind of fraction as for the main video, with the same need to check for a 0
    // denominator.
    std::int64_t presentationVideoCapturePictureAspectRatioNum() const override;
    std::int64_t presentationVideoCapturePictureAspectRatioDenom() const override;
    double presentationVideoCaptureNominalRate() const override;
    double presentationVideoCaptureCurrentRate() const override;
    double presentationVideoCaptureAverageRate() const override;
    std::string presentationVideoPlaybackMethod() const override;
    std::int64_t presentationVideoPlaybackWidth() const override;
    std::int64_t presentationVideoPlaybackHeight() const override;
    std::int64_t presentationVideoPlaybackPictureAspectRatioNum() const override;
    std::int64_t presentationVideoPlaybackPictureAspectRatioDenom() const override;
    double presentationVideoPlaybackCurrentRate() const override;
    double presentationVideoPlaybackAverageRate() const override;
    std::int64_t presentationVideoTransmitWidth() const override;
    std::int64_t presentationVideoTransmitHeight() const override;
    // Separate from the main video's constraints, so a limit on one stream has to be looked up on
    // that stream.
    std::int32_t presentationTransmitResolutionConstraint() const override;
    std::int32_t presentationReceiveResolutionConstraint() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
