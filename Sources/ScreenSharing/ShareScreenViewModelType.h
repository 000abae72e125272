// What the share picker's views and its model see of each other, and the
// picker's item record. GUI thread only.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

namespace orvo {

// One display or window of the picker with its thumbnail.
class SharedItemInfoProtocol {
public:
    // Exactly one of the image and the error is set.
    using Completion = std::function<void(const QImage& image, const QString& error)>;

    virtual ~SharedItemInfoProtocol() = default;
    virtual QString title() const = 0;
    // Shown while no thumbnail exists.
    virtual QImage icon() const = 0;
    // Display identifier or window number.
    virtual qint64 itemID() const = 0;
    // Hands a cached picture to the completion at once (and returns true);
    // with refresh, captures a new one that reaches the completion later on
    // the GUI thread, unless loading was cancelled by then.
    virtual bool loadImageWithBoundingSize(QSize boundingSize, bool refreshNeeded,
                                           Completion completion) = 0;
    // No more pictures are delivered for this record.
    virtual void cancelImageLoading() = 0;
};

inline constexpr std::size_t kShareItemNotFound = static_cast<std::size_t>(-1);

// What the model calls on the picker's view.
class ShareScreenViewModelViewDelegate {
public:
    virtual ~ShareScreenViewModelViewDelegate() = default;
    virtual void reloadList() = 0;
    virtual void setScreenTitle(const QString& title) = 0;
    // 0 displays, 1 windows.
    virtual void setShareScreenMode(int mode) = 0;
    virtual void setShareButtonTitle(const QString& title, bool shareStateOn) = 0;
    virtual void setShareButtonEnabled(bool enabled) = 0;
    virtual void showShareScreenWarningDialog() = 0;
    virtual void showScreenRecordingSettingsAlert() = 0;
};

// What the model calls on the picker's coordinator.
class ShareScreenViewModelCoordinatorDelegate {
public:
    virtual ~ShareScreenViewModelCoordinatorDelegate() = default;
    virtual void didSelectCloseSharingSetup() = 0;
    virtual void didStartSharingScreen(qint64 displayId) = 0;
    virtual void didStartSharingWindow(qint64 windowNumber) = 0;
};

// What the picker's views call on the model.
class ShareScreenViewModelType {
public:
    virtual ~ShareScreenViewModelType() = default;
    virtual std::size_t numberOfItems() const = 0;
    virtual std::shared_ptr<SharedItemInfoProtocol> itemForSelectionAtIndex(std::size_t index) const = 0;
    virtual qint64 itemIdentifierForRow(std::size_t index) const = 0;
    virtual void didLoadView() = 0;
    virtual void didPressCloseButton() = 0;
    virtual void didPressShareButton() = 0;
    virtual void didSelectShareScreenMode(int mode) = 0;
    virtual void didSelectItemAtIndex(std::size_t index) = 0;
    virtual void didDeselectItemAtIndex(std::size_t index) = 0;
    // The warning's answer: OK or Cancel, and its "do not show again" box.
    virtual void didSelectShareScreenAllowed(bool allowed, bool suppressDialog) = 0;
    // Held weakly; the view outlives no model call.
    virtual void setViewDelegate(ShareScreenViewModelViewDelegate* delegate) = 0;
    virtual ShareScreenViewModelViewDelegate* viewDelegate() const = 0;
    // kShareItemNotFound when none.
    virtual std::size_t selectedItemIndex() const = 0;
    virtual std::size_t sharedItemIndex() const = 0;
    virtual qint64 sharedItemID() const = 0;
};

}  // namespace orvo
