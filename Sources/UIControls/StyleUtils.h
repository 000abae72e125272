// The two standard styles of flat buttons.
#pragma once

#include <QColor>

namespace orvo {

class HVNFlatButton;

struct StyleUtils {
    // Water-blue filled, cobalt when pressed, white title, radius 4.
    static void setupBlueStyleForHVNFlatButton(HVNFlatButton& button);
    // Border 1 pale grey (black when pressed), radius 4, image hugging the
    // title, the icon colours given, title in blackTextColor.
    static void setupBorderedStyleForFlatButton(HVNFlatButton& button, const QColor& iconColor,
                                                const QColor& activeIconColor);
};

}  // namespace orvo
