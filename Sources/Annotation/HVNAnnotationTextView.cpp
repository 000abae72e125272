/*
 * Keeps a Qt text editor and a text model in step, whichever of the two changes. Typing raises
 * textChanged, fieldTextChanged hands the string and cursor position to the model, and
 * syncFromModel writes the model's geometry, font, colour, text and cursor back into the editor.
 * The syncing_ flag breaks that loop: while it is set, the editor's change signals are ignored.
 * Keyboard focus follows the model's isFirstResponder, so a change of editing state needs a sync
 * after it.
 */
#include "Annotation/HVNAnnotationTextView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include "Annotation/AnnotationTextMeasurerQt.h"
#include "Annotation/AnnotationTextModel.h"

namespace orvo {
namespace {

bool isReturn(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// NSTextAlignment's values: 0 left, 1 right, 2 centre, 3 justified,
// 4 natural.
Qt::Alignment toQtAlignment(std::int64_t alignment) {
    // Right is 1 and centre is 2 here; natural (4) shares the default with 0 and unknown values,
    // so it comes out left.
    switch (alignment) {
    case 1: return Qt::AlignRight;
    case 2: return Qt::AlignHCenter;
    case 3: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
    }
}

QString toQString(const std::u16string& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

HVNAnnotationTextField::HVNAnnotationTextField(QWidget* parent) : QTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAcceptRichText(false);
    // With no viewport fill and a transparent Base, the translucent box painted by the parent
    // shows behind the text.
    viewport()->setAutoFillBackground(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    // QTextDocument's default margin would push the text inwards from the frame the model gives.
    document()->setDocumentMargin(0);
}

void HVNAnnotationTextField::keyPressEvent(QKeyEvent* event) {
    // A handled Return skips QTextEdit, so the editor inserts no line break of its own. With no
    // handler, or one that answers false, the key is ordinary input.
    if (isReturn(event) && onReturn_ && onReturn_(event->modifiers() & Qt::ShiftModifier))
        return;
    QTextEdit::keyPressEvent(event);
}

HVNAnnotationTextView::HVNAnnotationTextView(std::shared_ptr<AnnotationTextItem> item,
    QWidget* canvas)
    : HVNAnnotationView(item, canvas), field_(new HVNAnnotationTextField(this)) {
    setFocusPolicy(Qt::ClickFocus);
    field_->setReturnHandler([this](bool shift) { return fieldReturn(shift); });
    connect(field_, &QTextEdit::textChanged, this, [this] { fieldTextChanged(); });
    syncFromModel();
}

AnnotationTextItem& HVNAnnotationTextView::textItem() const {
    return static_cast<AnnotationTextItem&>(item());
}

void HVNAnnotationTextView::setEditing(bool editing) {
    textItem().setEditing(editing);
    syncFromModel();
}

void HVNAnnotationTextView::syncFromModel() {
    AnnotationTextItem& model = textItem();
    // The box is sized to its text, so the editor is placed first and never
    // scrolls.
    syncGeometry();
    field_->setGeometry(toLocal(model.editorFrame()).toRect());
    syncing_ = true;
    if (auto font = model.font())
        field_->setFont(toQFont(*font));
    QPalette palette = field_->palette();
    const AnnotationColor c = model.foregroundColor();
    palette.setColor(QPalette::Text,
        QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
            static_cast<float>(c.blue), static_cast<float>(c.alpha)));
    field_->setPalette(palette);
    field_->setLineWrapMode(model.multiline() ? QTextEdit::WidgetWidth
                                              : QTextEdit::NoWrap);
    // Read after setLineWrapMode, which stores its wrap mode in this same option; changing only
    // the alignment keeps it.
    QTextOption option = field_->document()->defaultTextOption();
    const Qt::Alignment alignment = toQtAlignment(model.textAlignment().value_or(0));
    if (option.alignment() != alignment) {
        option.setAlignment(alignment);
        field_->document()->setDefaultTextOption(option);
    }
    const QString text = toQString(model.editorText());
    // setPlainText resets the cursor and the undo history, so it is skipped when the editor
    // already holds the model's string.
    if (field_->toPlainText() != text)
        field_->setPlainText(text);
    // textCursor() returns a copy, so the moved cursor has to be set back. setPosition also drops
    // any selection.
    QTextCursor cursor = field_->textCursor();
    cursor.setPosition(static_cast<int>(model.insertionPoint()));
    field_->setTextCursor(cursor);
    // Setting the cursor can scroll the editor towards it, so the scroll bars go back to zero only
    // afterwards.
    field_->verticalScrollBar()->setValue(0);
    field_->horizontalScrollBar()->setValue(0);
    syncing_ = false;
    // Outside editing, presses on the text move and select the box.
    field_->setAttribute(Qt::WA_TransparentForMouseEvents, !model.isFirstResponder());
    if (model.isFirstResponder()) {
        if (!field_->hasFocus())
            field_->setFocus();
    } else if (field_->hasFocus()) {
        // Editing is over but the editor still has the focus; the box takes it so that later keys
        // reach its own keyPressEvent.
        setFocus();
    }
}

void HVNAnnotationTextView::commit() {
    AnnotationTextItem& model = textItem();
    if (!model.isFirstResponder())
        return;
    syncing_ = true;
    // Text and cursor are handed over before model.commit(), so that the commit works on what the
    // editor shows now.
    model.setEditorText(field_->toPlainText().toStdU16String(),
        static_cast<std::size_t>(field_->textCursor().position()));
    syncing_ = false;
    model.commit();
    syncFromModel();
}

void HVNAnnotationTextView::takeKeys() {
    if (textItem().isFirstResponder())
        field_->setFocus();
    else
        setFocus();
}

void HVNAnnotationTextView::fieldTextChanged() {
    if (syncing_)
        return;
    textItem().setEditorText(field_->toPlainText().toStdU16String(),
        static_cast<std::size_t>(field_->textCursor().position()));
    syncFromModel();
}

bool HVNAnnotationTextView::fieldReturn(bool shift) {
    AnnotationTextItem& model = textItem();
    if (!model.isFirstResponder())
        return false;
    // The insertion point may have moved without a change of text.
    syncing_ = true;
    model.setEditorText(field_->toPlainText().toStdU16String(),
        static_cast<std::size_t>(field_->textCursor().position()));
    syncing_ = false;
    model.returnInEditor(shift);
    syncFromModel();
    return true;
}

void HVNAnnotationTextView::keyPressEvent(QKeyEvent* event) {
    if (isReturn(event)) {
        textItem().returnInView();
        syncFromModel();
    }
    HVNAnnotationView::keyPressEvent(event);
}

void HVNAnnotationTextView::paintEvent(QPaintEvent* event) {
    {
        // The block ends this painter before the base class paints, since a widget may have only
        // one active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.4f));
        painter.drawRoundedRect(rect(), 5, 5);
    }
    HVNAnnotationView::paintEvent(event);
}

void HVNAnnotationTextView::paintBorder(QPainter& painter) {
    // Two handles and no dashed border.
    painter.setPen(QPen(Qt::gray, 1));
    painter.setBrush(Qt::white);
    for (const auto& handle : textItem().handleFrames())
        painter.drawRoundedRect(toLocal(handle), 4, 4);
}

}  // namespace orvo
