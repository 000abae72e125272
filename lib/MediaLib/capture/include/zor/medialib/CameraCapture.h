#pragma once

#include <functional>
#include <memory>

#include "zor/medialib/AsyncStartControlInterface.h"
#include "zor/medialib/Error.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/HardwareControlInterface.h"
#include "zor/medialib/MLPushInterface.h"
#include "zor/medialib/ResolutionPolicy.h"

namespace zor::base {
class SettingsIO;
}
namespace zor::platform {
class V4l2Ops;
}

class ZvMediaDevice;

namespace zor::medialib {

class CameraLookup;
class CameraCaptureEngine;
class ErrorListener;
using ::ZvMediaDevice;
struct VideoSourceInfo;

// The filter through which a camera enters the media graphs: planar 4:2:0
// frames (YV12 order) on its one output pin, synchronous and background
// starts, hardware release, the camera and format choice, the mirror
// setting, and a watchdog for a camera that stopped delivering. Control
// operations are serialised by an instance lock; session work runs on a
// capture thread of its own ("CaptureDisp").
class CameraCapture : public Filter,
                      public AsyncStartControlInterface,
                      public MLPushInterface,
                      public HardwareControlInterface {
public:
    CameraCapture(std::shared_ptr<const CameraLookup> lookup,
                  std::shared_ptr<zor::platform::V4l2Ops> ops);
    ~CameraCapture() override;

    const char* GetFilterName() const override { return "CameraCapture"; }

    Error SetCamera(std::shared_ptr<ZvMediaDevice> camera);
    Error SetResolution(const CaptureResolution& resolution);
    Error Start() override;
    void AsyncStart() override;
    void Stop() override;
    Error ReleaseHardware() override;
    Error AcquireReleasedHardware() override;
    void SetErrorListener(ErrorListener* listener);
    void LoadKnowledge(zor::base::SettingsIO& settings);
    void SetMirrored(bool on);
    bool GetMirrored() const;
    void GetSourceInfo(VideoSourceInfo& info);

    Error DeliverStart() override;
    void DeliverStop() override;
    Error DeliverMediaChange(const Media& media) override;
    Error DeliverFrame(mem_block* block) override;

    // One watchdog tick (the timer's body; tests call it on the capture
    // thread through RunOnCaptureThread).
    void OnWatchdogExpired();
    bool HasCaptureThread() const;
    bool WatchdogArmed() const;
    CaptureResolution GetResolution() const;
    CameraCaptureEngine& Engine();
    // Runs f on the capture thread and waits (no lock held); false without one.
    bool RunOnCaptureThread(const std::function<void()>& f);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zor::medialib
