// What the PIN and room number popups look alike in: a light view, a red
// error line under the field and the end-call link.
#pragma once

class QLabel;
class QPushButton;
class QString;
class QWidget;

namespace orvo {

// White background, black text, filled.
void entryPopupLightLook(QWidget& view);
// A hidden, word-wrapped error line in #F93B3D.
QLabel* entryPopupErrorLabel(QWidget* parent);
// `button` reads as a centred link titled `title`.
void makeEntryPopupLink(QPushButton& button, const QString& title);

}  // namespace orvo
