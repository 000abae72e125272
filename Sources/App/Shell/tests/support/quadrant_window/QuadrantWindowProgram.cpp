// A window of four solid colour quadrants for the sharing tests:
//   orvo_quadrant_window [--title TITLE] [--size WIDTHxHEIGHT]
// Red top left, green top right, blue bottom left, yellow bottom right
// (QuadrantWindow.h names the same colours). What the pointer does in it
// goes to standard output, a line each: "TITLE: press X Y", "TITLE: move
// X Y" (a button held), "TITLE: release X Y", in its own coordinates.
#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStringList>
#include <QWidget>

#include <cstdio>

namespace {

class Quadrants : public QWidget {
public:
    Quadrants() {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAutoFillBackground(false);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { report("press", event); }
    void mouseMoveEvent(QMouseEvent* event) override { report("move", event); }
    void mouseReleaseEvent(QMouseEvent* event) override { report("release", event); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int w = width();
        const int h = height();
        const int left = w / 2;
        const int top = h / 2;
        painter.fillRect(0, 0, left, top, QColor(0xff, 0x00, 0x00));
        painter.fillRect(left, 0, w - left, top, QColor(0x00, 0xff, 0x00));
        painter.fillRect(0, top, left, h - top, QColor(0x00, 0x00, 0xff));
        painter.fillRect(left, top, w - left, h - top, QColor(0xff, 0xff, 0x00));
    }

private:
    void report(const char* what, QMouseEvent* event) {
        const QPoint at = event->position().toPoint();
        std::printf("%s: %s %d %d\n", qPrintable(windowTitle()), what, at.x(), at.y());
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString title = QStringLiteral("Quadrants");
    QSize size(640, 480);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() % 2 == 0) {
        qCritical("%s takes --title TITLE and --size WIDTHxHEIGHT", qPrintable(arguments[0]));
        return 2;
    }
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--title")) {
            title = arguments[i + 1];
        } else if (arguments[i] == QLatin1String("--size")) {
            const QStringList sides = arguments[i + 1].split(QLatin1Char('x'));
            const int w = sides.value(0).toInt();
            const int h = sides.value(1).toInt();
            if (sides.size() != 2 || w < 2 || h < 2 || w > 8192 || h > 8192) {
                qCritical("bad --size %s", qPrintable(arguments[i + 1]));
                return 2;
            }
            size = QSize(w, h);
        } else {
            qCritical("unknown argument %s", qPrintable(arguments[i]));
            return 2;
        }
    }
    Quadrants window;
    window.setWindowTitle(title);
    window.resize(size);
    window.show();
    return app.exec();
}
