// The annotation tool palette: four tools, five colours, undo, redo, clear
// all, save and send, text font sizes, text alignments and pen widths. Every
// press becomes a plain value for the delegate (the annotation window
// controller, which hands it to the canvas); undo and redo go straight to
// the edit responder. GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>

namespace orvo {

class ColoredView;
class HVNAnnotationEditResponder;
class HVNAnnotationToolView;
class HVNAnnotationToolViewController;
class HVNFlatButton;
class TransparentImageView;

class HVNAnnotationToolViewControllerDelegate {
public:
    // `tool`: the HVNAnnotationToolType number (0 none, 1 cursor, 2 pencil,
    // 3 marker, 4 text).
    virtual void annotationToolDidSelectTool(HVNAnnotationToolViewController* palette,
                                             unsigned tool) = 0;
    virtual void annotationToolDidSelectColor(HVNAnnotationToolViewController* palette,
                                              const QColor& color) = 0;
    virtual void annotationToolDidSelectPencilSize(HVNAnnotationToolViewController* palette,
                                                   double size) = 0;
    virtual void annotationToolDidSelectTextFont(HVNAnnotationToolViewController* palette,
                                                 const QFont& font) = 0;
    // Left 0, right 1, centre 2.
    virtual void annotationToolDidSelectTextAlignment(HVNAnnotationToolViewController* palette,
                                                      int alignment) = 0;
    virtual void annotationToolDidSelectClearAll() = 0;
    virtual void annotationToolDidSelectSave() = 0;
    virtual void annotationToolDidSelectSend() = 0;

protected:
    ~HVNAnnotationToolViewControllerDelegate() = default;
};

class HVNAnnotationToolViewController : public QObject {
    Q_OBJECT

public:
    // Alignment values sent to the delegate.
    static constexpr int kAlignmentLeft = 0;
    static constexpr int kAlignmentRight = 1;
    static constexpr int kAlignmentCenter = 2;
    // The marker's colours are sent at this alpha.
    static constexpr double kHighlightAlpha = 0.33;

    explicit HVNAnnotationToolViewController(QObject* parent = nullptr);
    ~HVNAnnotationToolViewController() override;

    // The palette's view; the caller puts it into the tool panel (it is
    // deleted with the controller while it has no parent).
    HVNAnnotationToolView* view() const { return view_; }

    HVNAnnotationToolViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(HVNAnnotationToolViewControllerDelegate* delegate) { delegate_ = delegate; }
    HVNAnnotationEditResponder* editResponder() const { return editResponder_; }
    // Also the view's, so its keys reach the responder set after loading.
    void setEditResponder(HVNAnnotationEditResponder* responder);

    // Set-only selections: each acts as a press of the matching button.
    // 0 and 1 the cursor, 2 the pencil, 3 the marker, 4 the text tool;
    // other values change nothing.
    void setTool(unsigned tool);
    // Chooses the colour and its button without telling the delegate.
    void setColorNum(int position);
    void setPenSize(int position);
    void setFontSize(int position);
    void setTextAlignment(int position);

    bool undoEnable() const { return undoEnable_; }
    void setUndoEnable(bool enable);
    bool redoEnable() const { return redoEnable_; }
    void setRedoEnable(bool enable);
    bool clearAllButtonEnable() const { return clearAllButtonEnable_; }
    void setClearAllButtonEnable(bool enable);
    // Kept for the interface; the save and send buttons stay enabled.
    bool saveButtonEnable() const { return saveButtonEnable_; }
    void setSaveButtonEnable(bool enable) { saveButtonEnable_ = enable; }
    bool sendButtonEnable() const { return sendButtonEnable_; }
    void setSendButtonEnable(bool enable) { sendButtonEnable_ = enable; }

    bool highlightColors() const { return highlightColors_; }
    QColor selectedColor() const { return selectedColor_; }
    const QList<QColor>& colors() const { return colors_; }

    // Button actions (the buttons' clicks call them).
    void selectTool(HVNFlatButton* button);
    void selectColorToolButton(HVNFlatButton* button);
    void showColorTool(bool show);
    void didSelectColorButton(HVNFlatButton* button);
    void didSelectFontButton(HVNFlatButton* button);
    void didSelectAlignmentButton(HVNFlatButton* button);
    void didSelectPencilSizeButton(HVNFlatButton* button);
    void didSelectUndoButton(HVNFlatButton* button);
    void didSelectRedoButton(HVNFlatButton* button);
    void didSelectClearAll(HVNFlatButton* button);
    void didSelectSaveButton(HVNFlatButton* button);
    void didSelectSendButton(HVNFlatButton* button);
    void applySelectedColor();

