#pragma once

namespace zor::medialib {

// A screen area to share, in screen pixels; `window` (lower 32 bits, an X
// window id) anchors the area to a window it then follows, 0 for none.
struct AreaCaptureData {
    long left = 0;
    long top = 0;
    long width = 0;
    long height = 0;
    long window = 0;
};

}  // namespace zor::medialib
