// The panels of later modules as the call window gets them: the
// virtual-background panel (controller and view model in one) and the share
// picker's coordinator, whose picker is a white sheet with one button.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "Call/IBackgroundImageCoordinator.h"
#include "Call/IShareScreenCoordinator.h"
#include "UIControls/ColoredView.h"

namespace orvo::test {

// One object plays the panel, its controller and its view model, so a test can read through one
// pointer what the window passed to any of them.
class FakeBackgroundPanel final : public QWidget,
                                  public IBackgroundImageViewController,
                                  public IBackgroundImageViewModel {
public:
    FakeBackgroundPanel() { setAccessibleName(QStringLiteral("Background")); }
    // The getter is const but hands out a pointer that can modify, hence the cast. The result is
    // this same object, so it lives exactly as long as the panel.
    IBackgroundImageViewModel* viewModel() const override {
        return const_cast<FakeBackgroundPanel*>(this);
    }
    // Only remembers the view: it isn't reparented or laid out, and its ownership doesn't change.
    void didSetPreviewView(QWidget* view) override { preview = view; }
    void setPreviewStateCallViewController(PreviewState state) override { stored = state; }
    PreviewState previewStateCallViewController() const override { return stored; }

    PreviewState stored = PreviewStateAutoOff;
    QWidget* preview = nullptr;
};

// Keeps the delegate and the picker for tests to use and ignores the controllers and settings it
// is given.
class FakeShareScreenCoordinator final : public IShareScreenCoordinator {
public:
    // The QPointer turns null when a Qt parent has already destroyed the picker, so this deletes
    // only a picker that still exists.
    ~FakeShareScreenCoordinator() override { delete picker_.data(); }
    void setDelegate(std::weak_ptr<ShareScreenCoordinatorDelegate> d) override {
        delegate = std::move(d);
    }
    void setScreenSharingController(std::shared_ptr<IScreenSharingController>) override {}
    void setWindowListMonitor(std::shared_ptr<IWindowListMonitor>) override {}
    void setAppSettings(AppSettings*) override {}
    void setCallSessionController(std::shared_ptr<CallSessionController>) override {}
    QWidget* createRootViewController() override {
        // Repeated calls return the same widget. If the picker was destroyed with its window, the
        // QPointer is null again and a new picker with a new button is built.
        if (!picker_) {
            auto* picker = new ColoredView;
            picker->setBackgroundColor(Qt::white);
            picker->setAccessibleName(QStringLiteral("Share picker"));
            auto* layout = new QVBoxLayout(picker);
            shareButton = new QPushButton(QStringLiteral("Share"), picker);
            shareButton->setAccessibleName(shareButton->text());
            // The stretch takes the free height and so keeps the button at the bottom of the
            // sheet.
            layout->addStretch();
            layout->addWidget(shareButton);
            picker_ = picker;
        }
        return picker_;
    }
    // Null before the first createRootViewController and after the picker is destroyed.
    QWidget* rootViewController() const override { return picker_; }
    // Only counted; the picker stays as it is.
    void hideDialogs() override { ++dialogsHidden; }

    // Weak, so the fake doesn't keep its delegate alive. A test must lock it before use.
    std::weak_ptr<ShareScreenCoordinatorDelegate> delegate;
    // Belongs to the picker and is replaced whenever a new one is built, so read it after
    // createRootViewController.
    QPushButton* shareButton = nullptr;
    int dialogsHidden = 0;

private:
    QPointer<QWidget> picker_;
};

}  // namespace orvo::test
