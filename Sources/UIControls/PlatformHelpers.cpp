/*
 * Gathers independent helpers for windows, images, paths, dates and dialogs. Window frames travel
 * as text: the save functions write it to the settings, and the load functions parse it and get a
 * zero rectangle when it is malformed. The path functions share mapPath, which rebuilds a path
 * element by element. The icon cache in hvnImageNamed is the only state kept between calls that
 * changes, and a mutex guards it. Several functions that touch widgets carry a check for the GUI
 * thread.
 */
#include "UIControls/PlatformHelpers.h"

#include <QDataStream>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHash>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QWindow>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "Core/Base/Log.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

QString stringFromRect(const QRect& rect) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

QRect rectFromString(const QString& text) {
    // The pattern must match the whole text and allows spaces, minus signs and decimals. "{{10.6,
    // 20}, {300, 200}}" gives x = 11 after rounding.
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*\{\s*\{\s*(-?\d+(?:\.\d*)?)\s*,\s*(-?\d+(?:\.\d*)?)\s*\}\s*,\s*)"
                       R"(\{\s*(-?\d+(?:\.\d*)?)\s*,\s*(-?\d+(?:\.\d*)?)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        return {};
    }
    std::array<int, 4> v{};
    for (int i = 0; i < 4; ++i) {
        const double d = m.captured(i + 1).toDouble();
        // Limits the value before it is rounded to int, where a huge number would not fit. One bad
        // number rejects the whole rectangle.
        if (d < -1e7 || d > 1e7) {
            return {};
        }
        v[static_cast<size_t>(i)] = qRound(d);
    }
    return {v[0], v[1], v[2], v[3]};
}

void saveWindowFrame(QSettings& defaults, const QRect& frame, const QString& key) {
    defaults.setValue(key, stringFromRect(frame));
    // setValue() may only cache the change; sync() writes it, so status() can report a failed
    // write only afterwards.
    defaults.sync();
    if (defaults.status() != QSettings::NoError) {
        log(LogLevel::Info, "Could not save UI defaults");
    }
}

void saveWindowFrame(QSettings& defaults, const QWidget* window, const QString& key) {
    if (window != nullptr) {
        // geometry() leaves out the window's decoration and pairs with setGeometry() on restore.
        // Saving frameGeometry() instead would shift the window at each round trip.
        saveWindowFrame(defaults, window->geometry(), key);
    }
}

QRect loadWindowFrame(const QSettings& defaults, const QString& key) {
    const QVariant value = defaults.value(key);
    if (value.typeId() != QMetaType::QString) {
        return {};
    }
    return rectFromString(value.toString());
}

void setWindowFrameFromDefaults(const QSettings& defaults, QWidget* window, const QString& key) {
    ORVO_DCHECK_GUI_THREAD();
    const QVariant value = defaults.value(key);
    if (window == nullptr || value.typeId() != QMetaType::QString) {
        return;
    }
    const QRect frame = rectFromString(value.toString());
    // isValid() turns down the zero rectangle that unreadable text gives, and the screen test
    // keeps a window from opening on a monitor that is gone.
    if (frame.isValid() && screenForRect(nullptr, frame)) {
        window->setGeometry(frame);
        window->update();
    }
}

bool screenForRect(QScreen** screen, const QRect& rect) {
    for (QScreen* candidate : QGuiApplication::screens()) {
        // One screen must hold all of it: on a single 1920 pixel wide screen, a frame at x = 1800
        // with width 400 fails. The output pointer is left untouched when no screen fits.
        if (candidate->availableGeometry().contains(rect)) {
            if (screen != nullptr) {
                *screen = candidate;
            }
            return true;
        }
    }
    return false;
}

void setWindowOnTop(QWidget* window, bool onTop) {
    ORVO_DCHECK_GUI_THREAD();
    if (window == nullptr) {
        return;
    }
    // Read before the flag changes, because the change hides the window; a window that was hidden
    // stays hidden.
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) {
        window->show();  // changing flags hides a shown window
    }
}

