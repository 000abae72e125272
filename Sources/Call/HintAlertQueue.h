// The call window's hint alerts: one shown at a time near the bottom left,
// the others waiting by priority, each shown one hidden after its time-out on
// the clock. Closing an alert (its closePopup) comes back here at once as
// hideHintAlert; closings made from inside showHintAlert or
// hideAllHintAlerts show nothing queued, and the next alert is shown once
// afterwards, so exactly one alert is ever recorded as shown. An alert shown
// from inside the close of one being replaced or passed over waits. GUI
// thread only.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <deque>

#include "Core/Base/AppClock.h"

namespace orvo {

// How the call window puts an alert on screen (the non-modal context).
class HintAlertPresenter {
public:
    virtual ~HintAlertPresenter() = default;
    // Where `alert` goes, from the presenting window's frame top-left.
    virtual QPointF hintAlertOrigin(QWidget* alert) = 0;
    // Either may throw: the failure is logged and the alert treated as not
    // shown (presenting) or gone (dismissing).
    virtual void presentHintAlert(QWidget* alert) = 0;
    virtual void dismissHintAlert(QWidget* alert) = 0;
};

// Presents alerts with the non-modal context from `presenting`, each 20 to
// the right of the bottom bar's left edge and its bottom 16 above the bar.
class NonModalHintAlertPresenter final : public HintAlertPresenter {
public:
    // `clock` outlives the presenter.
    NonModalHintAlertPresenter(QWidget* presenting, QWidget* bottomBar, AppClock& clock)
        : presenting_(presenting), bottomBar_(bottomBar), clock_(clock) {}

    QPointF hintAlertOrigin(QWidget* alert) override;
    // Without the presenting view: a ZVException.
    void presentHintAlert(QWidget* alert) override;
    void dismissHintAlert(QWidget* alert) override;

private:
    QPointer<QWidget> presenting_;
    QPointer<QWidget> bottomBar_;
    AppClock& clock_;
};

class HintAlertQueue {
public:
    // Both outlive the queue.
    HintAlertQueue(HintAlertPresenter& presenter, AppClock& clock);
    ~HintAlertQueue();
    HintAlertQueue(const HintAlertQueue&) = delete;
    HintAlertQueue& operator=(const HintAlertQueue&) = delete;

    void showHintAlert(QWidget* alert);
    // The shown alert: hidden and the next one shown; a waiting one: dropped.
    void hideHintAlert(QWidget* alert);
    void hideAllHintAlerts();

    QWidget* shownHintAlert() const { return shown_.data(); }
    // Oldest first.
    std::deque<QWidget*> waitingHintAlerts() const;

private:
    // Runs `work` with queued alerts held back, then shows the next one.
    template <class F>
    void holdingQueue(F&& work);
    void hideCurrentHintAlert();
    void showNextHintAlert();
    void present(QWidget* alert);
    // The shown alert went without closing: the next one shows a turn later.
    void shownAlertDestroyed();

    HintAlertPresenter& presenter_;
    AppClock& clock_;
    QPointer<QWidget> shown_;
    AppClock::TimerId dismissTimer_ = 0;
    std::deque<QPointer<QWidget>> waiting_;
    int holding_ = 0;
    // Inside the close of an alert being replaced or passed over.
    int replacing_ = 0;
    QMetaObject::Connection shownGone_;
    // Context of the queue's connections and posted work.
    QObject guard_;
};

}  // namespace orvo
