/*
 * Asks in a window-modal dialog how to answer a call and closes with the chosen button's tag as
 * its result. The constructor numbers the buttons and connects them to buttonsAction(), which
 * passes the tag to done(); reject() ends in the same way with the hang-up tag. Read the result
 * code, not accepted() or rejected(): Qt ties those to 1 and 0, which here mean answering without
 * and with video.
 */
#include "Call/HVNIncomingCallWindowController.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

const char kTag[] = "orvoButtonTag";

}  // namespace

HVNIncomingCallWindowController::HVNIncomingCallWindowController(const QString& message,
                                                                 bool isAudioOnlyCall,
                                                                 QWidget* parent)
    : QDialog(parent), message_(message), audioOnly_(isAudioOnlyCall) {
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    dialogTitleTextField_ = new QLabel(this);
    QFont bold = dialogTitleTextField_->font();
    bold.setBold(true);
    dialogTitleTextField_->setFont(bold);
    dialogMessageTextField_ = new QLabel(this);
    // The message names the caller.
    dialogMessageTextField_->setTextFormat(Qt::PlainText);
    dialogMessageTextField_->setWordWrap(true);
    column->addWidget(dialogTitleTextField_);
    column->addWidget(dialogMessageTextField_);
    auto* buttons = new QHBoxLayout;
    dialogAcceptWithVideoButton_ = new QPushButton(this);
    dialogAcceptWithoutVideoButton_ = new QPushButton(this);
    dialogHangupButton_ = new QPushButton(this);
    buttons->addStretch();
    // Gives 0 to video, 1 to audio only and 2 to hang-up, so the order of the list below decides
    // the results.
    int tag = 0;
    for (QPushButton* b :
         {dialogAcceptWithVideoButton_, dialogAcceptWithoutVideoButton_, dialogHangupButton_}) {
        // Otherwise the dialog would make the first button its default and Return would answer
        // with video.
        b->setAutoDefault(false);
        b->setProperty(kTag, tag++);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, b] { buttonsAction(b); });
    }
    column->addLayout(buttons);

    dialogTitleTextField_->setText(qtTrId("IncomingCallLabel_Text"));
    dialogMessageTextField_->setText(message_);
    dialogAcceptWithVideoButton_->setText(qtTrId("IncomingVideoCallButton_ToolTip"));
    dialogAcceptWithoutVideoButton_->setText(qtTrId("IncomingAudioCallButton_ToolTip"));
    //% "Cancel"
    dialogHangupButton_->setText(qtTrId("WarningDialog_Cancel_Button_Text"));
    if (audioOnly_) {
        dialogAcceptWithVideoButton_->setEnabled(false);
        // Return answers without video.
        dialogAcceptWithoutVideoButton_->setDefault(true);
    }
}

// A null button gives -1, which matches no tag.
int HVNIncomingCallWindowController::tagOf(const QPushButton* button) {
    return button ? button->property(kTag).toInt() : -1;
}

void HVNIncomingCallWindowController::buttonsAction(QPushButton* sender) {
    ORVO_DCHECK_GUI_THREAD();
    done(tagOf(sender));
}

// Escape and closing the window arrive here. QDialog's own version would finish with 0, the tag
// for answering with video.
void HVNIncomingCallWindowController::reject() {
    ORVO_DCHECK_GUI_THREAD();
    done(tagOf(dialogHangupButton_));
}

}  // namespace orvo
