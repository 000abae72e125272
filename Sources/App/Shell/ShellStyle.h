// The shell windows' colours, styles and shared texts.
#pragma once

#include <QColor>
#include <QString>

class QPushButton;
class QWidget;

namespace orvo {

inline const QColor kGreyTextColor{0x80, 0x80, 0x80};
inline const QColor kBlackTextColor{0x2D, 0x2D, 0x2D};

// "ShellDialog_Close_Button_Text"
QString closeButtonText();

void setWhiteBackground(QWidget* widget);
void setTextColor(QWidget* widget, const QColor& color);
// A flat button with a border, title and border in `color`.
void setBorderedFlatButtonStyle(QPushButton* button, const QColor& color);
// Rounded corners of the widget's own background.
void setCornerRadius(QWidget* widget, int radius);
// Centred on the screen it is on (the primary one before it is shown).
void centerWindow(QWidget* window);

}  // namespace orvo
