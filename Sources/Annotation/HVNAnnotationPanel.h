// The annotation tool panel: a frameless, see-through tool window holding
// the palette, dragged anywhere on the screens. Once closed it counts as
// closing for the rest of its life. GUI thread only.
#pragma once

#include <QList>
#include <QPoint>

#include <optional>

#include <ZVControls/ZVClickablePanel.h>

namespace orvo {

class HVNAnnotationPanel : public zvcontrols::ZVClickablePanel {
    Q_OBJECT

public:
    explicit HVNAnnotationPanel(QWidget* parent = nullptr);
    ~HVNAnnotationPanel() override;

    // Sets isClosing, then closes (hides) the panel.
    void close();
    bool isClosing() const { return isClosing_; }
    // The panel is given up when closed; its owner still holds it, so
    // closing never deletes it.
    bool isReleasedWhenClosed() const { return true; }

    // Window levels: 0 normal; 26 stays above normal windows and the
    // display overlay's 25 (raised after it).
    void setLevel(int level);
    int level() const { return level_; }

    // Every tool panel of the application.
    static QList<HVNAnnotationPanel*> allPanels();

    // Shows the panel with its frame's top left at `origin`, also where the
    // window manager placed it itself while mapping it.
    void openAt(const QPoint& origin);

protected:
    bool event(QEvent* event) override;

private:
    // Where the panel was opened until it stands there (or is dragged).
    std::optional<QPoint> pendingOrigin_;
    bool isClosing_ = false;
    int level_ = 0;
};

}  // namespace orvo
