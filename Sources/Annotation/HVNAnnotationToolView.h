// The tool palette's view: its undo, redo and delete keys go to the edit
// responder.
#pragma once

#include <QWidget>

namespace orvo {

class HVNAnnotationEditResponder;

class HVNAnnotationToolView : public QWidget {
    Q_OBJECT

public:
    explicit HVNAnnotationToolView(QWidget* parent = nullptr);

    HVNAnnotationEditResponder* editResponder() const { return editResponder_; }
    void setEditResponder(HVNAnnotationEditResponder* responder) { editResponder_ = responder; }

    // Forwarded to the edit responder when one is set.
    void undo();
    void redo();
    void delete_();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    HVNAnnotationEditResponder* editResponder_ = nullptr;
};

}  // namespace orvo