bool isWindowOnTop(const QWidget* window) {
    return window != nullptr && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void setWindowOnTopFromDefault(const QSettings& defaults, QWidget* window, const QString& key) {
    // A missing key counts as false and so also clears a flag set earlier.
    setWindowOnTop(window, defaults.value(key, false).toBool());
}

QIcon hvnImageNamed(const QString& name) {
    // One icon per name for the whole program: the pixmap cache keys its
    // drawings on the icon, so a new icon per call would draw and keep the
    // artwork again for every window made. Kept to the end of the process,
    // never destroyed after the application object.
    static std::mutex mutex;
    static auto* const icons = new QHash<QString, QIcon>;
    const std::lock_guard guard(mutex);
    if (const auto known = icons->constFind(name); known != icons->cend()) {
        return *known;
    }
    QIcon icon;
    for (const char* suffix : {".svg", ".png"}) {
        const QString path = QStringLiteral(":/images/") + name + QLatin1String(suffix);
        if (!name.isEmpty() && QFile::exists(path)) {
            icon = QIcon(path);
            break;
        }
    }
    // A null icon is stored too, so a name without artwork is looked up in the resources just
    // once.
    icons->insert(name, icon);
    return icon;
}

QIcon themeIconNamed(const QStringList& themeNames, const QString& fallback) {
    for (const QString& name : themeNames) {
        // Both drawings of one name come before the next name: for "a", "b" the order is
        // "a-symbolic", "a", "b-symbolic", "b".
        for (const QString& drawing : {name + QStringLiteral("-symbolic"), name}) {
            if (QIcon::hasThemeIcon(drawing)) {
                return QIcon::fromTheme(drawing);
            }
        }
    }
    return hvnImageNamed(fallback);
}

QImage iconSilhouette(const QIcon& icon, const QSize& size, qreal scale, const QColor& color) {
    QImage drawn = icon.pixmap(size, scale).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    // Makes the painter work in logical units: at scale 2, an image 32 pixels wide is 16 units
    // wide, and the fill below covers it all.
    drawn.setDevicePixelRatio(scale);
    QPainter painter(&drawn);
    // SourceIn keeps the alpha already drawn and replaces the colour, so soft edges stay soft: a
    // half-transparent pixel becomes half-transparent `color`.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), drawn.deviceIndependentSize()), color);
    return drawn;
}

QColor avgColorFromBitmapImageRep(const QImage& bitmap) {
    if (bitmap.isNull()) {
        return QColor::fromRgbF(0, 0, 0);
    }
    // This format stores bytes as R, G, B, A on every machine, so offsets 0 to 2 are the colours.
    // Premultiplied, a clear pixel adds nothing but still counts: one white and one clear pixel
    // give 255 / 2, rounded to 128.
    const QImage rgba = bitmap.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::array<quint64, 3> sums{};
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* row = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            for (size_t c = 0; c < 3; ++c) {
                sums[c] += row[x * 4 + static_cast<int>(c)];
            }
        }
    }
    // Converted before multiplying, so a large image does not overflow int. A non-null image has
    // at least one pixel, so the count is not zero.
    const double count = static_cast<double>(rgba.width()) * rgba.height();
    auto channel = [&](size_t c) {
        // One byte per channel, as the one-pixel render gives it.
        return static_cast<float>(
                   std::clamp(qRound(static_cast<double>(sums[c]) / count), 0, 255)) /
               255.f;
    };
    return QColor::fromRgbF(channel(0), channel(1), channel(2));
}

QColor avgColor(const QImage& image) {
    return avgColorFromBitmapImageRep(image);
}

namespace {

// Rebuilds `path` with each point mapped; curve points by `curve`.
template <typename Point, typename Curve>
QPainterPath mapPath(const QPainterPath& path, Point point, Curve curve) {
    QPainterPath out;
    // A new path starts with the odd-even rule, so the source's rule is carried over to keep its
    // holes as they were.
    out.setFillRule(path.fillRule());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
            case QPainterPath::MoveToElement:
                out.moveTo(point(e));
                break;
            case QPainterPath::LineToElement:
                out.lineTo(point(e));
                break;
            case QPainterPath::CurveToElement:
                // Qt stores a cubic curve as this element and two data elements behind it. All
                // three are used here and the index skips the two; a curve without them is
                // dropped.
                if (i + 2 < path.elementCount()) {
                    out.cubicTo(curve(e), curve(path.elementAt(i + 1)),
                                curve(path.elementAt(i + 2)));
                    i += 2;
                }
                break;
            case QPainterPath::CurveToDataElement:
                break;
        }
    }
    return out;
}

}  // namespace

QPainterPath cropedPath(const QPainterPath& path) {
    if (path.isEmpty()) {
        return {};
    }
    // A line from (10, 20) to (30, 60) has its bounds at (10, 20) and comes out from (0, 0) to
    // (20, 40).
    const QPointF origin = path.boundingRect().topLeft();
    auto move = [&](const QPainterPath::Element& e) { return QPointF(e.x, e.y) - origin; };
    return mapPath(path, move, move);
}

