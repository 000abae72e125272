#pragma once

// A text annotation on the canvas: a rounded translucent box with an editor
// inside. The model (AnnotationTextItem) keeps the editor's string and the
// box's size; the editor mirrors it both ways.

#include <QTextEdit>

#include <functional>

#include "Annotation/HVNAnnotationView.h"

namespace orvo {

class AnnotationTextItem;

// The editor: Return and keypad Enter go to the box first.
class HVNAnnotationTextField : public QTextEdit {
    Q_OBJECT
public:
    using ReturnHandler = std::function<bool(bool shift)>;
    explicit HVNAnnotationTextField(QWidget* parent);
    // Answers whether it took the key.
    void setReturnHandler(ReturnHandler handler) { onReturn_ = std::move(handler); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ReturnHandler onReturn_;
};

class HVNAnnotationTextView : public HVNAnnotationView {
    Q_OBJECT
public:
    HVNAnnotationTextView(std::shared_ptr<AnnotationTextItem> item, QWidget* canvas);

    AnnotationTextItem& textItem() const;
    HVNAnnotationTextField* textField() const { return field_; }
    // Switches editing and gives the keys to the editor or takes them back.
    void setEditing(bool editing);
    // The model's editor string, insertion point, size and colour shown.
    void syncFromModel();
    // Ends typing: the editor's string becomes the text and the delegate
    // hears of it, as Return does.
    void commit();

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintBorder(QPainter& painter) override;
    void keyPressEvent(QKeyEvent* event) override;
    void modelChanged() override { syncFromModel(); }
    void takeKeys() override;

private:
    void fieldTextChanged();
    bool fieldReturn(bool shift);

    HVNAnnotationTextField* field_;
    bool syncing_ = false;
};

}  // namespace orvo
