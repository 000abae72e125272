// OrvoTestGallery: the developer windows that show the controls by
// themselves. `--scale N` sets QT_SCALE_FACTOR before Qt starts; `--window
// TITLE` shows only the window of that title; `--manual-clock` runs the
// animations on a clock that only the "Settle" entry advances; `--panel MODE
// X Y` shows only the floating panel, in that drag mode, at (X, Y);
// `--restore-frame KEY` then gives it the frame the gallery's settings keep
// under KEY, where a screen holds all of it.
#include "TestGallery/DialogWindow.h"
#include "TestGallery/GalleryWindows.h"

#include <initializer_list>

#include <ZVControls/ZVButtonAccessibility.h>
#include <QApplication>
#include <QScreen>
#include <QSettings>

#include "Core/Base/AppClock.h"
#include "UIControls/PlatformHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    QString only;
    bool manualClock = false;
    int panel[3] = {-1, 0, 0};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--manual-clock") == 0) {
            manualClock = true;
        } else if (std::strcmp(argv[i], "--panel") == 0 && i + 3 < argc) {
            for (int k = 0; k < 3; ++k) {
                panel[k] = std::atoi(argv[i + 1 + k]);
            }
        }
    }
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--scale") == 0) {
            qputenv("QT_SCALE_FACTOR", argv[i + 1]);
        } else if (std::strcmp(argv[i], "--window") == 0) {
            only = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    QString frameKey;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--restore-frame") == 0) {
            frameKey = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    QApplication app(argc, argv);
    // Before any button is read.
    zvcontrols::installButtonAccessibility();
    const orvo::GalleryLog log = [](const QString& line) {
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    orvo::ManualAppClock clock;
    if (manualClock) {
        orvo::setGalleryClock(&clock);
    }
    if (panel[0] >= 0) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect g = screen->geometry();
            const QRect a = screen->availableGeometry();
            log(QStringLiteral("screen %1 %2 %3 %4 available %5 %6 %7 %8")
                    .arg(g.x())
                    .arg(g.y())
                    .arg(g.width())
                    .arg(g.height())
                    .arg(a.x())
                    .arg(a.y())
                    .arg(a.width())
                    .arg(a.height()));
        }
        orvo::GalleryFloatingPanel floating(log, static_cast<unsigned>(panel[0]));
        floating.move(panel[1], panel[2]);
        if (!frameKey.isEmpty()) {
            const QSettings settings(QStringLiteral("Orvo"), QStringLiteral("OrvoTestGallery"));
            orvo::setWindowFrameFromDefaults(settings, &floating, frameKey);
        }
        floating.show();
        return app.exec();
    }
    orvo::HVNTestControlsWindowController controls(log);
    orvo::HVNTestCustomControlsWindowController custom(log);
    orvo::HVNTestViewsWindowController views(log);
    orvo::HVNTestDialogWindowController dialogs(log);
    int y = 0;
    for (orvo::GalleryWindow* window :
         std::initializer_list<orvo::GalleryWindow*>{&controls, &custom, &views, &dialogs}) {
        if (only.isEmpty() || window->windowTitle() == only) {
            window->move(0, y);
            window->show();
            y += window->sizeHint().height() + 60;
        }
    }
    return app.exec();
}
