// Text from a peer that carries markup, for checking that a widget shows it
// as it came: an image tag whose picture is a file of the probe's own (an
// inotify watch tells whether anything opened it), bold, an entity and a
// link. Offscreen widget tests; the Linux inotify interface.
#pragma once

#include <QString>
#include <QTemporaryDir>

class QLabel;
class QWidget;

namespace orvo::test {

class MarkupProbe {
public:
    MarkupProbe();
    ~MarkupProbe();
    MarkupProbe(const MarkupProbe&) = delete;
    MarkupProbe& operator=(const MarkupProbe&) = delete;

    // Whether the picture was written and is watched.
    bool ok() const { return watch_ >= 0; }
    // `<img src="…/probe.png"><b>Mallory</b> &amp; <a href="…">x</a>`-like
    // text on one line, single spaces only.
    const QString& text() const { return text_; }
    // Whether anything opened the picture since the last call.
    bool pictureOpened();

private:
    QTemporaryDir folder_;
    QString text_;
    int fd_ = -1;
    int watch_ = -1;
};

// The words `label` shows, as Qt lays them out: its text when it is taken
// as plain, the rich text's plain words when it is taken as rich.
QString shownText(const QLabel& label);

// The tooltip of `widget` as it pops up on a help event at its middle,
// painted once: the words its label shows; empty when none shows.
QString shownToolTip(QWidget& widget);

}  // namespace orvo::test
