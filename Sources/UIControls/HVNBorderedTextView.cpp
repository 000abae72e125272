/*
 * Pairs a text editor that paints its own placeholder with a box whose border shows focus and
 * errors. A focus change reaches the editor, which repaints and then tells its delegate; the box
 * is that delegate and hands the change to its BoxBorderState along with the background view.
 * Insets take effect in two steps: they are stored first, then updateConstraints() copies them and
 * lays the editor out.
 */
#include "UIControls/HVNBorderedTextView.h"

#include <QPainter>
#include <QScrollBar>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/Utilities.h"

namespace orvo {

HVNPlaceHolderTextView::HVNPlaceHolderTextView(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // The placeholder spans the viewport, so the first typed character or the last deleted one has
    // to repaint all of it, not just the changed line.
    connect(this, &QTextEdit::textChanged, viewport(), qOverload<>(&QWidget::update));
}

void HVNPlaceHolderTextView::setPlaceHolderString(const QString& text, const QColor& color) {
    placeHolderString_ = text;
    placeHolderColor_ = color;
    setAccessibleName(text);
    viewport()->update();
}

bool HVNPlaceHolderTextView::showsPlaceHolder() const {
    return !placeHolderString_.isEmpty() && document()->isEmpty() && !hasFocus();
}

// The delegate is kept as a QObject, so the cast crosses over to the interface. It gives null when
// no delegate is set, when the object has been destroyed or when it does not implement the
// interface; the callers then skip the notice.
HVNPlaceHolderTextViewDelegate* HVNPlaceHolderTextView::responder() const {
    return dynamic_cast<HVNPlaceHolderTextViewDelegate*>(responderDelegate_.data());
}

void HVNPlaceHolderTextView::focusInEvent(QFocusEvent* event) {
    // Focus decides whether the placeholder shows, so gaining or losing it needs a repaint even
    // though the text is the same.
    viewport()->update();
    QTextEdit::focusInEvent(event);
    if (auto* d = responder()) {
        d->placeHolderTextViewDidBecomeFirstResponder(this);
    }
}

void HVNPlaceHolderTextView::focusOutEvent(QFocusEvent* event) {
    viewport()->update();
    QTextEdit::focusOutEvent(event);
    if (auto* d = responder()) {
        d->placeHolderTextViewDidResignFirstResponder(this);
    }
}

void HVNPlaceHolderTextView::paintEvent(QPaintEvent* event) {
    // The editor paints first, as its background would otherwise cover the placeholder.
    QTextEdit::paintEvent(event);
    if (!showsPlaceHolder()) {
        return;
    }
    QPainter painter(viewport());
    painter.setPen(placeHolderColor_);
    // The document's own margin puts the placeholder where typed text begins.
    const double margin = document()->documentMargin();
    painter.drawText(QRectF(viewport()->rect()).adjusted(margin, margin, -margin, -margin),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, placeHolderString_);
}

HVNBorderedTextView::HVNBorderedTextView(QWidget* parent) : QWidget(parent) {
    border_.normal = lightLightGrayColor();
    border_.focus = colorWithHex(QStringLiteral("#1590D4"), 1);
    border_.error = colorWithHex(QStringLiteral("#F93B3D"), 1);
    backgroundView_ = new ColoredView(this);
    backgroundView_->setBackgroundColor(Qt::white);
    backgroundView_->setBorderColor(border_.normal);
    backgroundView_->setCornerRadius(4);
    backgroundView_->setBorderWidth(1);
    edgeInsets_ = QMarginsF(10, 10, 10, 10);
    // A child of the background view, so its geometry is in that view's coordinates.
    textView_ = new HVNPlaceHolderTextView(backgroundView_);
    textView_->resize(200, 100);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setAttribute(Qt::WA_MacShowFocusRect, false);
    textView_->setResponderDelegate(this);
    updateConstraints();
}

void HVNBorderedTextView::setErrorLabel(QLabel* label) {
    border_.setErrorLabel(label);
}

QString HVNBorderedTextView::text() const {
    return textView_->toPlainText();
}

void HVNBorderedTextView::setText(const QString& text) {
    ORVO_DCHECK_GUI_THREAD();
    textView_->setPlainText(text.isNull() ? QStringLiteral("") : text);
}

QString HVNBorderedTextView::placeholder() const {
    return textView_->placeHolderString();
}

void HVNBorderedTextView::setPlaceholder(const QString& placeholder) {
    textView_->setPlaceHolderString(placeholder, QColor(0xAA, 0xAA, 0xAA));
}

void HVNBorderedTextView::setErrorMessage(const QString& message) {
    ORVO_DCHECK_GUI_THREAD();
    border_.setErrorMessage(message, backgroundView_);
}

void HVNBorderedTextView::placeHolderTextViewDidBecomeFirstResponder(HVNPlaceHolderTextView*) {
    border_.didBecomeFirstResponder(backgroundView_);
}

void HVNBorderedTextView::placeHolderTextViewDidResignFirstResponder(HVNPlaceHolderTextView*) {
    border_.didResignFirstResponder(backgroundView_);
}

void HVNBorderedTextView::updateConstraints() {
    appliedInsets_ = edgeInsets_;
    layoutScrollView();
}

void HVNBorderedTextView::layoutScrollView() {
    backgroundView_->setGeometry(rect());
    // With insets of 10, a box of 220 x 120 gives the editor 200 x 100 at (10, 10).
    textView_->setGeometry(QRectF(backgroundView_->rect()).marginsRemoved(appliedInsets_).toRect());
}

void HVNBorderedTextView::resizeEvent(QResizeEvent*) {
    layoutScrollView();
}

QSize HVNBorderedTextView::sizeHint() const {
    return QSize(200 + qRound(edgeInsets_.left() + edgeInsets_.right()),
                 100 + qRound(edgeInsets_.top() + edgeInsets_.bottom()));
}

}  // namespace orvo
