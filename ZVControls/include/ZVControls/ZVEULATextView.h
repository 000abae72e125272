// A read-only view of an agreement document (RTF, or an RTFD folder)
// restyled for a dark background: every run but the links loses its
// attributes for white text; links take the link colour, underline and
// cursor in force when the document is loaded.
#pragma once

#include <QColor>
#include <QCursor>
#include <QTextBrowser>
#include <optional>

#include "ZVControls/ZVControlsExport.h"

namespace zvcontrols {

class ZVCONTROLS_EXPORT ZVEULATextView : public QTextBrowser {
    Q_OBJECT

public:
    explicit ZVEULATextView(QWidget* parent = nullptr);

    // Reads the file and restyles it; a failure leaves the view as it was.
    bool loadRTFFileFromPath(const QString& path);

    // White when none is set.
    QColor linkColor() const { return linkColor_.value_or(QColor(Qt::white)); }
    void setLinkColor(const QColor& c) { linkColor_ = c; }
    // The pointing hand when none is set.
    QCursor linkCursor() const { return linkCursor_.value_or(QCursor(Qt::PointingHandCursor)); }
    void setLinkCursor(const QCursor& c) { linkCursor_ = c; }
    // 1: a single underline; 0: none.
    int linkUnderlineStyle() const { return linkUnderlineStyle_; }
    void setLinkUnderlineStyle(int style) { linkUnderlineStyle_ = style; }
    // The cursor links show, as of the last load.
    Qt::CursorShape appliedLinkCursorShape() const { return appliedLinkCursor_.shape(); }

    // White when none was set.
    QColor textColor() const { return textColor_.value_or(QColor(Qt::white)); }
    void setTextColor(const QColor& c);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::optional<QColor> linkColor_;
    std::optional<QCursor> linkCursor_;
    int linkUnderlineStyle_ = 1;
    QCursor appliedLinkCursor_{Qt::PointingHandCursor};
    std::optional<QColor> textColor_;
};

}  // namespace zvcontrols
