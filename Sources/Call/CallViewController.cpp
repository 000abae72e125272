#include "Call/CallViewController.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "App/Bridge/AppLog.h"
#include "Call/CallSessionController.h"

namespace orvo {

CallViewModel::CallViewModel(std::shared_ptr<CallSessionController> session)
    : session_(std::move(session)) {}

QString CallViewModel::remoteName() const {
    if (!session_ || !session_->session()) {
        return QString();
    }
    const auto& session = session_->session();
    const QString name = session->remoteDisplayName();
    return name.isEmpty() ? session->remoteURL() : name;
}

QString CallViewModel::statusText() const {
    if (!session_ || !session_->session() || session_->session()->isCallFinished() || ended_) {
        //% "Finished"
        return qtTrId("CallUI_Finished");
    }
    if (session_->isCallActive()) {
        //% "Connected"
        return qtTrId("CallUI_Connected");
    }
    //% "Connecting"
    return qtTrId("CallUI_Connecting");
}

void CallViewModel::endCall() {
    if (ended_) {
        return;
    }
    ended_ = true;
    if (!session_ || !session_->session()) {
        return;
    }
    try {
        session_->session()->hangup();
    } catch (...) {
        ORVO_APP_LOG(3, QStringLiteral("Hangup failed"));
    }
}

CallViewController::CallViewController(std::shared_ptr<CallViewModel> model, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      name_(new QLabel(this)),
      status_(new QLabel(this)),
      //% "Hang Up"
      hangupButton_(new QPushButton(qtTrId("CallUI_Hang_Up"), this)) {
    auto* column = new QVBoxLayout(this);
    name_->setAlignment(Qt::AlignCenter);
    status_->setAlignment(Qt::AlignCenter);
    column->addWidget(name_);
    column->addWidget(status_);
    column->addWidget(hangupButton_, 0, Qt::AlignCenter);
    connect(hangupButton_, &QPushButton::clicked, this, [this] {
        if (hangup_) {
            hangup_();
        }
    });
    reset();
}

void CallViewController::reset() {
    name_->setText(model_ ? model_->remoteName() : QString());
    status_->setText(model_ ? model_->statusText() : QString());
}

}  // namespace orvo
