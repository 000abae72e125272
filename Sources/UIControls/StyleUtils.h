// The application's standard button looks.
#pragma once

#include <QColor>
#include <QString>

namespace zvcontrols {
class ZVBevelButton;
class ZVFlatButton;
}  // namespace zvcontrols

namespace orvo {

class HVNFlatButton;

struct StyleUtils {
    // The library's flat button: background normal, enter and inactive =
    // `normal`, pressed = `pressed`; momentary.
    static void setBackgroundColorsForFlatButton(zvcontrols::ZVFlatButton& button,
                                                 const QColor& normal, const QColor& pressed);
    // Radius 4, water blue (cobalt pressed), white title (inactive: white
    // at 0.6); momentary.
    static void setupBlueStyleForFlatButton(zvcontrols::ZVFlatButton& button);
    // Water blue, cobalt when pressed, white titles.
    static void setupBlueStyleForHVNFlatButton(HVNFlatButton& button);
    static void setupStyleForHVNFlatButton(HVNFlatButton& button, const QColor& normal,
                                           const QColor& pressed);
    // Border 1 pale grey (black when on), radius 4, image hugging the
    // title, the icon colours given, title in blackTextColor.
    static void setupBorderedStyleForFlatButton(HVNFlatButton& button, const QColor& iconColor,
                                                const QColor& activeIconColor);
    static void updateTitleForBevelButton(zvcontrols::ZVBevelButton& button, const QString& title);
    static void setupAnnotationPrimaryToolStyle(HVNFlatButton& button);
    static void setupAnnotationSecondaryToolStyle(HVNFlatButton& button);
    static void setupAnnotationColorButtonStyle(HVNFlatButton& button);
    static void setupLinkStyle(HVNFlatButton& button);
};

}  // namespace orvo
