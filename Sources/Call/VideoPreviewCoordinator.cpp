/*
 * Puts the camera picture into the engine's media controls once access is granted, and places the
 * device panel under it. Showing or hiding goes from the coordinator to the view model, which
 * calls the view's setPreviewOn; the view then calls back into setPreviewView with its video
 * surface or null. The access answer returns through the executor and is matched against the
 * request still pending. The panel and its coordinator are made when first needed, follow the
 * hidden flag, and are taken out by stop().
 */
#include "Call/VideoPreviewCoordinator.h"

#include <QBoxLayout>
#include <QLabel>

#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVMediaControls.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

class EnginePreviewPort final : public VideoPreviewMediaPort {
public:
    explicit EnginePreviewPort(PreviewMediaControls controls) : controls_(std::move(controls)) {}

    // A static call that needs no controls, so access can be asked for before any engine exists.
    void requestAccessForCamera(std::function<void(bool)> completion) override {
        ZVMediaControls::requestAccessForCameraCompletion(completion);
    }
    void addPreview(QWidget* view) override {
        auto* surface = qobject_cast<HVNDisplayedView*>(view);
        if (auto* controls = mediaControls(); controls && surface) {
            controls->addPreview(surface->videoView());
        }
    }
    void removePreview(QWidget* view) override {
        auto* surface = qobject_cast<HVNDisplayedView*>(view);
        if (auto* controls = mediaControls(); controls && surface) {
            controls->removePreview(surface->videoView());
        }
    }

private:
    ZVMediaControls* mediaControls() const {
        // A given function has the last word even when it returns null; the shared engine is
        // consulted only when no function was given.
        if (controls_) {
            return controls_();
        }
        auto* engine = ZVEngine::sharedEngine();
        return engine ? engine->mediaControls() : nullptr;
    }
    PreviewMediaControls controls_;
};

}  // namespace

std::shared_ptr<VideoPreviewMediaPort> makeEnginePreviewPort(PreviewMediaControls controls) {
    return std::make_shared<EnginePreviewPort>(std::move(controls));
}

// --- view model ---

VideoPreviewViewModel::VideoPreviewViewModel(std::shared_ptr<VideoPreviewMediaPort> port,
                                             GuiExecutor& executor)
    : port_(std::move(port)), executor_(&executor) {}

// Unregisters the picture and forgets a pending request; an answer that comes later finds its
// guard empty.
VideoPreviewViewModel::~VideoPreviewViewModel() {
    setPreviewView(nullptr);
}

void VideoPreviewViewModel::setPreviewView(QWidget* view) {
    ORVO_DCHECK_GUI_THREAD();
    // At most one of current_ and requested_ is set. Asking again for the view that is registered
    // or pending changes nothing, so two shows in a row ask for camera access once.
    if (view ? (view == current_ || view == requested_) : (!current_ && !requested_)) {
        return;
    }
    // The old picture leaves before access for the new one is asked, so a refusal leaves no
    // preview at all.
    if (current_ && port_) {
        port_->removePreview(current_);
    }
    current_ = nullptr;
    // A later request (or none) outdates an answer still to come.
    requested_ = view;
    if (!view || !port_ || !executor_) {
        return;
    }
    QPointer<VideoPreviewViewModel> guard(this);
    QPointer<QWidget> asked(view);
    GuiExecutor* executor = executor_;
    // The completion may run on any thread, so it only posts; the members are read in the posted
    // step.
    port_->requestAccessForCamera([guard, asked, executor](bool granted) {
        executor->Post([guard, asked, granted] {
            // Drops an answer whose model or widget is gone or whose request was replaced. Asking
            // for one view, switching off and asking for it again leaves two answers: the first to
            // arrive is taken, the second finds requested_ null.
            if (!guard || !asked || guard->requested_ != asked) {
                return;
            }
            // Cleared on refusal too, so the next show asks again instead of being taken for a
            // repeat.
            guard->requested_ = nullptr;
            if (granted) {
                guard->port_->addPreview(asked);
                guard->current_ = asked;
            }
        });
    });
}

void VideoPreviewViewModel::didShowViewController() {
    visible_ = true;
    if (view_) {
        view_->setPreviewOn(true);
    }
}

void VideoPreviewViewModel::didHideViewController() {
    visible_ = false;
    if (view_) {
        view_->setPreviewOn(false);
    }
}

// --- view ---

VideoPreviewViewController::VideoPreviewViewController(std::shared_ptr<VideoPreviewViewModel> model,
                                                       QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    videoView_ = new HVNDisplayedView(this);
    videoView_->setObjectName(QStringLiteral("videoView"));
    //% "Camera Preview"
    videoView_->setAccessibleName(qtTrId("CallUI_Camera_Preview"));
    videoView_->setMinimumSize(320, 180);
    stack_->addWidget(videoView_, 1);
    if (model_) {
        model_->setViewDelegate(this);
    }
    showAccessoryView();
}

// The model is shared and holds this view by raw pointer, so the pointer is cleared here. If this
// was the last reference, the model goes before QWidget deletes the children and can still
// unregister a living videoView_.
VideoPreviewViewController::~VideoPreviewViewController() {
    if (model_) {
        model_->setViewDelegate(nullptr);
    }
}

