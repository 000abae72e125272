// The gallery's two controls windows, each a table of entries: the button
// styles, coloured views and indicators ("Controls"), and the text fields,
// choosers, slider, segmented looks, radio, toggle and tab strip ("Custom
// controls").
#pragma once

#include "TestGallery/GalleryWindow.h"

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

}  // namespace orvo
