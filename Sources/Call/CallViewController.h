// The plain call screen: the remote party's name, the call's status and a
// hang-up button, over its view model.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "Call/CallViewModel.h"

class QLabel;
class QPushButton;

namespace orvo {

class CallViewController final : public QWidget {
    Q_OBJECT

public:
    explicit CallViewController(std::shared_ptr<CallViewModel> model, QWidget* parent = nullptr);

    const std::shared_ptr<CallViewModel>& viewModel() const { return model_; }
    // Called by the hang-up button.
    void setHangupHandler(std::function<void()> handler) { hangup_ = std::move(handler); }
    // Reads the name and status again (the name stays once the call is gone).
    void reset();
    // "Connected" while the call is active, "Finished" once it ended or was
    // hung up, "Connecting" before.
    QString statusText() const;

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
