/*
 * Dresses widgets through their palettes and, for the link, a style sheet; the functions share no
 * state.
 */
#include "Call/EntryPopupLooks.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "UIControls/Utilities.h"

namespace orvo {

void entryPopupLightLook(QWidget& view) {
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    view.setPalette(light);
    // Without auto-fill a child widget does not paint its Window colour, and the parent would show
    // through.
    view.setAutoFillBackground(true);
}

QLabel* entryPopupErrorLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xF9, 0x3B, 0x3D));
    label->setPalette(palette);
    label->setWordWrap(true);
    // Hidden explicitly, so that showing the parent does not show the label too; the caller shows
    // it when there is an error.
    label->hide();
    return label;
}

void makeEntryPopupLink(QPushButton& button, const QString& title) {
    button.setText(title);
    button.setFlat(true);
    button.setCursor(Qt::PointingHandCursor);
    QPalette palette = button.palette();
    palette.setColor(QPalette::ButtonText, waterBlueColor());
    button.setPalette(palette);
    // name() gives the colour as #RRGGBB, a form the style sheet can read.
    button.setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; "
                                        "color: %1; text-align: center; }")
                             .arg(waterBlueColor().name()));
}

}  // namespace orvo