void VideoPreviewViewController::setAccessoryView(QWidget* view) {
    if (view == accessory_) {
        return;
    }
    // Must come before accessory_ changes, because hiding works on the widget stored there.
    hideAccessoryView();
    accessory_ = view;
    showAccessoryView();
}

void VideoPreviewViewController::showAccessoryView() {
    // Having a parent is the mark of being shown, so an accessory must arrive without one or it is
    // never inserted.
    if (!accessory_ || accessory_->parentWidget()) {
        return;
    }
    if (!spacer_) {
        spacer_ = new QWidget(this);
        spacer_->setFixedSize(10, 2);
    }
    // Index 1 is right below the picture; inserting also makes this view the parent.
    stack_->insertWidget(1, accessory_);
    stack_->addWidget(spacer_);
    // hideAccessoryView hides both explicitly, and that lasts until an explicit show.
    accessory_->show();
    spacer_->show();
}

void VideoPreviewViewController::hideAccessoryView() {
    if (!accessory_ || !accessory_->parentWidget()) {
        return;
    }
    stack_->removeWidget(spacer_);
    spacer_->hide();
    stack_->removeWidget(accessory_);
    accessory_->hide();
    // Ends this view's ownership, so the accessory is not deleted with it and can be inserted
    // again.
    accessory_->setParent(nullptr);
}

void VideoPreviewViewController::setPreviewOn(bool on) {
    if (model_) {
        model_->setPreviewView(on ? videoView_ : nullptr);
    }
}

// --- coordinator ---

VideoPreviewCoordinator::VideoPreviewCoordinator() : VideoPreviewCoordinator(Environment{}) {}

VideoPreviewCoordinator::VideoPreviewCoordinator(Environment environment)
    : env_(std::move(environment)) {
    // The own clock and executor are declared before mediaControls_, so they are destroyed after
    // it.
    if (!env_.mediaControls.clock) {
        ownClock_ = std::make_unique<QtAppClock>();
        env_.mediaControls.clock = ownClock_.get();
    }
    if (!env_.mediaControls.executor) {
        ownExecutor_ = std::make_unique<GuiExecutor>();
        env_.mediaControls.executor = ownExecutor_.get();
    }
    if (!env_.preview) {
        env_.preview = makeEnginePreviewPort();
    }
    // The deleter does nothing: self_ owns nothing and only gives the panel's coordinator
    // something to refer to weakly.
    self_ = std::shared_ptr<MediaControlsCoordinatorDelegate>(
        static_cast<MediaControlsCoordinatorDelegate*>(this),
        [](MediaControlsCoordinatorDelegate*) {});
}

VideoPreviewCoordinator::~VideoPreviewCoordinator() {
    stop();
}

void VideoPreviewCoordinator::setMediaControlsHidden(bool hidden) {
    if (hidden == mediaControlsHidden_) {
        return;
    }
    mediaControlsHidden_ = hidden;
    updateMediaControlsState();
}

MediaControlsCoordinator* VideoPreviewCoordinator::mediaControlsCoordinator() {
    if (!mediaControls_) {
        mediaControls_ = std::make_unique<MediaControlsCoordinator>(env_.mediaControls);
        mediaControls_->setPlayTestSoundOnVolumeChanged(true);
        mediaControls_->setDelegate(self_);
    }
    return mediaControls_.get();
}

void VideoPreviewCoordinator::updateMediaControlsState() {
    // Without a view the flag is merely stored; createRootViewController applies it later.
    if (!root_ || stopped_) {
        return;
    }
    if (mediaControlsHidden_ && mediaControls_) {
        mediaControls_->stop();
        // The panel leaves the preview and goes back to its coordinator.
        root_->setAccessoryView(nullptr);
        if (auto* panel = mediaControls_->rootViewController()) {
            panel->setParent(nullptr);
        }
    } else if (!mediaControlsHidden_) {
        MediaControlsCoordinator* panel = mediaControlsCoordinator();
        root_->setAccessoryView(panel->createRootViewController());
        mediaControls_->start();
    }
    root_->viewModel()->setMediaControlsHidden(mediaControlsHidden_);
}

VideoPreviewViewController* VideoPreviewCoordinator::createRootViewController() {
    ORVO_DCHECK_GUI_THREAD();
    auto model =
        std::make_shared<VideoPreviewViewModel>(env_.preview, *env_.mediaControls.executor);
    auto* view = new VideoPreviewViewController(model);
    // Set before the update, which returns early without a root. Later calls reach only the newest
    // view.
    root_ = view;
    updateMediaControlsState();
    return view;
}

void VideoPreviewCoordinator::didShowViewController() {
    if (root_) {
        root_->viewModel()->didShowViewController();
    }
}

void VideoPreviewCoordinator::didHideViewController() {
    if (root_) {
        root_->viewModel()->didHideViewController();
    }
}

void VideoPreviewCoordinator::stop() {
    // Set first and never reset, so no later change of the hidden flag or new view embeds the
    // panel again.
    stopped_ = true;
    if (!mediaControls_) {
        return;
    }
    // Cleared before stopping, so the panel's coordinator no longer has this object to call.
    mediaControls_->setDelegate({});
    mediaControls_->stop();
    if (root_) {
        root_->setAccessoryView(nullptr);
    }
    if (auto* panel = mediaControls_->rootViewController()) {
        panel->setParent(nullptr);
    }
    mediaControls_.reset();
}

}  // namespace orvo
