// The gallery's two controls windows, each a table of entries: the button
// styles, coloured views and indicators ("Controls"), and the text fields,
// choosers, slider, segmented looks, radio, toggle and tab strip ("Custom
// controls").
#pragma once

#include "TestGallery/GalleryWindow.h"

#include <ZVControls/ZVClickablePanel.h>

namespace orvo {
class AppClock;
}

namespace orvo {

QVector<GalleryEntry> controlsEntries();
QVector<GalleryEntry> customControlsEntries();

class HVNTestControlsWindowController : public GalleryWindow {
public:
    explicit HVNTestControlsWindowController(GalleryLog log);
};

class HVNTestCustomControlsWindowController : public GalleryWindow {
public:
    explicit HVNTestCustomControlsWindowController(GalleryLog log);
};

// The window buttons' target: each slot reports its button.
// The clock of the gallery's animations and timers (the program's timers
// until set; the program sets a manual one with `--manual-clock`, which the
// "Settle" entry advances).
AppClock& galleryClock();
void setGalleryClock(AppClock* clock);

// The level indicators, the connection progress, video and agreement views
// and the presentation contexts ("Views").
QVector<GalleryEntry> viewsEntries();

class HVNTestViewsWindowController : public GalleryWindow {
public:
    explicit HVNTestViewsWindowController(GalleryLog log);
};

// A floating panel ("Floating panel") dragged by its content in `dragMode`;
// it logs "panel <x> <y> <width> <height>" (its frame) after each move and
// "action Floating panel double click" from its delegate.
class GalleryFloatingPanel : public zvcontrols::ZVClickablePanel,
                             public zvcontrols::ZVClickablePanelDelegate {
public:
    GalleryFloatingPanel(GalleryLog log, unsigned dragMode);
    void doubleClickPanel(zvcontrols::ZVClickablePanel* panel) override;

protected:
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    GalleryLog log_;
};

}  // namespace orvo
