// The plain call screen: the remote party's name, the call's status and a
// hang-up button, over its view model (the session it shows).
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace orvo {

class CallSessionController;

// What the call screen shows and does, over the session's controller.
class CallViewModel {
public:
    explicit CallViewModel(std::shared_ptr<CallSessionController> session);

    QString remoteName() const;
    // "Connected" while the call is active, "Finished" once it ended,
    // "Connecting" before.
    QString statusText() const;
    // Hangs the call up once; a second request does nothing.
    void endCall();
    bool isCallEnded() const { return ended_; }
    void setFullScreen(bool value) { fullScreen_ = value; }
    bool isFullScreen() const { return fullScreen_; }

private:
    std::shared_ptr<CallSessionController> session_;
    bool ended_ = false;
    bool fullScreen_ = false;
};

class CallViewController final : public QWidget {
    Q_OBJECT

public:
    explicit CallViewController(std::shared_ptr<CallViewModel> model, QWidget* parent = nullptr);

    const std::shared_ptr<CallViewModel>& viewModel() const { return model_; }
    // Called by the hang-up button.
    void setHangupHandler(std::function<void()> handler) { hangup_ = std::move(handler); }
    // Reads the name and status again.
    void reset();

    QLabel* nameLabel() const { return name_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* hangupButton() const { return hangupButton_; }

private:
    std::shared_ptr<CallViewModel> model_;
    std::function<void()> hangup_;
    QLabel* name_;
    QLabel* status_;
    QPushButton* hangupButton_;
};

}  // namespace orvo
