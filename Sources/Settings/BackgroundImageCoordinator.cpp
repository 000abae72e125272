/*
 * Drives the virtual-background panel: it turns the user's switches and picture choices into
 * stored settings and calls on the engine's effects. The coordinator makes the view model and the
 * widget and passes a close request on to its own delegate. The view model writes the settings,
 * and their change signals bring the view's switches up to date, so a change made elsewhere shows
 * in the panel too. The camera preview takes a separate path, in which the answer about camera
 * access is posted to the GUI executor before a widget is registered.
 */
#include "Settings/BackgroundImageCoordinator.h"

#include <QUrl>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVMediaControls.h"
#include "Call/VideoPreviewCoordinator.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/ThreadCheck.h"
#include "Settings/BackgroundImageViewController.h"

namespace orvo {

namespace {

constexpr int kInfo = 6;

class EngineBackgroundEffects final : public BackgroundEffectsService {
public:
    explicit EngineBackgroundEffects(std::function<ZVMediaControls*()> controls)
        : controls_(std::move(controls)) {}

    bool isPersonifyBlurSupported() override {
        ZVMediaControls* controls = mediaControls();
        return controls && controls->isPersonifyBlurSupported();
    }
    std::optional<AppError> enablePersonifyBlur(bool on) override {
        ZVMediaControls* controls = mediaControls();
        return controls ? controls->enablePersonifyBlur(on ? 1 : 0) : std::nullopt;
    }
    std::optional<AppError> enablePersonifyBackground(const QString& imagePath) override {
        ZVMediaControls* controls = mediaControls();
        return controls ? controls->enablePersonifyBackground(imagePath) : std::nullopt;
    }
    std::optional<AppError> disablePersonify() override {
        ZVMediaControls* controls = mediaControls();
        return controls ? controls->disablePersonify() : std::nullopt;
    }

private:
    // Asks afresh at each call and keeps no pointer to the controls. The callers turn a null
    // answer into false or into no error, which looks the same as success.
    ZVMediaControls* mediaControls() const {
        if (controls_) {
            return controls_();
        }
        ZVEngine* engine = ZVEngine::sharedEngine();
        return engine ? engine->mediaControls() : nullptr;
    }
    std::function<ZVMediaControls*()> controls_;
};

}  // namespace

std::shared_ptr<BackgroundEffectsService> makeEngineBackgroundEffects(
    std::function<ZVMediaControls*()> controls) {
    return std::make_shared<EngineBackgroundEffects>(std::move(controls));
}

// --- view model ---

BackgroundImageViewModel::BackgroundImageViewModel(
    std::shared_ptr<CallSessionController> callSessionController,
    BackgroundImageEnvironment environment)
    : callSession_(std::move(callSessionController)),
      settings_(environment.settings),
      executor_(environment.executor),
      effects_(environment.effects ? std::move(environment.effects)
                                   : makeEngineBackgroundEffects()),
      preview_(environment.preview ? std::move(environment.preview) : makeEnginePreviewPort()),
      dialogParent_(std::move(environment.dialogParent)) {
    Q_ASSERT(settings_ && executor_);
    fileManager_ =
        environment.folders
            ? std::make_unique<BackgroundImageFileManager>(*settings_, *environment.folders)
            : std::make_unique<BackgroundImageFileManager>(*settings_);
    thumbnails_ = std::make_unique<BackgroundThumbnailQueue>(*executor_);
    // The handlers read the setting again instead of using the signal's value. With this object as
    // the context, Qt drops the connections when it is destroyed.
    connect(settings_, &AppSettings::blurBackgroundEnabledChanged, this,
            [this](bool) { blurSettingDidChange(); });
    connect(settings_, &AppSettings::backgroundImageEnabledChanged, this,
            [this](bool) { imageSettingDidChange(); });
}

BackgroundImageViewModel::~BackgroundImageViewModel() {
    didSetPreviewView(nullptr);
}

// Needs the view delegate to be set first. The signals report only later changes, so the starting
// state of the switches is pushed from here.
void BackgroundImageViewModel::didLoad() {
    ORVO_DCHECK_GUI_THREAD();
    if (view_) {
        view_->setBlurBackgroundOn(settings_->isBlurBackgroundEnabled());
        view_->setBackgroundImageOn(settings_->isBackgroundImageEnabled());
    }
    updateBackgroundImageControlsVisibility();
}

void BackgroundImageViewModel::blurSettingDidChange() {
    if (view_) {
        view_->setBlurBackgroundOn(settings_->isBlurBackgroundEnabled());
    }
    updateBackgroundImageControlsVisibility();
}

void BackgroundImageViewModel::imageSettingDidChange() {
    if (view_) {
        view_->setBackgroundImageOn(settings_->isBackgroundImageEnabled());
    }
    updateBackgroundImageControlsVisibility();
}

void BackgroundImageViewModel::updateBackgroundImageControlsVisibility() {
    if (view_) {
        view_->setBackgroundImageControlsHidden(!settings_->isBackgroundImageEnabled());
    }
}

void BackgroundImageViewModel::didEnableBlurBackground(bool on) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(kInfo, QStringLiteral("isOn: %1").arg(on ? 1 : 0));
    // The chosen switch is stored before the other is cleared, so a listener does not find both
    // off in the middle of a change from picture to blur.
    if (on) {
        settings_->setBlurBackgroundEnabled(true);
        settings_->setBackgroundImageEnabled(false);
        (void)effects_->enablePersonifyBlur(true);
        return;
    }
    settings_->setBlurBackgroundEnabled(false);
    // With the picture switch on, the engine's effect belongs to the picture and must be left
    // alone. Only when both switches are off is the effect taken away.
    if (!settings_->isBackgroundImageEnabled()) {
        didDisablePersonify();
    }
}

