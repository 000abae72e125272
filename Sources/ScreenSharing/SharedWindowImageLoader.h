// One window's own contents, shrunk for the share picker.
#pragma once

#include "ScreenSharing/SharedItemImageLoader.h"

namespace orvo {

class SharedWindowImageLoader final : public SharedItemImageLoader {
public:
    SharedItemKind kind() const override { return SharedItemKind::window; }
    // Code 1 when the window cannot be captured (gone, unmapped).
    void loadImageForItemID(std::int64_t windowNumber, SharedItemSize boundingSize,
                            zor::screencapturelib::x11::Connection* connection,
                            const Completion& completion) const override;
};

SharedItemImageError windowImageError();

}  // namespace orvo
