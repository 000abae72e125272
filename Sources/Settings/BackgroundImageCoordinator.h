// The call window's virtual-background panel: its coordinator and view
// model, and the engine's background effects as they use them. The two
// effects exclude each other; the switches are stored whatever the engine
// answers. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "Call/IBackgroundImageCoordinator.h"
#include "Core/Base/AppError.h"
#include "Settings/BackgroundImageFileManager.h"

namespace orvo {

class AppSettings;
class BackgroundImageViewController;
class CallSessionController;
class GuiExecutor;
class VideoPreviewMediaPort;
class ZVMediaControls;

// The engine's background effects. Each call answers the engine's error or
// none; the panel does not examine it.
class BackgroundEffectsService {
public:
    virtual ~BackgroundEffectsService() = default;
    virtual bool isPersonifyBlurSupported() = 0;
    virtual std::optional<AppError> enablePersonifyBlur(bool on) = 0;
    virtual std::optional<AppError> enablePersonifyBackground(const QString& imagePath) = 0;
    virtual std::optional<AppError> disablePersonify() = 0;
};

// Over the engine's media controls (none given: the shared engine's, looked
// up at each call; without an engine every call answers nothing).
std::shared_ptr<BackgroundEffectsService> makeEngineBackgroundEffects(
    std::function<ZVMediaControls*()> controls = {});

struct BackgroundImageEnvironment {
    AppSettings* settings = nullptr;  // required
    GuiExecutor* executor = nullptr;  // required
    std::shared_ptr<BackgroundEffectsService> effects;  // none: the engine's
    std::shared_ptr<VideoPreviewMediaPort> preview;     // none: the engine's
    // None: the installation's folders.
    std::optional<BackgroundImageFileManager::Folders> folders;
    // The parent of the upload dialog and alerts.
    std::function<QWidget*()> dialogParent;
};

class BackgroundImageViewModelViewDelegate {
public:
    virtual ~BackgroundImageViewModelViewDelegate() = default;
    virtual void setBlurBackgroundOn(bool on) = 0;
    virtual void setBackgroundImageOn(bool on) = 0;
    virtual void refreshCollectionView() = 0;
    virtual std::optional<BackgroundImageIndexPath> selectedImageIndexPath() const = 0;
    virtual void setBackgroundImageControlsHidden(bool hidden) = 0;
};

class BackgroundImageViewModelCoordinatorDelegate {
public:
    virtual ~BackgroundImageViewModelCoordinatorDelegate() = default;
    virtual void didSelectCloseBackgroundImage() = 0;
};

// What the view controller tells its view model.
class BackgroundImageViewModelType {
public:
    virtual ~BackgroundImageViewModelType() = default;
    virtual void didLoad() = 0;
    virtual void didPressCloseButton() = 0;
    virtual void didPressUploadImageButton() = 0;
    virtual void didEnableBlurBackground(bool on) = 0;
    virtual void didEnableBackgroundImage(bool on) = 0;
    virtual void didDisablePersonify() = 0;
};

class BackgroundImageViewModel final : public QObject,
                                       public BackgroundImageViewModelType,
                                       public IBackgroundImageViewModel {
    Q_OBJECT

public:
    BackgroundImageViewModel(std::shared_ptr<CallSessionController> callSessionController,
                             BackgroundImageEnvironment environment);
    // Unregisters the camera preview.
    ~BackgroundImageViewModel() override;

    void setViewDelegate(BackgroundImageViewModelViewDelegate* delegate) { view_ = delegate; }
    void setCoordinatorDelegate(BackgroundImageViewModelCoordinatorDelegate* delegate) {
        coordinator_ = delegate;
    }

    void didLoad() override;
    void didPressCloseButton() override;
    void didPressUploadImageButton() override;
    void didEnableBlurBackground(bool on) override;
    void didEnableBackgroundImage(bool on) override;
    void didDisablePersonify() override;

    // None unregisters; a new view is registered once camera access is
    // granted, unless another request came since.
    void didSetPreviewView(QWidget* view) override;
    QWidget* currentPreviewView() const { return currentPreview_; }
    void setPreviewStateCallViewController(PreviewState state) override { previewState_ = state; }
    PreviewState previewStateCallViewController() const override { return previewState_; }

    // Applied and stored only while the background picture is on.
    void setBackgroundImageAtIndexPath(BackgroundImageIndexPath path);
    std::shared_ptr<BackgroundImageFile> backgroundImageAtIndexPath(
        BackgroundImageIndexPath path) const;
    // 0 for a section other than 0 and 1.
    qsizetype numberOfImagesForSection(qsizetype section) const;
    void deleteBackgroundImageAtIndexPath(std::optional<BackgroundImageIndexPath> path);
    // Deletes the picture last chosen in the grid (the Delete key).
    void deleteSelectedItem();

    BackgroundImageFileManager& fileManager() const { return *fileManager_; }
    GuiExecutor& executor() const { return *executor_; }
    // The grid's thumbnails; joined when the view model goes.
    BackgroundThumbnailQueue& thumbnails() const { return *thumbnails_; }
    const std::shared_ptr<CallSessionController>& callSessionController() const {
        return callSession_;
    }

private:
    void blurSettingDidChange();
    void imageSettingDidChange();
    void updateBackgroundImageControlsVisibility();

    std::shared_ptr<CallSessionController> callSession_;
    AppSettings* settings_;
    GuiExecutor* executor_;
    std::shared_ptr<BackgroundEffectsService> effects_;
    std::shared_ptr<VideoPreviewMediaPort> preview_;
    std::function<QWidget*()> dialogParent_;
    std::unique_ptr<BackgroundImageFileManager> fileManager_;
    std::unique_ptr<BackgroundThumbnailQueue> thumbnails_;
    BackgroundImageViewModelViewDelegate* view_ = nullptr;
    BackgroundImageViewModelCoordinatorDelegate* coordinator_ = nullptr;
    PreviewState previewState_ = PreviewStateUserOn;
    QPointer<QWidget> currentPreview_;
    QPointer<QWidget> requestedPreview_;
};

class BackgroundImageCoordinator final : public IBackgroundImageCoordinator,
                                         public BackgroundImageViewModelCoordinatorDelegate {
public:
    explicit BackgroundImageCoordinator(BackgroundImageEnvironment environment);
    // Deletes the panel it made.
    ~BackgroundImageCoordinator() override;

    void setDelegate(std::weak_ptr<BackgroundImageCoordinatorDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    void setCallSessionController(std::shared_ptr<CallSessionController> controller) override {
        callSession_ = std::move(controller);
    }
    QWidget* createRootViewController() override;
    QWidget* rootViewController() const override;
    BackgroundImageViewController* backgroundViewController() const;

    void didSelectCloseBackgroundImage() override;

private:
    BackgroundImageEnvironment environment_;
    std::weak_ptr<BackgroundImageCoordinatorDelegate> delegate_;
    std::shared_ptr<CallSessionController> callSession_;
    QPointer<BackgroundImageViewController> controller_;
};

// The call coordinator's factory of panels over these settings.
std::function<std::unique_ptr<IBackgroundImageCoordinator>()> makeBackgroundImageCoordinatorFactory(
    AppSettings& settings, GuiExecutor& executor);

}  // namespace orvo
