// A share picker model and item records that record what the views ask and
// answer what the test sets.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "ScreenSharing/ShareScreenViewModelType.h"

namespace orvo::test {

// Stands in for the share picker's model and its rows, so a view can be driven from a test: what
// the view asks is written to lists, and the answers come from public fields the test fills in. An
// image request may be answered at once from `cached`, while a refresh is held in `pending` until
// the test calls deliver(). The model hands out the rows in `items` and reports its selection from
// `selected`, which recorded clicks do not change.
class FakeSharedItem final : public SharedItemInfoProtocol {
public:
    struct Request {
        QSize boundingSize;
        bool refreshNeeded;
    };

    FakeSharedItem(QString title, qint64 id, QImage icon)
        : title_(std::move(title)), id_(id), icon_(std::move(icon)) {}

    QString title() const override { return title_; }
    QImage icon() const override { return icon_; }
    qint64 itemID() const override { return id_; }
    bool loadImageWithBoundingSize(QSize boundingSize, bool refreshNeeded,
                                   Completion completion) override {
        requests.push_back({boundingSize, refreshNeeded});
        // Only a refresh keeps its completion, replacing an earlier one. With `cached` set and
        // refreshNeeded true the completion runs twice: now with the cached image, and again at
        // deliver().
        if (refreshNeeded) {
            pending = completion;
        }
        if (!cached.isNull()) {
            completion(cached, QString());
            return true;
        }
        return false;
    }
    void cancelImageLoading() override { cancelled = true; }

    // The capture answers; a cancelled record delivers nothing unless
    // `ignoresCancel` (a late answer that slipped through).
    void deliver(const QImage& image, const QString& error = QString()) {
        if (pending && (!cancelled || ignoresCancel)) {
            // Runs a copy, because the completion may ask for another image and overwrite
            // `pending` while it is still running. `pending` stays set, so a test can deliver more
            // than once.
            Completion completion = pending;
            completion(image, error);
        }
    }

    QImage cached;
    std::vector<Request> requests;
    Completion pending;
    // Stays true once set; a later load does not clear it.
    bool cancelled = false;
    bool ignoresCancel = false;

private:
    QString title_;
    qint64 id_;
    QImage icon_;
};

class FakeShareScreenViewModel final : public ShareScreenViewModelType {
public:
    std::size_t numberOfItems() const override { return items.size(); }
    std::shared_ptr<SharedItemInfoProtocol> itemForSelectionAtIndex(
        std::size_t index) const override {
        return index < items.size() ? items[index] : nullptr;
    }
    qint64 itemIdentifierForRow(std::size_t index) const override {
        return index < items.size() ? items[index]->itemID() : 0;
    }
    void didLoadView() override {
        calls << QStringLiteral("didLoadView");
        // Runs after the call is recorded, so a test can answer the load from inside it, for
        // example through `view`.
        if (onLoad) {
            onLoad();
        }
    }
    void didPressCloseButton() override { calls << QStringLiteral("close"); }
    void didPressShareButton() override { calls << QStringLiteral("share"); }
    void didSelectShareScreenMode(int mode) override {
        calls << QStringLiteral("mode %1").arg(mode);
    }
    void didSelectItemAtIndex(std::size_t index) override {
        calls << QStringLiteral("select %1").arg(index);
    }
    void didDeselectItemAtIndex(std::size_t index) override {
        calls << QStringLiteral("deselect %1").arg(index);
    }
    void didSelectShareScreenAllowed(bool allowed, bool suppressDialog) override {
        calls << QStringLiteral("allowed %1 %2").arg(allowed).arg(suppressDialog);
    }
    void setViewDelegate(ShareScreenViewModelViewDelegate* delegate) override { view = delegate; }
    ShareScreenViewModelViewDelegate* viewDelegate() const override { return view; }
    std::size_t selectedItemIndex() const override { return selected; }
    std::size_t sharedItemIndex() const override {
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Zero means nothing is shared, so a row whose identifier is 0 never matches. With
            // identifiers 5, 6, 7 and sharedID 6 the result is 1.
            if (sharedID != 0 && items[i]->itemID() == sharedID) {
                return i;
            }
        }
        return kShareItemNotFound;
    }
    qint64 sharedItemID() const override { return sharedID; }

    std::vector<std::shared_ptr<FakeSharedItem>> items;
    std::size_t selected = kShareItemNotFound;
    qint64 sharedID = 0;
    ShareScreenViewModelViewDelegate* view = nullptr;
    std::function<void()> onLoad;
    QStringList calls;
};

}  // namespace orvo::test
