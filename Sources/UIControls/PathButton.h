// A flat button naming a folder: a path too long for its width is cut in
// the middle, keeping its start and its last folder; the whole path is its
// tool tip and what screen readers read. An "&" in a path is no mnemonic.
#pragma once

#include <QPushButton>

namespace orvo {

class PathButton : public QPushButton {
    Q_OBJECT

public:
    explicit PathButton(QWidget* parent = nullptr);

    QString path() const { return path_; }
    void setPath(const QString& path);
    // The path as drawn at the button's present width.
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The width the style's frame and margins take around the text.
    int chromeWidth() const;

    QString path_;
};

}  // namespace orvo
