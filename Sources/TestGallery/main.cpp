// OrvoTestGallery: the developer windows that show the controls by
// themselves. `--scale N` sets QT_SCALE_FACTOR before Qt starts; `--window
// TITLE` shows only the window of that title.
#include "TestGallery/GalleryWindows.h"

#include <initializer_list>

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QString only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--scale") == 0) {
            qputenv("QT_SCALE_FACTOR", argv[i + 1]);
        } else if (std::strcmp(argv[i], "--window") == 0) {
            only = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    QApplication app(argc, argv);
    const orvo::GalleryLog log = [](const QString& line) {
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    orvo::HVNTestControlsWindowController controls(log);
    orvo::HVNTestCustomControlsWindowController custom(log);
    int y = 0;
    for (orvo::GalleryWindow* window :
         std::initializer_list<orvo::GalleryWindow*>{&controls, &custom}) {
        if (only.isEmpty() || window->windowTitle() == only) {
            window->move(0, y);
            window->show();
            y += window->sizeHint().height() + 60;
        }
    }
    return app.exec();
}
