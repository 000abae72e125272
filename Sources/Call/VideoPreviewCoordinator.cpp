#include "Call/VideoPreviewCoordinator.h"

#include <QBoxLayout>
#include <QLabel>

namespace orvo {

VideoPreviewViewController::VideoPreviewViewController(std::shared_ptr<VideoPreviewViewModel> model,
                                                       QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    //% "Camera Preview"
    auto* label = new QLabel(qtTrId("CallUI_Camera_Preview"), this);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
}

void VideoPreviewCoordinator::setMediaControlsHidden(bool hidden) {
    if (hidden == mediaControlsHidden_) {
        return;
    }
    mediaControlsHidden_ = hidden;
    if (mediaControls_) {
        mediaControls_->setMediaControlsHidden(hidden);
    }
}

VideoPreviewViewController* VideoPreviewCoordinator::createRootViewController() {
    mediaControls_ = std::make_shared<VideoPreviewViewModel>();
    mediaControls_->setMediaControlsHidden(mediaControlsHidden_);
    auto* view = new VideoPreviewViewController(mediaControls_);
    root_ = view;
    return view;
}

void VideoPreviewCoordinator::didShowViewController() {
    if (root_) {
        root_->viewModel()->didShow();
    }
}

void VideoPreviewCoordinator::didHideViewController() {
    if (root_) {
        root_->viewModel()->didHide();
    }
}

void VideoPreviewCoordinator::stop() {
    mediaControls_.reset();
}

}  // namespace orvo
