/*
 * Puts a connecting overlay over a call view and takes it off again. loadView() builds the overlay
 * detached and hidden; showIn() makes it a child of the host and starts the indicator, and hide()
 * stops it and detaches the overlay for the next use. Ownership follows the parent: the host's
 * widget tree holds the overlay while it is attached, the controller otherwise. A button press
 * reaches the delegate through a weak pointer and does nothing once the delegate is gone.
 */
#include "Call/CallLoadingController.h"

#include <ZVControls/ZVBevelButton.h>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/ColoredView.h"
#include "UIControls/Utilities.h"
#include "UIControls/ZVCircularIndicator.h"

namespace orvo {

namespace {

// Follows its host's size while it is shown.
class FillHost final : public QObject {
public:
    FillHost(QWidget* view, QWidget* host) : QObject(view), view_(view) {
        host->installEventFilter(this);
        view->setGeometry(host->rect());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Comparing with the current parent ignores resizes of a host the overlay has left.
        // Returning false below lets the host handle the event too.
        if (event->type() == QEvent::Resize && view_ && watched == view_->parentWidget()) {
            view_->setGeometry(view_->parentWidget()->rect());
        }
        return false;
    }

private:
    QPointer<QWidget> view_;
};

}  // namespace

CallLoadingController::CallLoadingController(QObject* parent) : QObject(parent) {}

CallLoadingController::~CallLoadingController() {
    if (view_ && !view_->parentWidget()) {
        delete view_.data();
    }
}

void CallLoadingController::setEndCallButton(zvcontrols::ZVBevelButton* button) {
    // Drops the link to the previous button, which would otherwise still end the call; on first
    // use there is nothing to disconnect.
    disconnect(endCallConnection_);
    endCallButton_ = button;
    if (button) {
        endCallConnection_ =
            connect(button, &zvcontrols::ZVBevelButton::clicked, this, [this] { endCallAction(); });
    }
}

void CallLoadingController::loadView(AppClock* clock) {
    ORVO_DCHECK_GUI_THREAD();
    auto* view = new ColoredView;
    // Black like the video it covers: the grey text reads at 6:1.
    view->setBackgroundColor(Qt::black);
    auto* column = new QVBoxLayout(view);
    column->addStretch();
    auto* indicator = new ZVCircularIndicator(view);
    indicator->setClock(clock);
    indicator->setFixedSize(40, 40);
    column->addWidget(indicator, 0, Qt::AlignHCenter);
    auto* status = new QLabel(view);
    status->setAlignment(Qt::AlignCenter);
    column->addWidget(status);
    auto* end = new zvcontrols::ZVBevelButton(view);
    end->setImagePosition(zvcontrols::ImagePosition::ImageLeft);
    //% "Hang Up"
    end->setTitle(qtTrId("CallUI_Hang_Up"));
    end->setAccessibleName(end->text());
    end->setMinimumHeight(32);
    column->addWidget(end, 0, Qt::AlignHCenter);
    column->addStretch();
    view->hide();
    setView(view);
    setProgressIndicator(indicator);
    setStatusLabel(status);
    setEndCallButton(end);
    // Comes last because it styles only outlets that are already set.
    viewDidLoad();
}

void CallLoadingController::viewDidLoad() {
    ORVO_DCHECK_GUI_THREAD();
    if (statusLabel_) {
        QPalette palette = statusLabel_->palette();
        palette.setColor(QPalette::WindowText, greyTextColor());
        statusLabel_->setPalette(palette);
    }
    if (endCallButton_) {
        endCallButton_->updateTitleNormalColor(greyTextColor(), Qt::white);
        endCallButton_->setIsHoverTitleHighlightEnabled(true);
    }
}

void CallLoadingController::endCallAction() {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto d = delegate()) {
        d->didPressEndMeetingButton();
    }
}

void CallLoadingController::showIn(QWidget* host) {
    ORVO_DCHECK_GUI_THREAD();
    if (!view_ || !host) {
        return;
    }
    // Only a change of host needs a new filter, and the old one goes first. Showing again in the
    // same host just refits and raises the overlay.
    if (view_->parentWidget() != host) {
        delete filler_.data();
        view_->setParent(host);
        filler_ = new FillHost(view_, host);
    }
    view_->setGeometry(host->rect());
    view_->show();
    view_->raise();
    if (progressIndicator_) {
        progressIndicator_->start();
    }
    if (statusLabel_) {
        //% "Connecting..."
        statusLabel_->setText(qtTrId("ConnectingState_Label_Text"));
    }
}

void CallLoadingController::hide() {
    ORVO_DCHECK_GUI_THREAD();
    if (!isShown()) {
        return;
    }
    if (progressIndicator_) {
        progressIndicator_->stop();
    }
    view_->hide();
    // The filter goes before the parent is cleared, so the former host's resizes no longer reach
    // it.
    delete filler_.data();
    view_->setParent(nullptr);
}

bool CallLoadingController::isShown() const {
    // Measured against the parent, so an overlay in a host that is itself hidden still counts as
    // shown and hide() can detach it.
    return view_ && view_->parentWidget() && view_->isVisibleTo(view_->parentWidget());
}

}  // namespace orvo