    // The buttons and panels.
    HVNFlatButton* cursorButton() const { return cursorButton_; }
    HVNFlatButton* pencilButton() const { return pencilButton_; }
    HVNFlatButton* highlighterButton() const { return highlighterButton_; }
    HVNFlatButton* textButton() const { return textButton_; }
    HVNFlatButton* selectColorButton() const { return selectColorButton_; }
    HVNFlatButton* undoButton() const { return undoButton_; }
    HVNFlatButton* redoButton() const { return redoButton_; }
    HVNFlatButton* clearAllButton() const { return clearAllButton_; }
    HVNFlatButton* saveButton() const { return saveButton_; }
    HVNFlatButton* sendButton() const { return sendButton_; }
    // In button order.
    const QList<HVNFlatButton*>& colorButtons() const { return colorButtons_; }
    const QList<HVNFlatButton*>& tools() const { return tools_; }
    const QList<HVNFlatButton*>& primaryToolButtons() const { return primaryToolButtons_; }
    // Small, medium, big; left, centre, right.
    const QList<HVNFlatButton*>& fontSizeButtons() const { return fontSizeButtons_; }
    const QList<HVNFlatButton*>& pencilSizeButtons() const { return pencilSizeButtons_; }
    const QList<HVNFlatButton*>& alignmentButtons() const { return alignmentButtons_; }
    ColoredView* mainContainerTool() const { return mainContainerTool_; }
    QWidget* detailContainerTool() const { return detailContainerTool_; }
    ColoredView* colorsView() const;
    TransparentImageView* topImage() const { return topImage_; }

private:
    void build();
    void awake();
    HVNFlatButton* makeButton(QWidget* parent, const char* titleId);

    QPointer<HVNAnnotationToolView> view_;
    HVNAnnotationToolViewControllerDelegate* delegate_ = nullptr;
    HVNAnnotationEditResponder* editResponder_ = nullptr;

    bool undoEnable_ = false;
    bool redoEnable_ = false;
    bool clearAllButtonEnable_ = false;
    bool saveButtonEnable_ = true;
    bool sendButtonEnable_ = true;
    bool highlightColors_ = false;
    QList<QColor> colors_;
    QColor selectedColor_;

    ColoredView* mainContainerTool_ = nullptr;
    QWidget* detailContainerTool_ = nullptr;
    // The colour chooser, out of the view hierarchy while closed.
    QPointer<QWidget> colorsViewWidget_;
    ColoredView* colorsView_ = nullptr;
    TransparentImageView* topImage_ = nullptr;
    HVNFlatButton* cursorButton_ = nullptr;
    HVNFlatButton* pencilButton_ = nullptr;
    HVNFlatButton* highlighterButton_ = nullptr;
    HVNFlatButton* textButton_ = nullptr;
    HVNFlatButton* selectColorButton_ = nullptr;
    HVNFlatButton* undoButton_ = nullptr;
    HVNFlatButton* redoButton_ = nullptr;
    HVNFlatButton* clearAllButton_ = nullptr;
    HVNFlatButton* saveButton_ = nullptr;
    HVNFlatButton* sendButton_ = nullptr;
    HVNFlatButton* smalFontButton_ = nullptr;
    HVNFlatButton* mediumFontButton_ = nullptr;
    HVNFlatButton* bigFontButton_ = nullptr;
    HVNFlatButton* leftAlignmentButton_ = nullptr;
    HVNFlatButton* centerAlignmentButton_ = nullptr;
    HVNFlatButton* rightAlignmentButton_ = nullptr;
    HVNFlatButton* smallPencilButton_ = nullptr;
    HVNFlatButton* mediumPencilButton_ = nullptr;
    HVNFlatButton* bigPencilButton_ = nullptr;
    QList<HVNFlatButton*> colorButtons_;
    QList<HVNFlatButton*> tools_;
    QList<HVNFlatButton*> primaryToolButtons_;
    QList<HVNFlatButton*> fontSizeButtons_;
    QList<HVNFlatButton*> pencilSizeButtons_;
    QList<HVNFlatButton*> alignmentButtons_;
};

}  // namespace orvo