QPainterPath scalePath(const QPainterPath& path, const QRectF& frame, int inset) {
    const QRectF bounds = path.boundingRect();
    // Only the frame's size is used. Scaling is about (0, 0), not the corner of the bounds, so a
    // path that starts elsewhere has its offset scaled too; cropedPath removes that offset. Bounds
    // of 40 by 20 in a frame of 80 by 60 give factors 2 and 3, and with inset 2 a line point (10,
    // 5) lands on (22, 17).
    const double sx = bounds.width() > 0 ? frame.width() / bounds.width() : 0;
    const double sy = bounds.height() > 0 ? frame.height() / bounds.height() : 0;
    auto point = [&](const QPainterPath::Element& e) {
        const double x = sx == 0 ? frame.width() / 2 : e.x * sx;
        const double y = sy == 0 ? frame.height() / 2 : e.y * sy;
        return QPointF(x + inset, y + inset);
    };
    auto curve = [&](const QPainterPath::Element& e) { return QPointF(e.x * sx, e.y * sy); };
    return mapPath(path, point, curve);
}

QDateTime globalTime(const QDateTime& date) {
    // At noon in a zone two hours ahead this yields 10:00 in the same zone: the clock reads GMT,
    // but the instant has moved.
    return date.addSecs(-date.offsetFromUtc());
}

QDateTime localTime(const QDateTime& date) {
    // Uses the offset at the date passed in, so near a clock change it may not undo globalTime
    // exactly.
    return date.addSecs(date.offsetFromUtc());
}

QDateTime dateWithGlobalTimeInterval(double seconds, const QTimeZone& zone) {
    // 2001-01-01 00:00:00 GMT in milliseconds since 1970.
    constexpr qint64 kReferenceMs = 978'307'200'000;
    const qint64 global = kReferenceMs + qRound64(seconds * 1000.0);
    auto offsetAt = [&](qint64 ms) {
        return static_cast<qint64>(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, zone))) *
               1000;
    };
    // The offsets in force within a day either side of the global value.
    constexpr qint64 kDay = 26LL * 3600 * 1000;
    // The offset depends on the instant being sought, so candidates come from 26 hours before, at
    // and 26 hours after the global value.
    const std::array<qint64, 3> offsets{offsetAt(global - kDay), offsetAt(global),
                                        offsetAt(global + kDay)};
    std::optional<qint64> best;
    for (const qint64 offset : offsets) {
        const qint64 instant = global + offset;
        // A candidate counts only if its own offset is the one that produced it. Take a change
        // from one to two hours ahead at T, and a global value of T - 1:30: both T - 0:30 and T +
        // 0:30 pass, and the earlier wins.
        if (offsetAt(instant) == offset && (!best || instant < *best)) {
            best = instant;
        }
    }
    // When the offset falls from two hours to one at T, T - 1:30 has no match, and the earlier
    // offset gives T + 0:30.
    return QDateTime::fromMSecsSinceEpoch(best.value_or(global + offsets[0]), zone);
}

void ViewAnimationWithData::setBoolData(bool value) {
    data_ = QByteArray(1, value ? '\1' : '\0');
}

bool ViewAnimationWithData::boolData() const {
    // Looks at the first byte only, and the bytes carry no mark of their type, so read with the
    // getter that matches the setter. After setIntegerData(256) on a little-endian machine this
    // returns false.
    return !data_.isEmpty() && data_[0] != 0;
}

void ViewAnimationWithData::setIntegerData(qint64 value) {
    data_ = QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}

qint64 ViewAnimationWithData::integerData() const {
    qint64 value = 0;
    std::memcpy(&value, data_.constData(),
                std::min(sizeof value, static_cast<size_t>(data_.size())));
    return value;
}

void HVNImageView::mousePressEvent(QMouseEvent* event) {
    // windowHandle() is null until the native window exists; such presses, and other buttons, go
    // to QLabel.
    if (event->button() == Qt::LeftButton && window()->windowHandle() != nullptr) {
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

std::optional<QVariantMap> dictionaryWithCodablePropertiesForProtocol(const QObject& object,
                                                                      const QMetaObject* protocol) {
    // Equal counts mean that the class declares no property of its own. A protocol with properties
    // but no archivable value gives an empty map instead of none.
    if (protocol == nullptr || protocol->propertyCount() == protocol->propertyOffset()) {
        return std::nullopt;
    }
    QVariantMap out;
    for (int i = protocol->propertyOffset(); i < protocol->propertyCount(); ++i) {
        const char* name = protocol->property(i).name();
        // Reading by name means `object` need not derive from the protocol's class; a name it
        // lacks gives an invalid value, which is left out.
        const QVariant value = object.property(name);
        if (value.isValid() && !value.isNull() &&
            value.metaType().hasRegisteredDataStreamOperators()) {
            out.insert(QString::fromLatin1(name), value);
        }
    }
    return out;
}

std::optional<QUrl> chooseDirectoryFrom(const QString& path, QWidget* parent) {
    ORVO_DCHECK_GUI_THREAD();
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!path.isEmpty()) {
        dialog.setDirectory(path);
    }
    // exec() runs its own event loop, so other events are handled before this returns.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedUrls().constLast();
}

}  // namespace orvo
