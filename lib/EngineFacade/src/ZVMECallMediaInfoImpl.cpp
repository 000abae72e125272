#include "EngineFacade/ZVMECallMediaInfoImpl.h"

#include <cstdint>
#include <utility>

using EndpointObject::MediaInfo;

const facade::FacadeIdentity ZVMECallMediaInfoImpl::kIdentity = {
    "ZVMECallMediaInfoImpl", "EndpointObject::MediaInfo", "EndpointObject::MediaInfo"};

std::shared_ptr<ZVMECallMediaInfoImpl> ZVMECallMediaInfoImpl::CreateFromCallMediaInfo(
    std::shared_ptr<MediaInfo> engine, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECallMediaInfoImpl>(std::move(engine), std::move(context));
}

ZVMECallMediaInfoImpl::ZVMECallMediaInfoImpl(std::shared_ptr<MediaInfo> engine,
                                             std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

// Each getter reads one field of the record; sizes are the record's 32-bit
// unsigned values widened.
#define TEXT(name, field)                                               \
    std::string ZVMECallMediaInfoImpl::name() const {                   \
        return GetText("-[ZVMECallMediaInfoImpl " #name "]",            \
                       [](MediaInfo& engine) { return engine.field; }); \
    }
#define VALUE(type, name, field, cast)                                                    \
    type ZVMECallMediaInfoImpl::name() const {                                            \
        return GetValue<type>("-[ZVMECallMediaInfoImpl " #name "]",                       \
                              [](MediaInfo& engine) { return static_cast<type>(cast); }); \
    }
#define SIZE(name, field) VALUE(std::int64_t, name, field, static_cast<std::uint32_t>(engine.field))
#define INT64(name, field) VALUE(std::int64_t, name, field, engine.field)
#define DOUBLE(name, field) VALUE(double, name, field, engine.field)
#define INT32(name, field) VALUE(std::int32_t, name, field, engine.field)

TEXT(audioCaptureDevice, audioCaptureDevice)
INT64(audioTransmitSamplingRate, audioTransmitSamplingRate)
TEXT(audioPlaybackDevice, audioPlaybackDevice)
INT64(audioReceiveSamplingRate, audioReceiveSamplingRate)
INT32(audioReceptionStatus, audioReceptionStatus)
DOUBLE(micAudioLevel, micAudioLevel)
DOUBLE(echoAttenuation, echoAttenuation)
DOUBLE(residualEcho, residualEcho)
DOUBLE(echoCoupling, echoCoupling)
INT64(AECResets, AECResets)
TEXT(videoCaptureDevice, videoCaptureDevice)
INT32(videoCaptureDeviceStatus, videoCaptureDeviceStatus)
TEXT(videoCaptureFormat, videoCaptureFormat)
SIZE(videoCaptureWidth, videoCaptureWidth)
SIZE(videoCaptureHeight, videoCaptureHeight)
INT64(videoCapturePictureAspectRatioNum, videoCapturePictureAspectRatioNum)
INT64(videoCapturePictureAspectRatioDenom, videoCapturePictureAspectRatioDenom)
DOUBLE(videoCaptureNominalRate, videoCaptureNominalRate)
DOUBLE(videoCaptureCurrentRate, videoCaptureCurrentRate)
DOUBLE(videoCaptureAverageRate, videoCaptureAverageRate)
TEXT(videoPlaybackMethod, videoPlaybackMethod)
SIZE(videoPlaybackWidth, videoPlaybackWidth)
SIZE(videoPlaybackHeight, videoPlaybackHeight)
INT64(videoPlaybackPictureAspectRatioNum, videoPlaybackPictureAspectRatioNum)
INT64(videoPlaybackPictureAspectRatioDenom, videoPlaybackPictureAspectRatioDenom)
DOUBLE(videoPlaybackCurrentRate, videoPlaybackCurrentRate)
DOUBLE(videoPlaybackAverageRate, videoPlaybackAverageRate)
SIZE(videoTransmitWidth, videoTransmitWidth)
SIZE(videoTransmitHeight, videoTransmitHeight)
INT32(transmitResolutionConstraint, transmitResolutionConstraint)
INT32(receiveResolutionConstraint, receiveResolutionConstraint)
INT32(videoReceptionStatus, videoReceptionStatus)
TEXT(presentationVideoCaptureDevice, presentationVideoCaptureDevice)
INT32(presentationVideoCaptureDeviceStatus, presentationVideoCaptureDeviceStatus)
SIZE(presentationVideoCaptureWidth, presentationVideoCaptureWidth)
SIZE(presentationVideoCaptureHeight, presentationVideoCaptureHeight)
INT64(presentationVideoCapturePictureAspectRatioNum, presentationVideoCapturePictureAspectRatioNum)
INT64(presentationVideoCapturePictureAspectRatioDenom,
      presentationVideoCapturePictureAspectRatioDenom)
DOUBLE(presentationVideoCaptureNominalRate, presentationVideoCaptureNominalRate)
DOUBLE(presentationVideoCaptureCurrentRate, presentationVideoCaptureCurrentRate)
DOUBLE(presentationVideoCaptureAverageRate, presentationVideoCaptureAverageRate)
TEXT(presentationVideoPlaybackMethod, presentationVideoPlaybackMethod)
SIZE(presentationVideoPlaybackWidth, presentationVideoPlaybackWidth)
SIZE(presentationVideoPlaybackHeight, presentationVideoPlaybackHeight)
INT64(presentationVideoPlaybackPictureAspectRatioNum,
      presentationVideoPlaybackPictureAspectRatioNum)
INT64(presentationVideoPlaybackPictureAspectRatioDenom,
      presentationVideoPlaybackPictureAspectRatioDenom)
DOUBLE(presentationVideoPlaybackCurrentRate, presentationVideoPlaybackCurrentRate)
DOUBLE(presentationVideoPlaybackAverageRate, presentationVideoPlaybackAverageRate)
SIZE(presentationVideoTransmitWidth, presentationVideoTransmitWidth)
SIZE(presentationVideoTransmitHeight, presentationVideoTransmitHeight)
INT32(presentationTransmitResolutionConstraint, transmitResolutionConstraint)
INT32(presentationReceiveResolutionConstraint, receiveResolutionConstraint)

#undef TEXT
#undef VALUE
#undef SIZE
#undef INT64
#undef DOUBLE
#undef INT32
