#pragma once

#include <memory>

#include "HID/IDevice.h"

namespace zor::platform {
class HidTransport;
}

namespace HID {

// Lists the telephony and vendor collections of the hidraw devices as paths.
class CDeviceEnumerator_Linux : public IDeviceEnumerator {
public:
    explicit CDeviceEnumerator_Linux(
        std::shared_ptr<zor::platform::HidTransport> transport = nullptr);
    void Enumerate(IDeviceEnumeratorCallback* callback) override;

private:
    std::shared_ptr<zor::platform::HidTransport> m_transport;
};

}  // namespace HID
