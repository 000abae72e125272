#pragma once

#include <cstdint>
#include <memory>

#include "zor/base/NtpTime.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/Error.h"

class ZvVideoDevice;

namespace zor::medialib {

class MLPushInterface;
using ::ZvVideoDevice;
struct Codec;
struct VideoSourceInfo;

// The preview stream a dual-stream camera is asked for.
struct MJPGGraphConfig {
    zor::mediadescription::VideoResolution resolution;
    std::uint32_t frame_rate = 0;
    MLPushInterface* output = nullptr;
};

// The H.264 stream a dual-stream camera is asked for.
struct H264GraphConfig {
    zor::mediadescription::VideoResolution resolution;
    std::uint32_t frame_rate = 0;
    MLPushInterface* output = nullptr;
    const Codec* codec = nullptr;  // the bit rate is read from it
    std::uint32_t max_payload_size = 0;
};

// The camera side of a dual-stream capture: opens a camera delivering an
// H.264 stream and an MJPG preview at once. StartCapture reports failure by
// throwing (CaptureException).
class DualStreamCaptureBase {
public:
    // Stream condition: MJPG frames keep arriving without H.264 payload.
    static constexpr int STREAM_STATUS_MJPG_WITHOUT_H264 = 70;

    virtual ~DualStreamCaptureBase() = default;
    virtual bool IsDeviceSupported(const std::shared_ptr<ZvVideoDevice>&) { return true; }
    virtual void FillFrameRates(VideoSourceInfo& info) = 0;
    virtual void TransmitIFrame() = 0;
    virtual void SetBitRate(unsigned bitrate) = 0;
    // Steady-clock time of the last update of the H.264 stream.
    virtual zor::base::NtpTime GetTimeOfLastUpdate() = 0;
    virtual int GetStreamStatus() { return 0; }
    virtual void StartCapture(const std::shared_ptr<ZvVideoDevice>& camera,
                              const MJPGGraphConfig& mjpg, const H264GraphConfig& h264,
                              bool dump) = 0;
    virtual void Stop() = 0;
    virtual Error ReleaseSource() = 0;
    virtual Error AcquireReleasedSource() = 0;
};

}  // namespace zor::medialib
