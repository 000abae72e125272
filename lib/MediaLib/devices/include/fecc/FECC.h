#pragma once

#include <memory>
#include <string>

#include "fecc/CamEngine.h"

namespace zor::platform {
class SysfsTree;
}

namespace fecc {

// What the camera enumeration knows of a capture device: its video4linux
// node ("video0" or "/dev/video0") and the name shown for it.
struct CaptureDeviceInfo {
    std::string node;
    std::string name;
};

class FECC {
public:
    // The VISCA record of a camera with a serial adapter on its USB hub;
    // empty otherwise.
    static std::shared_ptr<CamInfo> CreateCamInfo(const CaptureDeviceInfo& device);
    static std::shared_ptr<CamInfo> CreateCamInfo(const CaptureDeviceInfo& device,
                                                  const zor::platform::SysfsTree& sysfs);
    // Type 0 builds a SimpleCamEngine, 1 a ViscaCamEngine; any other type,
    // or a constructor that throws, gives an empty pointer (nothing logged).
    static std::shared_ptr<CamEngine> CreateCamEngine(std::shared_ptr<CamInfo> info,
                                                      CamEngine::Callback* callback,
                                                      zor::log::Category& log,
                                                      const zor::base::SettingsIO& settings);
};

}  // namespace fecc
