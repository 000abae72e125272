/*
 * Builds markup around a picture it writes to a temporary folder and watches that file through
 * inotify, so a widget that renders the markup is noticed when it opens the picture. The two free
 * functions read back the words a label or a tooltip shows. A test gives the text to a widget, has
 * it painted, then asks whether the picture was opened.
 */
#include "MarkupProbe.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace orvo::test {

MarkupProbe::MarkupProbe() {
    if (!folder_.isValid()) {
        return;
    }
    const QString picture = folder_.filePath(QStringLiteral("probe.png"));
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    if (!red.save(picture, "PNG")) {
        return;
    }
    text_ = QStringLiteral(
                "<img src=\"%1\"><b>Mallory</b> &amp; <a href=\"https://example.test/\">"
                "x</a>")
                .arg(picture);
    // The watch comes after the save: inotify needs an existing path, and the probe's own writing
    // must not count as an opening.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) {
        watch_ = inotify_add_watch(fd_, picture.toLocal8Bit().constData(), IN_OPEN);
    }
}

MarkupProbe::~MarkupProbe() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool MarkupProbe::pictureOpened() {
    bool opened = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // Non-blocking, so the read fails once the queue is drained and that ends the loop;
        // without a descriptor it fails at once and the answer is false.
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) {
            return opened;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            opened = opened || (event->mask & IN_OPEN) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

QString shownText(const QLabel& label) {
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (!rich) {
        return label.text();
    }
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

QString shownToolTip(QWidget& widget) {
    const QPoint middle = widget.rect().center();
    QHelpEvent help(QEvent::ToolTip, middle, widget.mapToGlobal(middle));
    QApplication::sendEvent(&widget, &help);
    QString shown;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* tip = qobject_cast<QLabel*>(top);
        if (tip != nullptr && top->inherits("QTipLabel") && top->isVisible()) {
            // Painting makes a rich tip lay out its markup, so opening its picture would happen
            // before the caller asks the probe.
            top->grab();
            shown = shownText(*tip);
        }
    }
    QToolTip::hideText();
    return shown;
}

}  // namespace orvo::test
