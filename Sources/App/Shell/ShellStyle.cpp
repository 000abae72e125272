#include "App/Shell/ShellStyle.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace orvo {

QString closeButtonText() {
    //% "Close"
    return qtTrId("ShellDialog_Close_Button_Text");
}

void setWhiteBackground(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void setBorderedFlatButtonStyle(QPushButton* button, const QColor& color) {
    button->setFlat(true);
    const QString name = color.name(QColor::HexRgb);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 4px;"
                       " padding: 4px 12px; background: transparent; }"
                       " QPushButton:pressed { background: %2; }"
                       " QPushButton:disabled { color: #A0A0A0; border-color: #A0A0A0; }")
            .arg(name, color.lighter(185).name(QColor::HexRgb)));
}

void setCornerRadius(QWidget* widget, int radius) {
    widget->setAttribute(Qt::WA_StyledBackground, true);
    const QString name = widget->objectName();
    widget->setStyleSheet(widget->styleSheet() +
                          QStringLiteral("#%1 { border-radius: %2px; }").arg(name).arg(radius));
}

void centerWindow(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

}  // namespace orvo