void BackgroundImageViewModel::didEnableBackgroundImage(bool on) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(kInfo, QStringLiteral("isOn: %1").arg(on ? 1 : 0));
    if (on) {
        settings_->setBackgroundImageEnabled(true);
        settings_->setBlurBackgroundEnabled(false);
        (void)effects_->enablePersonifyBackground(
            fileManager_->getSelectedBackgroundImagePath().value_or(QString()));
        return;
    }
    settings_->setBackgroundImageEnabled(false);
    if (!settings_->isBlurBackgroundEnabled()) {
        didDisablePersonify();
    }
}

void BackgroundImageViewModel::didDisablePersonify() {
    ORVO_DCHECK_GUI_THREAD();
    (void)effects_->disablePersonify();
    settings_->setBlurBackgroundEnabled(false);
    settings_->setBackgroundImageEnabled(false);
}

void BackgroundImageViewModel::setBackgroundImageAtIndexPath(BackgroundImageIndexPath path) {
    ORVO_DCHECK_GUI_THREAD();
    if (!settings_->isBackgroundImageEnabled()) {
        return;
    }
    const auto file = fileManager_->imageFileAtIndexPath(path);
    if (!file) {
        return;
    }
    (void)effects_->enablePersonifyBackground(file->path());
    fileManager_->setSelectedBackgroundImageURL(file->url());
}

std::shared_ptr<BackgroundImageFile> BackgroundImageViewModel::backgroundImageAtIndexPath(
    BackgroundImageIndexPath path) const {
    return fileManager_->imageFileAtIndexPath(path);
}

qsizetype BackgroundImageViewModel::numberOfImagesForSection(qsizetype section) const {
    switch (section) {
        case 0:
            return fileManager_->numberOfPredefinedImages();
        case 1:
            return fileManager_->numberOfManualLoadedImages();
        default:
            return 0;
    }
}

void BackgroundImageViewModel::deleteBackgroundImageAtIndexPath(
    std::optional<BackgroundImageIndexPath> path) {
    ORVO_DCHECK_GUI_THREAD();
    if (!path || path->section == 0) {
        return;
    }
    // Fetched before the deletion, because afterwards the same index path may name another
    // picture, and the deleted one's path is still needed below to compare it with the stored
    // choice.
    const auto file = fileManager_->imageFileAtIndexPath(*path);
    if (!file || !fileManager_->deleteImageAtPath(*path)) {
        if (view_) {
            view_->refreshCollectionView();
        }
        return;
    }
    const std::optional<QString> chosen = fileManager_->getSelectedBackgroundImagePath();
    // Deleting the picture in use moves the choice to the first built-in one, and the engine
    // follows only if the picture effect is on. With no built-in picture the stored URL is
    // emptied, so getSelectedBackgroundImagePath() no longer answers the deleted file. Deleting
    // another picture leaves the choice alone.
    if (chosen && *chosen == file->path()) {
        if (const auto first = fileManager_->imageFileAtIndexPath({0, 0})) {
            fileManager_->setSelectedBackgroundImageURL(first->url());
            if (settings_->isBackgroundImageEnabled()) {
                (void)effects_->enablePersonifyBackground(first->path());
            }
        } else {
            fileManager_->setSelectedBackgroundImageURL(QUrl());
        }
    }
    if (view_) {
        view_->refreshCollectionView();
    }
}

void BackgroundImageViewModel::deleteSelectedItem() {
    if (view_) {
        deleteBackgroundImageAtIndexPath(view_->selectedImageIndexPath());
    }
}

void BackgroundImageViewModel::didPressUploadImageButton() {
    ORVO_DCHECK_GUI_THREAD();
    QPointer<BackgroundImageViewModel> guard(this);
    fileManager_->uploadImage(dialogParent_ ? dialogParent_() : nullptr);
    // The dialog ran an event loop: the panel may be gone.
    if (guard && view_) {
        view_->refreshCollectionView();
    }
}

