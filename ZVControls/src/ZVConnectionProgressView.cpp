/*
 * Shows the progress of a connection: a background, a logo, two text lines and a bar, all taken
 * from a form. The constructor loads the form, keeps its content view and records the logo's
 * margins; from then on layoutContent() places the parts by hand on each resize. A state change is
 * turned into a name, looked up in a table and, if found, passed on as the bar's value. Accessors
 * tolerate parts that are absent.
 */
#include "ZVControls/ZVConnectionProgressView.h"

#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "ui_ZVConnectionProgressView.h"

namespace zvcontrols {

namespace {

constexpr const char* kContentIdentifier = "zvconnectionprogressview";
// How far the logo sits above the vertical centre.
constexpr double kLogoLift = 50;

QImage imageOf(const QLabel* label) {
    return label ? label->pixmap().toImage() : QImage();
}

}  // namespace

// The returned names are the keys looked up in valueForState_, so renaming one here means renaming
// its entry there. An unknown state gives no name.
std::optional<QString> zvConnectionProgressViewStateToString(unsigned state) {
    switch (state) {
        case ZVConnectionProgressViewActiveState:
            return QStringLiteral("ZVConnectionProgressViewActiveState");
        case ZVConnectionProgressViewDialingState:
            return QStringLiteral("ZVConnectionProgressViewDialingState");
        case ZVConnectionProgressViewRingingState:
            return QStringLiteral("ZVConnectionProgressViewRingingState");
        case ZVConnectionProgressViewHoldState:
            return QStringLiteral("ZVConnectionProgressViewHoldState");
        case ZVConnectionProgressViewRemoteHoldState:
            return QStringLiteral("ZVConnectionProgressViewRemoteHoldState");
        case ZVConnectionProgressViewPreparingState:
            return QStringLiteral("ZVConnectionProgressViewPreparingState");
        case ZVConnectionProgressViewInvitingState:
            return QStringLiteral("ZVConnectionProgressViewInvitingState");
        default:
            return std::nullopt;
    }
}

ZVConnectionProgressView::ZVConnectionProgressView(QWidget* parent) : QWidget(parent) {
    const QList<QWidget*> views = loadForm(true);
    for (QWidget* view : views) {
        // The first view with the expected name is kept; the others were detached by loadForm()
        // and have no owner, so they are deleted here.
        if (!contentView_ && view->objectName() == QLatin1String(kContentIdentifier)) {
            contentView_ = view;
        } else {
            delete view;
        }
    }
    if (contentView_) {
        // Read before setGeometry() below overwrites it, because the logo's margins are measured
        // against the form's original size.
        const QRect design = contentView_->geometry();
        contentView_->setParent(this);
        contentView_->setGeometry(rect());
        contentView_->show();
        if (logoView_) {
            // The form's placement as the margins' starting constants.
            const QRect logo = logoView_->geometry();
            // QRect::right() is x + width - 1, hence the extra 1. A logo at x 100, 200 wide, in a
            // 400 wide form has right() 299 and a trailing margin of 100.
            logoMargins_ = QMarginsF(logo.x(), logo.y(), design.width() - logo.right() - 1,
                                     design.height() - logo.bottom() - 1);
        }
    }
    valueForState_ = {
        {QStringLiteral("ZVConnectionProgressViewPreparingState"), 40},
        {QStringLiteral("ZVConnectionProgressViewInitialState"), 60},
        {QStringLiteral("ZVConnectionProgressViewRingingState"), 80},
        {QStringLiteral("ZVConnectionProgressViewActiveState"), 100},
    };
    layoutContent();
}

ZVConnectionProgressView::~ZVConnectionProgressView() = default;

// Builds a new set of views on each call. They have no parent, so the caller owns them, and the
// parts shown by this widget are left untouched.
QList<QWidget*> ZVConnectionProgressView::loadViewsFromNib() {
    return loadForm(false);
}

QList<QWidget*> ZVConnectionProgressView::loadForm(bool bindOutlets) {
    QWidget holder;
    Ui::ZVConnectionProgressViewNib form;
    form.setupUi(&holder);
    if (bindOutlets) {
        backgroungView_ = form.backgroungView;
        logoView_ = form.logoView;
        label1_ = form.label1;
        label2_ = form.label2;
        progressIndicator_ = form.progressIndicator;
    }
    QList<QWidget*> views = holder.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // The holder deletes its children when it goes out of scope, so they must be detached before
    // the return.
    for (QWidget* view : views) {
        view->setParent(nullptr);
    }
    return views;
}

void ZVConnectionProgressView::setState(unsigned state) {
    if (state == state_) {
        return;
    }
    // Stored before the lookup, so a state without a name or a table entry is still remembered
    // while the bar keeps its value.
    state_ = state;
    const std::optional<QString> key = zvConnectionProgressViewStateToString(state);
    if (!key) {
        return;
    }
    const auto found = valueForState_.constFind(*key);
    if (found != valueForState_.constEnd() && found->canConvert<double>()) {
        setValue(found->toDouble());
    }
}

QImage ZVConnectionProgressView::backImage() const {
    return imageOf(backgroungView_);
}

void ZVConnectionProgressView::setBackImage(const QImage& image) {
    if (backgroungView_) {
        backgroungView_->setPixmap(QPixmap::fromImage(image));
    }
}

QImage ZVConnectionProgressView::logoImage() const {
    return imageOf(logoView_);
}

void ZVConnectionProgressView::setLogoImage(const QImage& image) {
    if (logoView_) {
        logoView_->setPixmap(QPixmap::fromImage(image));
    }
    // The size is in device-independent units: a 200 by 100 pixel image with a ratio of 2 gives a
    // 100 by 50 logo. The zero position has no effect, since only the size is used.
    setLogoFrame(QRect(QPoint(0, 0), image.deviceIndependentSize().toSize()));
}

QRect ZVConnectionProgressView::logoFrame() const {
    return logoView_ ? logoView_->geometry() : QRect();
}

// Uses only the frame's size: the logo is centred across and its middle is put kLogoLift above the
// view's centre. In a 400 by 300 view, a 100 by 60 logo gets leading and trailing 150, bottom 150
// - (30 - 50) = 170 and top 70, so its middle is at y 100.
void ZVConnectionProgressView::setLogoFrame(const QRect& frame) {
    if (!logoView_) {
        return;
    }
    const double W = width();
    const double H = height();
    const double w = frame.width();
    const double h = frame.height();
    const double leading = (W - w) / 2;
    const double trailing = W - (w + leading);
    const double bottom = H / 2 - (h / 2 - kLogoLift);
    const double top = H - bottom - h;
    // Margins are kept, not the size, so a later resize of the view stretches or shrinks the logo.
    logoMargins_ = QMarginsF(leading, top, trailing, bottom);
    layoutContent();
}

QString ZVConnectionProgressView::title1() const {
    return label1_ ? label1_->text() : QString();
}

void ZVConnectionProgressView::setTitle1(const QString& title) {
    if (label1_) {
        label1_->setText(title);
    }
    // A screen reader names the bar by the first line.
    if (progressIndicator_) {
        progressIndicator_->setAccessibleName(title);
    }
}

QString ZVConnectionProgressView::title2() const {
    return label2_ ? label2_->text() : QString();
}

void ZVConnectionProgressView::setTitle2(const QString& title) {
    if (label2_) {
        label2_->setText(title);
    }
}

// Reads the bar itself, so the result is the rounded and clamped value, not the number passed to
// setValue().
double ZVConnectionProgressView::value() const {
    return progressIndicator_ ? progressIndicator_->value() : 0;
}

void ZVConnectionProgressView::setValue(double value) {
    // NaN and infinities are ignored, because lround() has no meaningful result for them. With a
    // range of 0 to 100, 120 becomes 100 and 39.5 becomes 40.
    if (progressIndicator_ && std::isfinite(value)) {
        progressIndicator_->setValue(static_cast<int>(std::lround(std::clamp(
            value, double(progressIndicator_->minimum()), double(progressIndicator_->maximum())))));
    }
}

void ZVConnectionProgressView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutContent();
}

// Both the constructor and resizeEvent() rely on this to place the parts. For a height of 300 the
// lines start at y 170 and 194 and the bar at 226.
void ZVConnectionProgressView::layoutContent() {
    if (!contentView_) {
        return;
    }
    // The content pinned to the view's edges.
    contentView_->setGeometry(rect());
    const int W = width();
    const int H = height();
    if (backgroungView_) {
        backgroungView_->setGeometry(0, 0, W, H);
    }
    if (logoView_) {
        const QMarginsF& m = logoMargins_;
        logoView_->setGeometry(
            QRectF(m.left(), m.top(), W - m.left() - m.right(), H - m.top() - m.bottom()).toRect());
    }
    // The lines and the bar below the centre.
    const int inset = 20;
    if (label1_) {
        label1_->setGeometry(inset, H / 2 + 20, W - 2 * inset, 20);
    }
    if (label2_) {
        label2_->setGeometry(inset, H / 2 + 44, W - 2 * inset, 20);
    }
    if (progressIndicator_) {
        progressIndicator_->setGeometry(2 * inset, H / 2 + 76, W - 4 * inset, 12);
    }
}

}  // namespace zvcontrols
