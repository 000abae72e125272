// The camera preview screen: makes the preview view with its view model,
// tells it when it is shown or hidden, and keeps the media-controls flag.
// GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace orvo {

class VideoPreviewViewModel {
public:
    void didShow() { visible_ = true; }
    void didHide() { visible_ = false; }
    bool isVisible() const { return visible_; }
    void setMediaControlsHidden(bool hidden) { mediaControlsHidden_ = hidden; }
    bool isMediaControlsHidden() const { return mediaControlsHidden_; }

private:
    bool visible_ = false;
    bool mediaControlsHidden_ = false;
};

class VideoPreviewViewController final : public QWidget {
    Q_OBJECT

public:
    explicit VideoPreviewViewController(std::shared_ptr<VideoPreviewViewModel> model,
                                        QWidget* parent = nullptr);
    const std::shared_ptr<VideoPreviewViewModel>& viewModel() const { return model_; }

private:
    std::shared_ptr<VideoPreviewViewModel> model_;
};

class VideoPreviewCoordinatorDelegate {
public:
    virtual ~VideoPreviewCoordinatorDelegate() = default;
};

class VideoPreviewCoordinator {
public:
    void setDelegate(std::weak_ptr<VideoPreviewCoordinatorDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    // Stored; the view's media controls follow a change.
    void setMediaControlsHidden(bool hidden);
    bool isMediaControlsHidden() const { return mediaControlsHidden_; }

    // A new preview view with its view model (the caller owns the widget).
    VideoPreviewViewController* createRootViewController();
    VideoPreviewViewController* rootViewController() const { return root_; }
    void didShowViewController();
    void didHideViewController();
    // Drops the media controls.
    void stop();
    bool hasMediaControls() const { return mediaControls_ != nullptr; }

private:
    std::weak_ptr<VideoPreviewCoordinatorDelegate> delegate_;
    QPointer<VideoPreviewViewController> root_;
    std::shared_ptr<VideoPreviewViewModel> mediaControls_;
    bool mediaControlsHidden_ = false;
};

}  // namespace orvo