void BackgroundImageViewModel::didPressCloseButton() {
    ORVO_DCHECK_GUI_THREAD();
    // The preview goes first and the coordinator is told last, so nothing in this object is
    // touched after a delegate has closed the panel.
    didSetPreviewView(nullptr);
    if (coordinator_) {
        coordinator_->didSelectCloseBackgroundImage();
    }
}

void BackgroundImageViewModel::didSetPreviewView(QWidget* view) {
    ORVO_DCHECK_GUI_THREAD();
    // Nothing to do if the view is already registered or waiting for camera access, or if none is
    // asked for and none is there. Without this test a repeated call would remove a working
    // preview and ask for access again.
    if (view ? (view == currentPreview_ || view == requestedPreview_)
             : (!currentPreview_ && !requestedPreview_)) {
        return;
    }
    if (currentPreview_) {
        preview_->removePreview(currentPreview_);
    }
    currentPreview_ = nullptr;
    // A later request (or none) outdates an answer still to come.
    requestedPreview_ = view;
    if (!view) {
        return;
    }
    QPointer<BackgroundImageViewModel> guard(this);
    QPointer<QWidget> asked(view);
    // Captured by itself so that the callback reads nothing from this object until the posted part
    // runs on the GUI executor. The executor must outlive the pending answer.
    GuiExecutor* executor = executor_;
    preview_->requestAccessForCamera([guard, asked, executor](bool granted) {
        executor->Post([guard, asked, granted] {
            // Example: view A is asked for, then view B. A's answer finds B in requestedPreview_
            // and is dropped; B's answer is the one that counts. Asking for A, then none, then A
            // again gives two answers: the first is used and empties requestedPreview_, so the
            // second no longer matches.
            if (!guard || !asked || guard->requestedPreview_ != asked) {
                return;
            }
            // Emptied on a refusal too, so that the same view can ask again later.
            guard->requestedPreview_ = nullptr;
            if (granted) {
                guard->preview_->addPreview(asked);
                guard->currentPreview_ = asked;
            }
        });
    });
}

// --- coordinator ---

BackgroundImageCoordinator::BackgroundImageCoordinator(BackgroundImageEnvironment environment)
    : environment_(std::move(environment)) {}

BackgroundImageCoordinator::~BackgroundImageCoordinator() {
    // The pointer is null if a parent widget has already deleted the panel, and deleting null does
    // nothing. The panel's view model holds a plain pointer to this coordinator, so the panel must
    // not outlive it.
    delete controller_.data();
}

QWidget* BackgroundImageCoordinator::createRootViewController() {
    ORVO_DCHECK_GUI_THREAD();
    if (controller_) {
        return controller_;
    }
    BackgroundImageEnvironment environment = environment_;
    // The upload dialog opens over the panel's window.
    auto panel = std::make_shared<QPointer<BackgroundImageViewController>>();
    // The parent function must exist before the widget does, so it holds a shared slot that is
    // filled once the controller is made; until then it answers null. The slot is a QPointer and
    // owns nothing.
    if (!environment.dialogParent) {
        environment.dialogParent = [panel]() -> QWidget* {
            return *panel ? (*panel)->window() : nullptr;
        };
    }
    // The call session is taken as it is now; a later setCallSessionController() reaches only
    // panels made after it.
    auto model = std::make_shared<BackgroundImageViewModel>(callSession_, std::move(environment));
    model->setCoordinatorDelegate(this);
    controller_ = new BackgroundImageViewController(model);
    *panel = controller_;
    return controller_;
}

QWidget* BackgroundImageCoordinator::rootViewController() const {
    return controller_;
}

BackgroundImageViewController* BackgroundImageCoordinator::backgroundViewController() const {
    return controller_;
}

void BackgroundImageCoordinator::didSelectCloseBackgroundImage() {
    ORVO_APP_LOG(kInfo, QString());
    if (const auto delegate = delegate_.lock()) {
        delegate->didSelectCloseBackgroundImage();
    }
}

std::function<std::unique_ptr<IBackgroundImageCoordinator>()> makeBackgroundImageCoordinatorFactory(
    AppSettings& settings, GuiExecutor& executor) {
    QPointer<AppSettings> guardSettings(&settings);
    QPointer<GuiExecutor> guardExecutor(&executor);
    // The guards are tested at each call, as the factory may be kept longer than the settings or
    // the executor; it then returns null.
    return [guardSettings, guardExecutor]() -> std::unique_ptr<IBackgroundImageCoordinator> {
        if (!guardSettings || !guardExecutor) {
            return nullptr;
        }
        BackgroundImageEnvironment environment;
        environment.settings = guardSettings;
        environment.executor = guardExecutor;
        return std::make_unique<BackgroundImageCoordinator>(std::move(environment));
    };
}

}  // namespace orvo
