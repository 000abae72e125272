// The sheet form of the ringing-call question: a message and three buttons
// whose tags end the sheet as its result (0 accept with video, 1 accept
// without video, 2 hang up).
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace orvo {

class HVNIncomingCallWindowController final : public QDialog {
    Q_OBJECT

public:
    HVNIncomingCallWindowController(const QString& message, bool isAudioOnlyCall,
                                    QWidget* parent = nullptr);

    QString message() const { return message_; }
    bool isAudioOnlyCall() const { return audioOnly_; }
    QLabel* dialogTitleTextField() const { return dialogTitleTextField_; }
    QLabel* dialogMessageTextField() const { return dialogMessageTextField_; }
    QPushButton* dialogAcceptWithVideoButton() const { return dialogAcceptWithVideoButton_; }
    QPushButton* dialogAcceptWithoutVideoButton() const { return dialogAcceptWithoutVideoButton_; }
    QPushButton* dialogHangupButton() const { return dialogHangupButton_; }

    // Ends the sheet with the button's tag.
    void buttonsAction(QPushButton* sender);
    static int tagOf(const QPushButton* button);
    // Escape and closing the window hang up: QDialog's rejection would end
    // with 0, the answer with video.
    void reject() override;

private:
    QString message_;
    bool audioOnly_;
    QLabel* dialogTitleTextField_ = nullptr;
    QLabel* dialogMessageTextField_ = nullptr;
    QPushButton* dialogAcceptWithVideoButton_ = nullptr;
    QPushButton* dialogAcceptWithoutVideoButton_ = nullptr;
    QPushButton* dialogHangupButton_ = nullptr;
};

}  // namespace orvo
