#include "fecc/FECC.h"

#include "fecc/ViscaCamEngine.h"
#include "zor/platform/SysfsTree.h"

namespace fecc {

std::shared_ptr<CamInfo> FECC::CreateCamInfo(const CaptureDeviceInfo& device) {
    return CreateCamInfo(device, zor::platform::SysfsTree());
}

std::shared_ptr<CamInfo> FECC::CreateCamInfo(const CaptureDeviceInfo& device,
                                             const zor::platform::SysfsTree& sysfs) {
    return ViscaCamEngine::CreateCamInfo(device, sysfs);
}

std::shared_ptr<CamEngine> FECC::CreateCamEngine(std::shared_ptr<CamInfo> info,
                                                 CamEngine::Callback* callback,
                                                 zor::log::Category& log,
                                                 const zor::base::SettingsIO& settings) {
    if (!info) {
        return nullptr;
    }
    try {
        switch (info->type) {
            case CamInfo::TypeSimple:
                return std::make_shared<SimpleCamEngine>(std::move(info), callback, log, settings);
            case CamInfo::TypeVisca:
                return std::make_shared<ViscaCamEngine>(std::move(info), callback, log, settings);
            default:
                return nullptr;
        }
    } catch (const std::exception&) {
        // The owner reports a missing engine.
        return nullptr;
    }
}

}  // namespace fecc
