#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zor/medialib/ResolutionPolicy.h"

namespace zor::platform {
class V4l2Device;
class V4l2Ops;
struct V4l2Frame;
struct V4l2FrameSize;
struct V4l2Fraction;
struct V4l2FormatInfo;
}  // namespace zor::platform

namespace zor::log {
class Category;
}

namespace zor::medialib {

class CameraLookup;
class JPEGDecoder;
class MLPushInterface;
struct VideoSourceInfo;

// The V4L2 session behind one camera capture filter: the chosen camera, its
// format and rate, streaming, and the frame path that turns NV12, YUYV or
// MJPEG buffers into planar 4:2:0 (YV12 order) delivered to the filter.
// Configuration calls come from the filter, serialised by its lock; frames,
// and the stop of a lost device, arrive on the device's delivery thread.
class CameraCaptureEngine {
public:
    // Capture status values (the camera's device status numbering).
    static constexpr int kUnavailable = 0;
    static constexpr int kInoperable = 1;
    static constexpr int kReady = 2;
    static constexpr int kInUse = 3;

    CameraCaptureEngine(MLPushInterface* filter, std::shared_ptr<const CameraLookup> lookup,
                        std::shared_ptr<zor::platform::V4l2Ops> ops);
    ~CameraCaptureEngine();  // stops and dismantles the session
    CameraCaptureEngine(const CameraCaptureEngine&) = delete;
    CameraCaptureEngine& operator=(const CameraCaptureEngine&) = delete;

    bool SetCameraWithId(const std::string& uniqueId);
    bool SetupCaptureSession();
    void StartCapture();
    void StopCapture();
    bool SetResolution(const CaptureResolution& resolution);
    bool SetActiveWithResolution();
    void TearDownCaptureSession();
    void GetSourceInfo(VideoSourceInfo& info) const;
    int CaptureDeviceStatus() const { return status_.load(); }
    bool Running() const;

    void SetMirrored(bool on) { mirrored_ = on; }
    bool IsMirrored() const { return mirrored_.load(); }
    bool IsStarted() const { return started_.load(); }
    const std::string& VideoDeviceUid() const { return uid_; }
    CaptureResolution ConfiguredResolution() const;

    // The frame path's entry, public for the benches and tests that feed it
    // buffers without a device.
    void HandleFrame(const zor::platform::V4l2Frame& frame);
    void NotifyMediaChange();
    void DeliverStartSignal();
    void DeliverStopSignal();

    // The interval of `size` nearest to `fps` frames per second: the nearest
    // listed rate, or the rate clamped into a stepwise range; fps 0 asks for
    // the highest rate. None when the size lists no interval.
    static std::optional<zor::platform::V4l2Fraction> ChooseInterval(
        const zor::platform::V4l2FrameSize& size, std::uint32_t fps);
    // The first format of the camera's order (NV12, YUYV and MJPEG only) that
    // lists exactly width x height, and that size; -1 when none does.
    static int ChooseFormat(const std::vector<zor::platform::V4l2FormatInfo>& formats,
                            std::uint32_t width, std::uint32_t height, std::size_t* sizeIndex);

private:
    void SendMedia(std::uint32_t width, std::uint32_t height);
    bool ConvertInto(const zor::platform::V4l2Frame& frame);

    MLPushInterface* filter_;
    std::shared_ptr<const CameraLookup> lookup_;
    std::shared_ptr<zor::platform::V4l2Ops> ops_;
    zor::log::Category& log_;
    std::unique_ptr<zor::platform::V4l2Device> device_;  // the session's input, or none
    bool session_ = false;
    std::vector<zor::platform::V4l2FormatInfo> formats_;
    std::string uid_;
    std::atomic<int> status_{kReady};
    std::atomic<bool> mirrored_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> restarting_{false};

    mutable std::mutex resolutionMutex_;
    CaptureResolution resolution_{0, 0, 0};
    std::uint32_t activeWidth_ = 0;  // the applied format (getSourceInfo)
    std::uint32_t activeHeight_ = 0;

    // Delivery thread only, except when no stream runs.
    std::vector<std::uint8_t> buffer_;
    std::unique_ptr<JPEGDecoder> jpeg_;
    std::mutex announcedMutex_;
    std::uint32_t announcedWidth_ = 0;
    std::uint32_t announcedHeight_ = 0;
    std::int64_t debugInfoTimestamp_ = 0;
};

// Reverses each row of a plane in place (left becomes right).
void MirrorPlaneInPlace(std::uint8_t* plane, int stride, int width, int height);

}  // namespace zor::medialib
