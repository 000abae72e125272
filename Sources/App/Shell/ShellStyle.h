// The shell windows' shared text and small helpers.
#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace orvo {

// "ShellDialog_Close_Button_Text"
QString closeButtonText();

// The widget's text in `color`.
void setTextColor(QWidget* widget, const QColor& color);
// Centred on the screen it is on (the primary one before it is shown).
void centerWindow(QWidget* window);

}  // namespace orvo
