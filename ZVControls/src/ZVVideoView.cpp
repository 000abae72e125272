#include "ZVControls/ZVVideoView.h"

#include <QResizeEvent>
#include <QThread>

#include "ZVControls/ZVImageViews.h"
#include "ui_ZVVideoView.h"

namespace zvcontrols {

namespace {

constexpr const char* kContentIdentifier = "zvvideoview";
constexpr const char* kPipIdentifier = "zvpipview";

}  // namespace

ZVVideoView::ZVVideoView(QWidget* parent) : QWidget(parent) {
    const QList<QWidget*> views = loadForm(true);
    QList<QWidget*> unused;
    for (QWidget* view : views) {
        // A later view with the same identifier replaces an earlier one.
        if (view->objectName() == QLatin1String(kContentIdentifier)) {
            unused.append(contentView_.data());
            contentView_ = view;
        } else if (view->objectName() == QLatin1String(kPipIdentifier)) {
            unused.append(pipView_.data());
            pipView_ = view;
        } else {
            unused.append(view);
        }
    }
    qDeleteAll(unused);
    if (contentView_) {
        contentView_->setParent(this);
        contentView_->show();
    }
    layoutContent();
}

ZVVideoView::~ZVVideoView() {
    if (pipView_ && !pipView_->parentWidget()) {
        delete pipView_.data();
    }
}

QList<QWidget*> ZVVideoView::loadViewsFromNib() {
    return loadForm(false);
}

QList<QWidget*> ZVVideoView::loadForm(bool bindOutlets) {
    QWidget holder;
    Ui::ZVVideoViewNib form;
    form.setupUi(&holder);
    if (bindOutlets) {
        primaryVideoView_ = form.primaryVideoView;
        secondaryVideoView_ = form.secondaryVideoView;
    }
    QList<QWidget*> views = holder.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* view : views) {
        view->setParent(nullptr);
    }
    return views;
}

void ZVVideoView::setDualVideo(bool dualVideo) {
    dualVideo_ = dualVideo;
    setupVideoViews();
}

void ZVVideoView::setupVideoViews() {
    if (!dualVideo_) {
        if (secondaryVideoView_ && !secondaryVideoView_->isHidden()) {
            secondaryVideoView_->hide();
        }
        primaryLeading_ = 0;
    } else {
        if (secondaryVideoView_ && secondaryVideoView_->isHidden()) {
            secondaryVideoView_->show();
        }
        primaryLeading_ = width() / 2.0;
        secondaryTrailing_ = width() / 2.0;
    }
    layoutContent();
}

bool ZVVideoView::showPipView() const {
    return pipView_ && !pipView_->isHidden();
}

void ZVVideoView::setShowPipView(bool show) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, show] { setShowPipView(show); }, Qt::QueuedConnection);
        return;
    }
    const std::lock_guard<std::mutex> lock(pipLock_);
    if (pipView_ && show != showPipView()) {
        pipView_->setVisible(show);
    }
}

void ZVVideoView::setPipSize(const QSize& size) {
    pipSize_ = size;
    if (pipView_) {
        pipView_->setGeometry(QRect(QPoint(0, 0), size));
        pipView_->hide();
    }
}

void ZVVideoView::setPrimaryFrame(const QImage& frame) {
    showFrame(primaryVideoView_, frame);
}

void ZVVideoView::setSecondaryFrame(const QImage& frame) {
    showFrame(secondaryVideoView_, frame);
}

void ZVVideoView::setPipFrame(const QImage& frame) {
    showFrame(pipView_, frame);
}

void ZVVideoView::showFrame(QWidget* area, const QImage& frame) {
    if (!area) {
        return;
    }
    auto* picture = area->findChild<ZVAspectFillImageView*>(QString(), Qt::FindDirectChildrenOnly);
    if (!picture) {
        picture = new ZVAspectFillImageView(area);
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        picture->setFrame();
        picture->show();
    }
    picture->setImage(frame);
}

void ZVVideoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutContent();
}

void ZVVideoView::layoutContent() {
    if (!contentView_) {
        return;
    }
    // The content pinned to the view's edges; the primary area from its
    // leading margin to the right edge, the secondary from the left edge to
    // its trailing margin.
    contentView_->setGeometry(rect());
    const double W = width();
    const double H = height();
    if (primaryVideoView_) {
        primaryVideoView_->setGeometry(
            QRectF(primaryLeading_, 0, qMax(0.0, W - primaryLeading_), H).toRect());
    }
    if (secondaryVideoView_) {
        secondaryVideoView_->setGeometry(
            QRectF(0, 0, qMax(0.0, W - secondaryTrailing_), H).toRect());
    }
}

}  // namespace zvcontrols
