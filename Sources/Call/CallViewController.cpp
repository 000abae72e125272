#include "Call/CallViewController.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace orvo {

QString CallViewController::statusText() const {
    CallViewModelSession* session = model_ ? model_->callSessionController() : nullptr;
    if (!session || session->isCallFinished()) {
        //% "Finished"
        return qtTrId("CallUI_Finished");
    }
    if (session->isCallActive()) {
        //% "Connected"
        return qtTrId("CallUI_Connected");
    }
    //% "Connecting"
    return qtTrId("CallUI_Connecting");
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
    if (CallViewModelSession* session = model_ ? model_->callSessionController() : nullptr) {
        const QString name = session->remoteDisplayName();
        name_->setText(name.isEmpty() ? session->remoteURLDisplayAddress() : name);
    }
    status_->setText(statusText());
}

}  // namespace orvo
