// The connecting overlay of the call view: a status text, a spinning
// indicator and an end-call button. The call view shows and hides it and is
// its delegate; the outlets are weak and may be set one by one or made
// together by loadView.
#pragma once

#include <ZVControls/ZVBevelButton.h>
#include <QLabel>
#include <QObject>
#include <QPointer>

#include <memory>

#include "UIControls/ColoredView.h"
#include "UIControls/ZVCircularIndicator.h"

namespace orvo {

class AppClock;

class CallLoadingControllerDelegate {
public:
    virtual ~CallLoadingControllerDelegate() = default;
    virtual void didPressEndMeetingButton() = 0;
};

class CallLoadingController final : public QObject {
    Q_OBJECT

public:
    explicit CallLoadingController(QObject* parent = nullptr);
    // A detached overlay is the controller's to delete.
    ~CallLoadingController() override;

    void setDelegate(std::weak_ptr<CallLoadingControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<CallLoadingControllerDelegate> delegate() const { return delegate_.lock(); }

    ColoredView* view() const { return view_; }
    void setView(ColoredView* view) { view_ = view; }
    zvcontrols::ZVBevelButton* endCallButton() const { return endCallButton_; }
    void setEndCallButton(zvcontrols::ZVBevelButton* button);
    QLabel* statusLabel() const { return statusLabel_; }
    void setStatusLabel(QLabel* label) { statusLabel_ = label; }
    ZVCircularIndicator* progressIndicator() const { return progressIndicator_; }
    void setProgressIndicator(ZVCircularIndicator* indicator) { progressIndicator_ = indicator; }

    // Makes the overlay with its three outlets (detached), then viewDidLoad.
    void loadView(AppClock* clock = nullptr);
    // Once the outlets are set: the status text grey, the end-call title grey
    // and white under the pointer.
    void viewDidLoad();
    void endCallAction();

    // The owner's steps: the overlay over the whole of `host` with the
    // indicator running and the connecting text; and taken out again
    // (nothing when not shown).
    void showIn(QWidget* host);
    void hide();
    bool isShown() const;

private:
    std::weak_ptr<CallLoadingControllerDelegate> delegate_;
    QPointer<ColoredView> view_;
    QPointer<zvcontrols::ZVBevelButton> endCallButton_;
    QPointer<QLabel> statusLabel_;
    QPointer<ZVCircularIndicator> progressIndicator_;
    QMetaObject::Connection endCallConnection_;
    // Keeps the shown overlay the host's size.
    QPointer<QObject> filler_;
};

}  // namespace orvo
