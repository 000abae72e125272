#include "Call/StatisticsCoordinator.h"

#include <QBoxLayout>
#include <QLabel>

#include "Call/CallCenterController.h"

namespace orvo {

StatisticsWindow::StatisticsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    //% "Statistics"
    setWindowTitle(qtTrId("CallUI_Statistics"));
    auto* column = new QVBoxLayout(this);
    //% "Call Statistics"
    column->addWidget(new QLabel(qtTrId("CallUI_Call_Statistics"), this));
}

StatisticsCoordinator::~StatisticsCoordinator() {
    delete window_;
}

void StatisticsCoordinator::setCallCenterController(CallCenterController* controller) {
    callCenterController_ = controller;
}

void StatisticsCoordinator::showWindow() {
    if (!window_) {
        window_ = new StatisticsWindow;
    }
    const bool wasVisible = window_->isVisible();
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (!wasVisible) {
        window_->viewModel().viewDidReopen();
    }
}

}  // namespace orvo
