#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zor/base/NtpTime.h"
#include "zor/log/Category.h"
#include "zor/medialib/DualStreamCaptureBase.h"

namespace zor::platform {
class V4l2Ops;
class V4l2Device;
}  // namespace zor::platform

namespace zor::medialib {

class UVCCameraDriver;

// The NAL headers and slice headers of an access unit, as the dual stream
// needs them.
class DualStreamNalInspector {
public:
    struct Nal {
        int type = 0;         // nal_unit_type
        int slice_type = -1;  // slices only (2 = I)
        std::uint16_t frame_num = 0;
    };
    virtual ~DualStreamNalInspector() = default;
    // False when the unit cannot be inspected.
    virtual bool Inspect(const std::uint8_t* data, std::size_t length, std::vector<Nal>& out) = 0;
};

// Finds a dual-stream camera by unique id (implemented by the device layer).
class DualStreamCameraLookup {
public:
    struct Camera {
        std::string node;                 // the video4linux node path
        std::string vendorId, productId;  // hex, no prefix
    };
    virtual ~DualStreamCameraLookup() = default;
    virtual std::optional<Camera> Find(const std::string& uniqueId) = 0;
};

// One capture session of a camera sending H.264 inside its MJPEG frames.
// The frame path runs on the V4L2 delivery thread and catches everything.
class V4l2DualStreamCameraCapture {
public:
    V4l2DualStreamCameraCapture(std::string uniqueId, MLPushInterface* mjpeg, MLPushInterface* h264,
                                std::shared_ptr<zor::platform::V4l2Ops> ops,
                                std::unique_ptr<DualStreamNalInspector> inspector);
    ~V4l2DualStreamCameraCapture();
    V4l2DualStreamCameraCapture(const V4l2DualStreamCameraCapture&) = delete;
    V4l2DualStreamCameraCapture& operator=(const V4l2DualStreamCameraCapture&) = delete;

    // `lock` serialises every driver request (IDR from the frame path, bit
    // rate from the filter's thread).
    void setUvcCameraDriver(std::shared_ptr<UVCCameraDriver> driver,
                            std::shared_ptr<std::mutex> lock);
    // Opens the node and sets MJPEG at the size and rate; throws CaptureException.
    void setupCaptureSession(const std::string& node, std::uint32_t width, std::uint32_t height,
                             std::uint32_t rate);
    void startCapture();
    void stopCapture();
    void transmitIFrame() { m_pendingIFrame.store(true); }
    void requestIDR();
    void setBitRate(std::uint32_t bitsPerSecond);
    zor::base::NtpTime getTimeOfLastUpdate();
    void fillFrameRates(VideoSourceInfo& info);
    int lastCaptureResult() const { return m_lastResult.load(); }
    int failedIdrRequests() const { return m_failedIdr.load(); }

    // One captured frame (the delivery thread's callback; tests call it).
    void OnFrame(const std::uint8_t* data, std::size_t length, std::int64_t timeNs);

private:
    void outputH264(const std::uint8_t* data, std::size_t length, std::int64_t timeNs);
    void outputJpeg(const std::uint8_t* data, std::size_t length, std::int64_t timeNs);
    void handleIframe(bool requestNeeded);
    void recordFrame();

    zor::log::Category m_log{"V4l2DualStreamCameraCapture"};
    std::string m_uniqueId;
    MLPushInterface* m_mjpeg;
    MLPushInterface* m_h264;
    std::shared_ptr<zor::platform::V4l2Ops> m_ops;
    std::unique_ptr<zor::platform::V4l2Device> m_device;
    std::unique_ptr<DualStreamNalInspector> m_inspector;
    std::vector<std::uint8_t> m_lastJpeg;
    std::shared_ptr<UVCCameraDriver> m_driver;
    std::shared_ptr<std::mutex> m_driverLock;
    std::mutex m_lock;  // the time of the last update and the rate history
    zor::base::NtpTime m_lastUpdate;
    std::chrono::nanoseconds m_lastISlice{};
    std::atomic<bool> m_pendingIFrame{false};
    int m_countdown = 0;
    int m_errorCount = 0;
    std::atomic<int> m_lastResult{0};
    std::atomic<int> m_failedIdr{0};
    std::vector<std::uint8_t> m_intermediate;
    bool m_parameterSetsSeen = false;
    std::uint32_t m_lastFrameNumber = 0;
    std::deque<std::chrono::nanoseconds> m_frameTimes;  // last 60
    std::vector<DualStreamNalInspector::Nal> m_nals;
};

// Ticks of 90 kHz per frame, rounded half up; 0 for a rate of 0.
std::uint32_t DualStreamTicksPerFrame(std::uint32_t rate);

// The dual-stream capture graph over V4L2: camera lookup, UVC driver,
// media announcements, probe and commit, then the capture.
class V4l2DualStreamCaptureGraph : public DualStreamCaptureBase {
public:
    using DriverFactory = std::function<std::shared_ptr<UVCCameraDriver>(const std::string& vid,
                                                                         const std::string& pid)>;
    using InspectorFactory = std::function<std::unique_ptr<DualStreamNalInspector>()>;

    V4l2DualStreamCaptureGraph(std::shared_ptr<DualStreamCameraLookup> lookup,
                               std::shared_ptr<zor::platform::V4l2Ops> ops,
                               InspectorFactory inspectors, DriverFactory drivers = nullptr);
    ~V4l2DualStreamCaptureGraph() override;

    void FillFrameRates(VideoSourceInfo& info) override;
    void TransmitIFrame() override;
    void SetBitRate(unsigned bitrate) override;
    zor::base::NtpTime GetTimeOfLastUpdate() override;
    int GetStreamStatus() override;
    void StartCapture(const std::shared_ptr<ZvVideoDevice>& camera, const MJPGGraphConfig& mjpg,
                      const H264GraphConfig& h264, bool dump) override;
    void Stop() override;
    Error ReleaseSource() override;
    Error AcquireReleasedSource() override;
    void probe(const H264GraphConfig& h264);

    V4l2DualStreamCameraCapture* capture() { return m_capture.get(); }

private:
    std::unique_ptr<V4l2DualStreamCameraCapture> m_capture;
    std::shared_ptr<DualStreamCameraLookup> m_lookup;
    std::shared_ptr<zor::platform::V4l2Ops> m_ops;
    InspectorFactory m_inspectors;
    DriverFactory m_drivers;
    std::string m_uniqueId;
    zor::log::Category m_log{"V4l2DualStreamCaptureGraph"};
    std::uint32_t m_bitrate = 0;
    std::uint32_t m_mjpegWidth = 320, m_mjpegHeight = 240, m_mjpegRate = 30;
    std::uint32_t m_h264Width = 320, m_h264Height = 240, m_h264Rate = 30;
    std::shared_ptr<UVCCameraDriver> m_driver;
    std::shared_ptr<std::mutex> m_driverLock = std::make_shared<std::mutex>();
};

}  // namespace zor::medialib

namespace zor::medialib {
// NAL units cut by the codec kit's NAL extractor, slice headers read for
// their type and frame number (the frame-number width from the last SPS).
// Null when the kit is not loaded.
std::unique_ptr<DualStreamNalInspector> MakeKitNalInspector();
}  // namespace zor::medialib
