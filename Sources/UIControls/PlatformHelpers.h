// Small helpers the screens share: window frames kept in the settings, the
// window's level, artwork lookup and average colour, path rescaling, GMT
// shifts of dates, an animation carrying a value, a top-left container, an
// image view that moves its window, archivable properties and a folder chooser.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QScreen;
class QSettings;

namespace orvo {

// Window frames, stored as text "{{x, y}, {w, h}}".
QString stringFromRect(const QRect& rect);
// The zero rectangle for text that is not of that form.
QRect rectFromString(const QString& text);
// Stores the frame's text and syncs; a failed sync logs "Could not save UI defaults".
void saveWindowFrame(QSettings& defaults, const QRect& frame, const QString& key);
// The window's current frame, when there is a window.
void saveWindowFrame(QSettings& defaults, const QWidget* window, const QString& key);
// The stored frame; the zero rectangle when the key holds no text.
QRect loadWindowFrame(const QSettings& defaults, const QString& key);
// Moves the window to the stored frame when some screen's available area
// holds all of it; otherwise the window stays.
void setWindowFrameFromDefaults(const QSettings& defaults, QWidget* window, const QString& key);
// The first screen whose available area holds the whole rectangle.
bool screenForRect(QScreen** screen, const QRect& rect);
// Floating (stays on top) or normal.
void setWindowOnTop(QWidget* window, bool onTop);
bool isWindowOnTop(const QWidget* window);
void setWindowOnTopFromDefault(const QSettings& defaults, QWidget* window, const QString& key);

// Artwork of the application's resources by name (":/images/<name>.svg" or
// ".png"); a null icon when there is none.
QIcon hvnImageNamed(const QString& name);
// The desktop icon theme's icon of the first of `themeNames` it has (each
// name's "-symbolic" drawing first, then its full-colour one), else the
// application's artwork `fallback`.
QIcon themeIconNamed(const QStringList& themeNames, const QString& fallback);
// `icon` drawn `size` (logical) at `scale` device pixels per point, as a
// silhouette of its shape in `color`.
QImage iconSilhouette(const QIcon& icon, const QSize& size, qreal scale, const QColor& color);
// The mean of the premultiplied RGBA bytes, as an opaque colour of their RGB.
QColor avgColorFromBitmapImageRep(const QImage& bitmap);
QColor avgColor(const QImage& image);

// Every point moved by minus the origin of the path's bounds.
QPainterPath cropedPath(const QPainterPath& path);
// Points scaled by frame / bounds per axis (a zero-sized axis: the frame's
// middle on it); move and line points also get `inset` added, curve points not.
QPainterPath scalePath(const QPainterPath& path, const QRectF& frame, int inset);

// The date moved back (forward) by its zone's offset from GMT at that date.
QDateTime globalTime(const QDateTime& date);
QDateTime localTime(const QDateTime& date);
// The date in `zone` whose global time is `seconds` after 1 January 2001 GMT:
// the instant d with d - offset(d) equal to it (the earlier of two around a
// change to a larger offset; past a change to a smaller one, none exists and
// the instant the offset before it gives is taken).
QDateTime dateWithGlobalTimeInterval(double seconds,
                                     const QTimeZone& zone = QTimeZone::systemTimeZone());

// An animation group that carries one small value.
class ViewAnimationWithData : public QParallelAnimationGroup {
public:
    using QParallelAnimationGroup::QParallelAnimationGroup;
    QByteArray data() const { return data_; }
    void setData(const QByteArray& data) { data_ = data; }
    void setBoolData(bool value);
    bool boolData() const;  // false when empty
    // The 8 bytes in the machine's order; missing bytes read as 0.
    void setIntegerData(qint64 value);
    qint64 integerData() const;

private:
    QByteArray data_;
};

// A plain container laid out from the top left; draws nothing itself.
class FlippedView : public QWidget {
public:
    using QWidget::QWidget;
    bool isFlipped() const { return true; }
};

// An image view: a press on it moves its window.
class HVNImageView : public QLabel {
public:
    using QLabel::QLabel;
    bool mouseDownCanMoveWindow() const { return true; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The properties `protocol` declares itself (not inherited ones) read by name
// from `object`, keeping values that can be archived (a stream operator is
// registered) and are not null; none for a null protocol or one without
// properties.
std::optional<QVariantMap> dictionaryWithCodablePropertiesForProtocol(const QObject& object,
                                                                      const QMetaObject* protocol);

// A modal chooser of one folder (new folders may be made), starting in
// `path` when given; the chosen folder, none when cancelled.
std::optional<QUrl> chooseDirectoryFrom(const QString& path, QWidget* parent = nullptr);

}  // namespace orvo
