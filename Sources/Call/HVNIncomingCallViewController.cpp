#include "Call/HVNIncomingCallViewController.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "UIControls/Utilities.h"

namespace orvo {

HVNIncomingCallViewController::HVNIncomingCallViewController(const QString& name,
                                                             bool isAudioOnlyCall, QWidget* parent)
    : HVNIncomingCallViewController(name, QString(), isAudioOnlyCall, false, parent) {}

HVNIncomingCallViewController* HVNIncomingCallViewController::createForSwitch(const QString& name,
                                                                              const QString& sipID,
                                                                              bool isAudioOnlyCall,
                                                                              QWidget* parent) {
    return new HVNIncomingCallViewController(name, sipID, isAudioOnlyCall, true, parent);
}

HVNIncomingCallViewController::HVNIncomingCallViewController(const QString& name,
                                                             const QString& sipID,
                                                             bool isAudioOnlyCall,
                                                             bool switchLayout, QWidget* parent)
    : QWidget(parent), switchLayout_(switchLayout), audioOnly_(isAudioOnlyCall) {
    // Its own background and text from the application's palette, never a
    // parent's, so the two always pair.
    QPalette look = QApplication::palette();
    look.setColor(QPalette::Window, darkBackgroundColor());
    look.setColor(QPalette::WindowText, Qt::white);
    setPalette(look);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    //% "Settings"
    settings_ = new QPushButton(qtTrId("CallUI_Settings"), this);
    //% "Full Screen"
    fullScreen_ = new QPushButton(qtTrId("CallUI_Full_Screen"), this);
    fullScreen_->setCheckable(true);
    top->addWidget(settings_);
    top->addStretch();
    top->addWidget(fullScreen_);
    column->addLayout(top);
    name_ = new QLabel(name, this);
    name_->setAlignment(Qt::AlignCenter);
    column->addWidget(name_);
    if (switchLayout_) {
        sip_ = new QLabel(sipID, this);
        sip_->setAlignment(Qt::AlignCenter);
        column->addWidget(sip_);
    }
    auto* buttons = new QHBoxLayout;
    //% "Accept with Video"
    acceptVideo_ = new QPushButton(qtTrId("CallUI_Accept_with_Video"), this);
    //% "Accept Audio Only"
    acceptAudio_ = new QPushButton(qtTrId("CallUI_Accept_Audio_Only"), this);
    //% "Decline"
    decline_ = new QPushButton(qtTrId("CallUI_Decline"), this);
    buttons->addWidget(acceptVideo_);
    buttons->addWidget(acceptAudio_);
    buttons->addWidget(decline_);
    column->addLayout(buttons);

    connect(acceptVideo_, &QPushButton::clicked, this, [this] { end(kIncomingCallAnswerVideo); });
    connect(acceptAudio_, &QPushButton::clicked, this,
            [this] { end(kIncomingCallAnswerAudioOnly); });
    connect(decline_, &QPushButton::clicked, this, [this] { end(kIncomingCallDecline); });
    connect(settings_, &QPushButton::clicked, this, [this] {
        if (const auto d = delegate()) {
            d->didPressSettingsButton();
        }
    });
    connect(fullScreen_, &QPushButton::clicked, this, [this] {
        // The button shows the window's state, which the delegate changes.
        fullScreen_->setChecked(!fullScreen_->isChecked());
        if (const auto d = delegate()) {
            d->didPressFullScreenButton();
        }
    });
}

void HVNIncomingCallViewController::end(int result) {
    if (const auto d = delegate()) {
        d->incomingCallViewControllerDidEndWithResult(*this, result);
    }
}

void HVNIncomingCallViewController::willEnterFullScreen() {
    fullScreen_->setChecked(true);
    //% "Exit Full Screen"
    fullScreen_->setText(qtTrId("CallUI_Exit_Full_Screen"));
}

void HVNIncomingCallViewController::willExitFullScreen() {
    fullScreen_->setChecked(false);
    //% "Full Screen"
    fullScreen_->setText(qtTrId("CallUI_Full_Screen"));
}

}  // namespace orvo
