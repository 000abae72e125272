// The call statistics window: made on first use, brought to the front on
// each request; while open it shows the current call's statistics afresh
// ten times a second. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "Call/HVNCallStatisticInfo.h"
#include "Core/Base/AppClock.h"

class QCloseEvent;
class QHideEvent;
class QTableWidget;
class ZVMECallInfo;

namespace orvo {

class CallCenterController;

// Where the statistics come from: the current call's record, read afresh on
// each request; null while there is no call.
class StatisticsCallInfoProvider {
public:
    virtual ~StatisticsCallInfoProvider() = default;
    virtual std::shared_ptr<ZVMECallInfo> currentCallInfo() const = 0;
};

// The record of the call of the controller's open session.
class CallCenterStatisticsProvider final : public StatisticsCallInfoProvider {
public:
    explicit CallCenterStatisticsProvider(CallCenterController* controller);
    std::shared_ptr<ZVMECallInfo> currentCallInfo() const override;

private:
    QPointer<CallCenterController> controller_;
};

class StatisticsViewModelViewDelegate {
public:
    virtual ~StatisticsViewModelViewDelegate() = default;
    virtual void reloadData() = 0;
};

// No operations.
class StatisticsViewModelCoordinatorDelegate {
public:
    virtual ~StatisticsViewModelCoordinatorDelegate() = default;
};

class StatisticsCoordinatorDelegate {
public:
    virtual ~StatisticsCoordinatorDelegate() = default;
};

class StatisticsViewModelType {
public:
    virtual ~StatisticsViewModelType() = default;
    virtual void didLoadView() = 0;
    virtual void didCloseView() = 0;
    virtual void didReopenView() = 0;
    virtual std::int64_t numberOfStatItems() const = 0;
    // An index outside the list is the caller's error.
    virtual const HVNCallStatisticStatItem& statItemAtIndex(std::int64_t index) const = 0;
    virtual std::int64_t numberOfInfoItems() const = 0;
    virtual const HVNCallStatisticInfoItem& infoItemAtIndex(std::int64_t index) const = 0;
};

class StatisticsViewModel final : public QObject, public StatisticsViewModelType {
    Q_OBJECT

public:
    explicit StatisticsViewModel(QObject* parent = nullptr);
    ~StatisticsViewModel() override;

    // Not owned; outlives the model.
    void setViewDelegate(StatisticsViewModelViewDelegate* delegate) { viewDelegate_ = delegate; }
    void setCoordinatorDelegate(StatisticsViewModelCoordinatorDelegate* delegate) {
        coordinatorDelegate_ = delegate;
    }
    // Reads the controller's open session from now on.
    void setCallCenterController(CallCenterController* controller);
    void setCallInfoProvider(std::shared_ptr<StatisticsCallInfoProvider> provider);
    // Null: the program's clock. Set before the view loads.
    void setClock(AppClock* clock);

    // Each refreshes at once and starts the 0.1 s refresh unless it runs.
    void didLoadView() override;
    void didReopenView() override;
    // Stops the refresh.
    void didCloseView() override;

    std::int64_t numberOfStatItems() const override;
    const HVNCallStatisticStatItem& statItemAtIndex(std::int64_t index) const override;
    std::int64_t numberOfInfoItems() const override;
    const HVNCallStatisticInfoItem& infoItemAtIndex(std::int64_t index) const override;

    // Both lists from the current call (empty without one), then the view
    // reloads.
    void refresh();

    int reopenedCount() const { return reopened_; }

private:
    void startTimer();

    StatisticsViewModelViewDelegate* viewDelegate_ = nullptr;
    StatisticsViewModelCoordinatorDelegate* coordinatorDelegate_ = nullptr;
    std::shared_ptr<StatisticsCallInfoProvider> provider_;
    QtAppClock ownClock_;
    AppClock* clock_ = &ownClock_;
    AppClock::TimerId timer_ = 0;
    std::vector<std::shared_ptr<const HVNCallStatisticStatItem>> statItems_;
    std::vector<std::shared_ptr<const HVNCallStatisticInfoItem>> infoItems_;
    int reopened_ = 0;
};

// The window's two tables: figures per medium ("statTableView") and
// received and sent descriptions ("infoTableView").
class StatisticsWindowController final : public QWidget, public StatisticsViewModelViewDelegate {
    Q_OBJECT

public:
    explicit StatisticsWindowController(QWidget* parent = nullptr);
    StatisticsViewModel& viewModel() { return model_; }
    QTableWidget* statTableView() const { return statTable_; }
    QTableWidget* infoTableView() const { return infoTable_; }

    // Tells the view model the window is ready.
    void windowDidLoad();
    void reloadData() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    StatisticsViewModel model_;
    QTableWidget* statTable_ = nullptr;
    QTableWidget* infoTable_ = nullptr;
};

using StatisticsWindow = StatisticsWindowController;

class StatisticsCoordinator final : public StatisticsViewModelCoordinatorDelegate {
public:
    ~StatisticsCoordinator() override;

    void setDelegate(StatisticsCoordinatorDelegate* delegate) { delegate_ = delegate; }
    void setCallCenterController(CallCenterController* controller);
    // Replaces the call center's session as the statistics' source.
    void setCallInfoProvider(std::shared_ptr<StatisticsCallInfoProvider> provider);
    // Null: the program's clock. Set before the window is made.
    void setClock(AppClock* clock) { clock_ = clock; }

    // Makes the window and its view model, wired together.
    void createRootWindowController();
    // Makes the window on first use, shows it in front, and tells its view
    // model it reopened when it was hidden.
    void showWindow();
    void hideWindow();
    StatisticsWindow* window() const { return window_; }

private:
    StatisticsCoordinatorDelegate* delegate_ = nullptr;
    QPointer<CallCenterController> callCenterController_;
    std::shared_ptr<StatisticsCallInfoProvider> provider_;
    AppClock* clock_ = nullptr;
    QPointer<StatisticsWindow> window_;
};

}  // namespace orvo
