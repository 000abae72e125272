// A developer window that shows controls by themselves: a table of entries,
// each a name and a maker, laid out in a grid. Once shown it logs each
// entry's place in the window ("entry <name> <x> <y> <width> <height>",
// logical pixels), every action ("action <name> <detail>") and each control
// that takes the keyboard focus ("focus <name>").
#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

namespace orvo {

// Where a window's lines go (standard output in the program).
using GalleryLog = std::function<void(const QString& line)>;

struct GalleryEntry {
    QString name;  // also the control's accessible name
    // Makes the control; `act` logs the control's action with a detail.
    std::function<QWidget*(const std::function<void(const QString& detail)>& act)> make;
    // The grid rows it takes, from its own down; later entries fill the
    // cells left free.
    int rowSpan = 1;
};

class GalleryWindow : public QWidget {
public:
    GalleryWindow(const QString& title, const QVector<GalleryEntry>& entries, GalleryLog log,
                  int columns = 3);
    ~GalleryWindow() override;
    QWidget* control(const QString& name) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    GalleryLog log_;
    QVector<std::pair<QString, QWidget*>> controls_;
    bool logged_ = false;
    QMetaObject::Connection focusWatch_;
};

}  // namespace orvo
