// The call statistics window: made on first use, brought to the front on
// each request. GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

namespace orvo {

class CallCenterController;

class StatisticsViewModel {
public:
    void viewDidReopen() { ++reopened_; }
    int reopenedCount() const { return reopened_; }

private:
    int reopened_ = 0;
};

class StatisticsWindow final : public QWidget {
    Q_OBJECT

public:
    explicit StatisticsWindow(QWidget* parent = nullptr);
    StatisticsViewModel& viewModel() { return model_; }

private:
    StatisticsViewModel model_;
};

class StatisticsCoordinator {
public:
    ~StatisticsCoordinator();

    void setCallCenterController(CallCenterController* controller);
    // Makes the window on first use, shows it in front, and tells its view
    // model it reopened when it was hidden.
    void showWindow();
    StatisticsWindow* window() const { return window_; }

private:
    QPointer<CallCenterController> callCenterController_;
    QPointer<StatisticsWindow> window_;
};

}  // namespace orvo
