#include "TestGallery/GalleryWindow.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QSet>
#include <QTimer>

namespace orvo {

GalleryWindow::GalleryWindow(const QString& title, const QVector<GalleryEntry>& entries,
                             GalleryLog log, int columns)
    : log_(std::move(log)) {
    setWindowTitle(title);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    // The window keeps the grid's preferred size, so no control is squeezed
    // below its own (a screen at scale 2 offered less).
    grid->setSizeConstraint(QLayout::SetFixedSize);
    // The cells taken by entries above that span rows.
    QSet<std::pair<int, int>> taken;
    int cell = 0;
    for (const GalleryEntry& entry : entries) {
        const QString name = entry.name;
        QWidget* control = entry.make([this, name](const QString& detail) {
            log_(QStringLiteral("action %1 %2").arg(name, detail).trimmed());
        });
        control->setAccessibleName(name);
        control->setParent(this);
        while (taken.contains({cell / columns, cell % columns})) {
            ++cell;
        }
        const int row = cell / columns;
        const int column = cell % columns;
        for (int r = 0; r < entry.rowSpan; ++r) {
            taken.insert({row + r, column});
        }
        grid->addWidget(control, row, column, entry.rowSpan, 1);
        controls_.push_back({name, control});
    }
    // Its controls' own size: a window shown at its default size is held to
    // two thirds of the screen, which squeezes taller content.
    resize(sizeHint());
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        for (const auto& [n, w] : controls_) {
            if (now != nullptr && (now == w || w->isAncestorOf(now))) {
                log_(QStringLiteral("focus %1").arg(n));
            }
        }
    });
}

// The children go (and the focus moves) after the members: the watch ends first.
GalleryWindow::~GalleryWindow() {
    disconnect(focusWatch_);
}

QWidget* GalleryWindow::control(const QString& name) const {
    for (const auto& [n, w] : controls_) {
        if (n == name) {
            return w;
        }
    }
    return nullptr;
}

void GalleryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (logged_) {
        return;
    }
    logged_ = true;
    // After the layout has placed the controls.
    QTimer::singleShot(0, this, [this] {
        for (const auto& [name, w] : controls_) {
            const QRect r(w->mapTo(this, QPoint(0, 0)), w->size());
            log_(QStringLiteral("entry %1 %2 %3 %4 %5")
                     .arg(QString(name).replace(' ', '_'))
                     .arg(r.x())
                     .arg(r.y())
                     .arg(r.width())
                     .arg(r.height()));
        }
        log_(QStringLiteral("shown %1").arg(windowTitle()));
    });
}

}  // namespace orvo
