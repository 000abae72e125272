#include "ScreenSharing/SharedItemImageLoader.h"

namespace orvo {

SharedItemSize sharedItemThumbnailSize(SharedItemSize picture, SharedItemSize box) {
    const long w = picture.width, h = picture.height;
    const long bw = box.width, bh = box.height;
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0 || w <= bw || h <= bh) {
        return picture;
    }
    // Whole numbers: w / bw against h / bh is w * bh against h * bw.
    const long long widthSide = static_cast<long long>(w) * bh;
    const long long heightSide = static_cast<long long>(h) * bw;
    if (widthSide >= heightSide) {
        return {bw, static_cast<long>((static_cast<long long>(h) * bw + w - 1) / w)};
    }
    return {static_cast<long>((static_cast<long long>(w) * bh + h - 1) / h), bh};
}

}  // namespace orvo
