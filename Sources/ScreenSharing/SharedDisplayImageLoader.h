// One display (a RandR monitor named by its name atom), shrunk for the
// share picker.
#pragma once

#include "ScreenSharing/SharedItemImageLoader.h"

namespace orvo {

class SharedDisplayImageLoader final : public SharedItemImageLoader {
public:
    SharedItemKind kind() const override { return SharedItemKind::display; }
    // Code 2 when no monitor has that name or its area cannot be read.
    void loadImageForItemID(std::int64_t displayID, SharedItemSize boundingSize,
                            zor::screencapturelib::x11::Connection* connection,
                            const Completion& completion) const override;
};

SharedItemImageError displayImageError();

}  // namespace orvo
