// Media controls: the other parts of a composite USB device.

#include "endpoint/MediaControls.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace endpoint {

// Nothing follows a new audio preference yet: the parts of a composite
// device are chosen each on their own.
void MediaControls::update_composite_device(KDDeviceType type,
                                            const std::shared_ptr<ZvDevice>& device) {
    FlfTrace trace(*log, "update_composite_device", "%s \"%s\"", to_string(type),
                   device ? device->GetName().c_str() : "");
}

}  // namespace endpoint
