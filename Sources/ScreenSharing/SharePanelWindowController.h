// The floating share panel: a small dark window with the call's buttons
// while the user shares, part of them in a row shown only when expanded. It
// reports presses to its view model and shows the states the call's view
// models set. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QWindow>

#include <memory>

#include "Call/ISharePanelCoordinator.h"
#include "ScreenSharing/SharePanelViewModel.h"

class QAbstractButton;
class QPushButton;

namespace zor::screencapturelib::x11 {
class Connection;
}

namespace zvcontrols {
class ZVBevelButton;
class ZVClickablePanel;
}  // namespace zvcontrols

namespace Ui {
class SharePanelWindowController;
}

namespace orvo {

class ColoredView;

class SharePanelWindowController final : public QObject,
                                         public ISharePanelWindowController,
                                         public SharePanelViewModelViewDelegate {
    Q_OBJECT

public:
    static constexpr int kPlayPauseWidth = 60;
    // Between the more-buttons row and the hang-up row when expanded.
    static constexpr int kExpandedGap = 20;
    static constexpr int kCornerRadius = 8;
    // The body's colour, "#1C222D".
    static constexpr QRgb kBodyColor = 0xff1c222d;

    SharePanelWindowController();
    // Orders the window out and closes it.
    ~SharePanelWindowController() override;

    // The panel, set up on first use.
    zvcontrols::ZVClickablePanel* panel();
    QWidget* window() override;
    const std::shared_ptr<SharePanelViewModelType>& viewModel() const { return viewModel_; }
    void setViewModel(std::shared_ptr<SharePanelViewModelType> viewModel) {
        viewModel_ = std::move(viewModel);
    }

    // The outlets (the window loads first).
    ColoredView* backgroundView();
    ColoredView* leftEarView();
    ColoredView* rightEarView();
    zvcontrols::ZVBevelButton* videoButton();
    zvcontrols::ZVBevelButton* audioInputButton();
    zvcontrols::ZVBevelButton* audioOutputButton();
    zvcontrols::ZVBevelButton* shareScreenButton();
    zvcontrols::ZVBevelButton* annotationButton();
    zvcontrols::ZVBevelButton* moreButton();
    zvcontrols::ZVBevelButton* recordingButton();
    zvcontrols::ZVBevelButton* playPauseButton();
    zvcontrols::ZVBevelButton* endCallButton();
    zvcontrols::ZVBevelButton* participantsButton();
    zvcontrols::ZVBevelButton* keypadButton();
    zvcontrols::ZVBevelButton* PIPButton();
    QPushButton* lessButton();
    QWidget* mainButtonsContainer();
    QWidget* hangupButtonsContainer();
    QWidget* moreButtonsContainerView();

    // The expanded area's width: the more-buttons row, the gap and the
    // hang-up row when expanded, 0 when collapsed.
    int moreLeading() const { return moreLeading_; }
    int playPauseWidth() const { return playPauseWidth_; }
    qint64 followingWinNumber() const { return followingWinNumber_; }
    bool isPlayPauseButtonShown() const { return playPauseShown_; }
    bool isExpanded() const { return expanded_; }
    // Shows or hides the more-buttons and hang-up rows; the window takes
    // the layout's width, its origin kept.
    void expandSharePanel(bool expand);

    // ISharePanelWindowController
    void setLevel(int level) override;
    int level() const override { return level_; }

    // SharePanelViewProtocol
    void setIsAudioInputOn(bool on) override;
    void setIsAudioInputEnabled(bool enabled) override;
    void setIsAudioOutputOn(bool on) override;
    void setIsAudioOutputEnabled(bool enabled) override;
    void setIsVideoOn(bool on) override;
    void setIsVideoEnabled(bool enabled) override;
    void setIsPIPEnabled(bool enabled) override;
    void setIsPIPOn(bool on) override;
    void setIsRecordingEnabled(bool enabled) override;
    void setIsRecordingOn(bool on) override;
    bool isAudioInputOn() const override;
    bool isAudioInputEnabled() const override;
    bool isAudioOutputOn() const override;
    bool isAudioOutputEnabled() const override;
    bool isVideoOn() const override;
    bool isVideoEnabled() const override;
    bool isPIPEnabled() const override;
    bool isPIPOn() const override;
    bool isRecordingEnabled() const override;
    bool isRecordingOn() const override;
    // A positive number: follows that window at the normal level; else
    // floats (26), the number kept.
    void followWindow(qint64 windowNumber) override;
    void unfollowWindow() override;

    // SharePanelViewModelViewDelegate
    void setPlayPauseOn(bool on) override;
    // Once per change: the window grows or shrinks by the pause button.
    void showPauseButton(bool show) override;
    void setRecordingButtonOn(bool on) override;
    void setParticipantsEnabled(bool enabled) override;

public slots:
    void videoButtonAction();
    void audioInputButtonAction();
    void audioOutputButtonAction();
    void shareScreenButtonAction();
    void annotationButtonAction();
    void recordingButtonAction();
    void playPauseButtonAction();
    void endMeetingButtonAction();
    void PIPButtonAction();
    void participantsButtonAction();
    void keypadButtonAction();
    void moreButtonAction();
    void lessButtonAction();

protected:
    // Applies the level again once the window manager has mapped the window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowDidLoad();
    // The level on the X window (xcb only).
    void applyLevel();
    // The window at the layout's size, its origin kept.
    void fitWindow();
    // Runs a view model action; the action may end this controller.
    void forward(void (SharePanelViewModelType::*action)());
    const Ui::SharePanelWindowController& ui() const;

    std::unique_ptr<zvcontrols::ZVClickablePanel> window_;
    std::unique_ptr<Ui::SharePanelWindowController> ui_;
    std::unique_ptr<zor::screencapturelib::x11::Connection> x11_;
    bool x11Tried_ = false;
    // The level was applied while the window was on screen.
    bool levelApplied_ = false;
    QPointer<QWindow> watched_;
    std::shared_ptr<SharePanelViewModelType> viewModel_;
    int moreLeading_ = 0;
    int playPauseWidth_ = 0;
    qint64 followingWinNumber_ = 0;
    bool playPauseShown_ = false;
    bool expanded_ = false;
    int level_ = kNormalLevel;
};

}  // namespace orvo
