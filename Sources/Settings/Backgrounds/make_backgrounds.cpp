// Draws the built-in background pictures (1920 by 1080 PNGs) into the
// folder given: a dawn sky, a lagoon and a studio wall.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cstdio>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

QImage dawn() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, kHeight);
    sky.setColorAt(0, QColor(0x2B, 0x3A, 0x67));
    // The middle colour sits at row 648 (0.6 * 1080), so the warm tones fill the lower two fifths.
    sky.setColorAt(0.6, QColor(0xE0, 0x8E, 0x79));
    sky.setColorAt(1, QColor(0xF6, 0xD1, 0x86));
    painter.fillRect(image.rect(), sky);
    // Centred at (1344, 864). With radius 260 the glow would reach row 1124, so the bottom edge
    // cuts it.
    QRadialGradient sun(kWidth * 0.7, kHeight * 0.8, 260);
    sun.setColorAt(0, QColor(255, 244, 214, 230));
    // The same colour with zero alpha, so the glow fades without a dark rim; past the radius the
    // last stop continues and leaves the sky unchanged.
    sun.setColorAt(1, QColor(255, 244, 214, 0));
    painter.fillRect(image.rect(), sun);
    return image;
}

QImage lagoon() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient water(0, 0, kWidth, kHeight);
    water.setColorAt(0, QColor(0x0B, 0x4F, 0x6C));
    water.setColorAt(1, QColor(0x3F, 0xC1, 0xC9));
    painter.fillRect(image.rect(), water);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        // Ellipses grow brighter and smaller to the right: i = 0 has alpha 18 and radii 180 by 90
        // at x = 288, i = 5 has alpha 38 and radii 105 by 50 at x = 1632.
        painter.setBrush(QColor(255, 255, 255, 18 + i * 4));
        painter.drawEllipse(QPointF(kWidth * (0.15 + 0.14 * i), kHeight * (0.3 + 0.08 * (i % 3))),
                            180.0 - i * 15, 90.0 - i * 8);
    }
    return image;
}

QImage studio() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    QRadialGradient light(kWidth / 2.0, kHeight * 0.4, kWidth * 0.7);
    light.setColorAt(0, QColor(0x9A, 0x9E, 0xA8));
    light.setColorAt(1, QColor(0x2D, 0x2F, 0x36));
    painter.fillRect(image.rect(), light);
    // The floor: rows 810 to 1079, the lowest 270.
    painter.fillRect(QRect(0, kHeight * 3 / 4, kWidth, kHeight / 4), QColor(0x3A, 0x33, 0x2C));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const struct {
        const char* name;
        QImage (*draw)();
    } pictures[] = {{"01-Dawn.png", dawn}, {"02-Lagoon.png", lagoon}, {"03-Studio.png", studio}};
    for (const auto& picture : pictures) {
        const QString path = folder.filePath(QString::fromLatin1(picture.name));
        // Stops at the first failure with exit code 1, leaving pictures already written; a wrong
        // argument count gives 2.
        if (!picture.draw().save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
