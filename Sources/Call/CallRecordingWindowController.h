// The recording panel: a translucent tool window near the top-left of the
// call's video area with a recording indicator, the elapsed time and pause /
// stop buttons; its view model counts the time on the clock and follows the
// call session's recording state through the narrow CallRecordingSession
// below. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "Core/Base/AppClock.h"
#include "Core/Base/AppError.h"

class QLabel;
class QPushButton;

namespace orvo {

class ColoredView;

// The call session's recording changes; observers are QObjects held weakly.
class CallRecordingSessionObserver {
public:
    virtual ~CallRecordingSessionObserver() = default;
    // The error is not shown here.
    virtual void callSessionControllerDidChangeRecordingState(const AppError* /*error*/) {}
};

// What the panel reads from and asks of the call session controller.
class CallRecordingSession {
public:
    virtual ~CallRecordingSession() = default;
    virtual void addObserver(QObject* observer) = 0;
    virtual void removeObserver(QObject* observer) = 0;
    virtual bool isRecordingStarted() const = 0;
    virtual bool isRecordingEnabled() const = 0;
    virtual bool isRecordingPaused() const = 0;
    virtual bool isRecordingActive() const = 0;
    virtual void pauseRecording() = 0;
    virtual void resumeRecording() = 0;
    virtual void stopRecording() = 0;
};

class CallRecordingViewModelViewDelegate {
public:
    virtual ~CallRecordingViewModelViewDelegate() = default;
    virtual void setRecordingDurationText(const QString& text) = 0;
    // True: the pause image; false: the resume image.
    virtual void setPauseButtonEnabled(bool enabled) = 0;
    virtual void startRecordingAnimation() = 0;
    virtual void stopRecordingAnimation() = 0;
};

class CallRecordingViewModel final : public QObject, public CallRecordingSessionObserver {
    Q_OBJECT

public:
    // `clock` outlives the model.
    CallRecordingViewModel(std::shared_ptr<CallRecordingSession> session, AppClock& clock);
    ~CallRecordingViewModel() override;

    void setViewDelegate(CallRecordingViewModelViewDelegate* delegate) { view_ = delegate; }
    CallRecordingViewModelViewDelegate* viewDelegate() const { return view_; }

    void didLoadView();
    // Each opening starts the time at zero.
    void didOpenWindow();
    void didCloseWindow();
    void didPressPlayPause();
    void didPressStop();
    void callSessionControllerDidChangeRecordingState(const AppError* error) override;

    double recordingDuration() const { return duration_; }
    AppClock& clock() const { return clock_; }
    // "hh:mm:ss" of the whole seconds.
    static QString recordingDurationText(double seconds);

private:
    void prepareStartRecording();
    void startRecordingDurationTimer();
    void stopRecordingDurationTimer();
    void showDuration();

    std::shared_ptr<CallRecordingSession> session_;
    AppClock& clock_;
    CallRecordingViewModelViewDelegate* view_ = nullptr;
    bool viewLoaded_ = false;
    bool needsToStartAnimation_ = false;
    bool observing_ = false;
    double duration_ = 0;
    AppClock::TimerId timer_ = 0;
};

class CallRecordingWindowController final : public QWidget,
                                            public CallRecordingViewModelViewDelegate {
    Q_OBJECT

public:
    // The indicator's place: a view with its start and stop (the pulsing
    // indicator is made elsewhere and set here).
    struct Indicator {
        QPointer<QWidget> view;
        std::function<void()> start;
        std::function<void()> stop;
    };

    explicit CallRecordingWindowController(std::unique_ptr<CallRecordingViewModel> model);
    ~CallRecordingWindowController() override;

    CallRecordingViewModel* viewModel() const { return model_.get(); }
    void setRecordingIndicator(Indicator indicator);

    void setRecordingDurationText(const QString& text) override;
    void setPauseButtonEnabled(bool enabled) override;
    void startRecordingAnimation() override;
    void stopRecordingAnimation() override;
    void minimizeUI();
    void maximizeUI();

    // A tool window of the video area's window, 8, 8 inside the area's
    // top-left, following the window's moves and the area's. Attaching
    // elsewhere detaches first; detaching hides the panel and expands it.
    void attachToVideoArea(QWidget* videoArea);
    void detach();
    QWidget* videoArea() const { return videoArea_.data(); }

    bool needsToStartAnimation() const { return needsToStartAnimation_; }
    bool isObservingWindowVisibility() const { return observingVisibility_; }
    QLabel* durationLabel() const { return duration_; }
    QPushButton* pauseButton() const { return pause_; }
    QPushButton* stopButton() const { return stop_; }
    QWidget* extendedSubview() const { return extended_; }
    // The image the pause button shows ("recording_pause_icon" or
    // "recording_resume_icon").
    QString pauseButtonImageName() const { return pauseImage_; }
    // While a button's request is being handled (its receiver may let the
    // panel go).
    bool isHandlingButton() const { return handling_ > 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void place();

    std::unique_ptr<CallRecordingViewModel> model_;
    Indicator indicator_;
    // The pulsing indicator made here, until another is set.
    QPointer<QWidget> ownIndicator_;
    bool needsToStartAnimation_ = false;
    bool observingVisibility_ = false;
    QPointer<QWidget> videoArea_;
    QPointer<QWidget> followed_;
    ColoredView* background_;
    QWidget* indicatorSlot_;
    QWidget* extended_;
    QLabel* duration_;
    QPushButton* pause_;
    QPushButton* stop_;
    QString pauseImage_;
    int handling_ = 0;
};

class CallRecordingCoordinator {
public:
    // `clock` outlives the coordinator.
    explicit CallRecordingCoordinator(AppClock& clock) : clock_(clock) {}
    ~CallRecordingCoordinator();

    void setCallSessionController(std::shared_ptr<CallRecordingSession> session) {
        session_ = std::move(session);
    }
    // Made once; owned by the coordinator (let go from inside one of its
    // buttons, the panel goes on a later turn).
    CallRecordingWindowController* createWindowController();
    CallRecordingWindowController* windowController() const { return window_.data(); }
    bool windowIsOpened() const { return opened_; }
    void didOpenWindow();
    void didCloseWindow();
    void minimizeUI();
    void maximizeUI();

private:
    AppClock& clock_;
    std::shared_ptr<CallRecordingSession> session_;
    QPointer<CallRecordingWindowController> window_;
    bool opened_ = false;
};

}  // namespace orvo
