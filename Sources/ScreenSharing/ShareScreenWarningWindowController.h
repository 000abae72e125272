// The data-sharing warning shown over the call window before the first
// share: OK, Cancel and the box that suppresses later warnings. Escape and
// closing the window answer as Cancel. GUI thread only.
#pragma once

#include <QDialog>

#include <memory>

class QCheckBox;
class QLabel;

namespace Ui {
class ShareScreenWarningWindowController;
}

namespace orvo {

class ColoredView;
class HVNFlatButton;
class ShareScreenWarningWindowController;

class ShareScreenWarningWindowControllerDelegate {
public:
    virtual ~ShareScreenWarningWindowControllerDelegate() = default;
    virtual void shareScreenWarningWindowControllerDidStop(
        ShareScreenWarningWindowController* controller) = 0;
};

class ShareScreenWarningWindowController final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kResponseOK = 0;
    static constexpr int kResponseCancel = 1;

    explicit ShareScreenWarningWindowController(QWidget* parent = nullptr);
    ~ShareScreenWarningWindowController() override;

    // Not owned; cleared by its owner before it goes.
    void setDelegate(ShareScreenWarningWindowControllerDelegate* delegate) { delegate_ = delegate; }
    ShareScreenWarningWindowControllerDelegate* delegate() const { return delegate_; }
    // kResponseOK after OK, kResponseCancel after Cancel (and before any).
    int response() const { return response_; }
    bool isSuppressMessageSelected() const;

    QLabel* messageTextField() const;
    QCheckBox* suppressMessageCheckBox() const;
    HVNFlatButton* okButton() const;
    HVNFlatButton* cancelButton() const;
    ColoredView* backgroundView() const;

    void okAction();
    void cancelAction();
    // Hides the window and tells the delegate, once.
    void stopModal();

    void accept() override { okAction(); }
    void reject() override { cancelAction(); }

private:
    std::unique_ptr<Ui::ShareScreenWarningWindowController> ui_;
    ShareScreenWarningWindowControllerDelegate* delegate_ = nullptr;
    int response_ = kResponseCancel;
    bool stopped_ = false;
};

}  // namespace orvo
