#pragma once

// The edit commands of the annotations: the canvas forwards its undo, redo
// and delete to it, and the tool palette sends undo and redo. The canvas
// controller answers them.

namespace orvo {

class HVNAnnotationEditResponder {
public:
    virtual void undo() = 0;
    virtual void redo() = 0;
    // "delete:": erases the canvas's selected annotation, if any.
    virtual void delete_() = 0;
    virtual void enter() = 0;

protected:
    ~HVNAnnotationEditResponder() = default;
};

}  // namespace orvo
