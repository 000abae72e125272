// The camera preview screen: the user's own picture (a video surface) with
// the device panel under it. The coordinator makes the view and its view
// model and embeds the device panel as the view's accessory; the view model
// registers the picture with the engine's media controls once camera access
// is granted. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "Call/HVNDisplayedView.h"
#include "Call/MediaControlsCoordinator.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"

class QVBoxLayout;

namespace orvo {

// Where the preview's picture goes in the engine.
class VideoPreviewMediaPort {
public:
    virtual ~VideoPreviewMediaPort() = default;
    // The completion may come on any thread.
    virtual void requestAccessForCamera(std::function<void(bool granted)> completion) = 0;
    virtual void addPreview(QWidget* view) = 0;
    virtual void removePreview(QWidget* view) = 0;
};

// The engine's media controls (none given: the shared engine's, looked up at
// each call). A picture that is an HVNDisplayedView is handed over as its
// surface's video view; any other widget is not registered.
using PreviewMediaControls = std::function<ZVMediaControls*()>;
std::shared_ptr<VideoPreviewMediaPort> makeEnginePreviewPort(PreviewMediaControls controls = {});

class VideoPreviewViewModelViewDelegate {
public:
    virtual ~VideoPreviewViewModelViewDelegate() = default;
    virtual void setPreviewOn(bool on) = 0;
};

class VideoPreviewViewModel final : public QObject {
    Q_OBJECT

public:
    VideoPreviewViewModel(std::shared_ptr<VideoPreviewMediaPort> port, GuiExecutor& executor);
    // Unregisters the picture.
    ~VideoPreviewViewModel() override;

    void setViewDelegate(VideoPreviewViewModelViewDelegate* delegate) { view_ = delegate; }
    // None unregisters; a new view is registered once camera access is
    // granted, unless another request came since.
    void setPreviewView(QWidget* view);
    QWidget* currentPreviewView() const { return current_; }
    void didShowViewController();
    void didHideViewController();
    // Whether the preview was last shown.
    bool isVisible() const { return visible_; }
    // Whether the view shows the device panel.
    void setMediaControlsHidden(bool hidden) { mediaControlsHidden_ = hidden; }
    bool isMediaControlsHidden() const { return mediaControlsHidden_; }

private:
    std::shared_ptr<VideoPreviewMediaPort> port_;
    // Gone with the coordinator that made it: no new requests.
    QPointer<GuiExecutor> executor_;
    VideoPreviewViewModelViewDelegate* view_ = nullptr;
    QPointer<QWidget> current_;
    QPointer<QWidget> requested_;
    bool visible_ = false;
    bool mediaControlsHidden_ = false;
};

class VideoPreviewViewController final : public QWidget, public VideoPreviewViewModelViewDelegate {
    Q_OBJECT

public:
    explicit VideoPreviewViewController(std::shared_ptr<VideoPreviewViewModel> model,
                                        QWidget* parent = nullptr);
    ~VideoPreviewViewController() override;
    const std::shared_ptr<VideoPreviewViewModel>& viewModel() const { return model_; }

    HVNDisplayedView* videoView() const { return videoView_; }
    QVBoxLayout* contentStackView() const { return stack_; }
    QWidget* accessoryView() const { return accessory_; }
    QWidget* constraintView() const { return spacer_; }
    // Hides the current accessory, keeps the new one and shows it.
    void setAccessoryView(QWidget* view);
    // Below the picture, with the spacer last.
    void showAccessoryView();
    void hideAccessoryView();

    void setPreviewOn(bool on) override;

private:
    std::shared_ptr<VideoPreviewViewModel> model_;
    HVNDisplayedView* videoView_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    QPointer<QWidget> accessory_;
    QWidget* spacer_ = nullptr;
};

class VideoPreviewCoordinatorDelegate {
public:
    virtual ~VideoPreviewCoordinatorDelegate() = default;
};

class VideoPreviewCoordinator final : public MediaControlsCoordinatorDelegate {
public:
    struct Environment {
        // None: the engine's media controls.
        std::shared_ptr<VideoPreviewMediaPort> preview;
        // The device panel's; a clock and executor of this object's own
        // when none are given.
        MediaControlsViewModel::Environment mediaControls;
    };

    VideoPreviewCoordinator();
    explicit VideoPreviewCoordinator(Environment environment);
    // Stops the device panel.
    ~VideoPreviewCoordinator() override;

    void setDelegate(std::weak_ptr<VideoPreviewCoordinatorDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    // Stored; the view's device panel follows a change.
    void setMediaControlsHidden(bool hidden);
    bool isMediaControlsHidden() const { return mediaControlsHidden_; }

    // A new preview view with its view model (the caller owns the widget).
    VideoPreviewViewController* createRootViewController();
    VideoPreviewViewController* rootViewController() const { return root_; }
    void didShowViewController();
    void didHideViewController();
    // The device panel's coordinator, made on first request.
    MediaControlsCoordinator* mediaControlsCoordinator();
    // Drops the device panel for good.
    void stop();
    bool hasMediaControls() const { return mediaControls_ != nullptr; }

    // The device panel tells nothing; these do nothing.
    void didChangeVideoDevice() override {}
    void didChangeAudioInputDevice() override {}
    void didChangeAudioOutputDevice() override {}

private:
    void updateMediaControlsState();

    std::unique_ptr<QtAppClock> ownClock_;
    std::unique_ptr<GuiExecutor> ownExecutor_;
    Environment env_;
    std::weak_ptr<VideoPreviewCoordinatorDelegate> delegate_;
    QPointer<VideoPreviewViewController> root_;
    std::unique_ptr<MediaControlsCoordinator> mediaControls_;
    // Kept so the device panel can hold this object weakly.
    std::shared_ptr<MediaControlsCoordinatorDelegate> self_;
    bool mediaControlsHidden_ = false;
    bool stopped_ = false;
};

}  // namespace orvo
