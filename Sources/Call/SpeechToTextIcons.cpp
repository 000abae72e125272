/*
 * Draws the speaker icons and transcript cells of a speech-to-text list. The provider reduces a
 * name to initials, picks a background colour and caches an icon image per name; the image works
 * out its font and text position on first use and keeps a rendered bitmap for the current pixel
 * size. A cell fills its labels from an item and takes its icon from the item or, failing that,
 * from a source function it is given. The row view paints the rounded background. The provider's
 * colours and cached icons depend on its background colour, so changing that drops both.
 */
#include "Call/SpeechToTextIcons.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>
#include <QVBoxLayout>

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <cmath>

#include "Core/Base/ThreadCheck.h"

namespace orvo {
namespace {

// Counted in code points, not in UTF-16 units.
constexpr int kMinimumSplitLength = 4;
constexpr qreal kIconInset = 4;
constexpr qreal kShrinkPoints = 2;
constexpr qreal kSystemFontPoints = 12;
const QString kBlank = QStringLiteral(" ");

// The first code point of `text` (a whole surrogate pair).
QString firstCharacter(const QString& text) {
    if (text.isEmpty()) {
        return QString();
    }
    // Cutting a surrogate pair in half would leave an unprintable unit, so an emoji at the start
    // is taken as two units.
    const bool pair = text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate();
    return text.left(pair ? 2 : 1);
}

qsizetype codePointCount(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The low half of a pair is skipped: three emoji take six units but count as 3. An
        // unpaired surrogate counts as one.
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate())) {
            ++count;
        }
    }
    return count;
}

bool isSpaceAt(const QString& text, qsizetype i) {
    return text.at(i).isSpace();
}

QFont systemFont() {
    QFont font = QGuiApplication::font();
    font.setPointSizeF(kSystemFontPoints);
    return font;
}

// A formatter per locale and zone, reused until either changes.
struct TimeFormatter {
    QString locale;
    QByteArray zone;
    UDateFormat* format = nullptr;
    // Closes the last formatter when the static instance is destroyed at exit; earlier ones are
    // closed on replacement.
    ~TimeFormatter() {
        if (format != nullptr) {
            udat_close(format);
        }
    }
};

}  // namespace

// Takes the first characters of the first two words and, with more than two pieces, of the last
// one: "john smith" gives "JS", "Ann Bea Cid Dee" gives "ABD" and "Anna" gives "A". Names under
// four code points come back unchanged, without upper-casing, so "Bob" stays "Bob".
QString speakerInitials(const QString& name) {
    if (codePointCount(name) < kMinimumSplitLength) {
        return name;
    }
    QStringList pieces;
    qsizetype start = 0;
    // Runs one step past the end so that the last word is closed like the others. Neighbouring
    // blanks produce empty pieces.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i == name.size() || isSpaceAt(name, i)) {
            pieces.append(name.mid(start, i - start));
            start = i + 1;
        }
    }
    QString initials;
    int collected = 0;
    for (const QString& piece : pieces) {
        if (collected == 2) {
            break;
        }
        // Empty pieces do not use up one of the two places, so leading blanks do no harm.
        if (!piece.isEmpty()) {
            initials += firstCharacter(piece);
            ++collected;
        }
    }
    if (pieces.size() > 2) {
        // After a trailing blank the last piece is empty and adds nothing: "Ann Bea " still gives
        // "AB".
        initials += firstCharacter(pieces.last());
    }
    return initials.toUpper();
}

QString mediumTimeText(const QDateTime& date, const QLocale& locale) {
    if (!date.isValid()) {
        return kBlank;
    }
    // One formatter is shared by all calls without a lock, so calls must not overlap.
    static TimeFormatter formatter;
    const QString localeName = locale.name();
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // The system zone is read on each call, so a zone change while the program runs leads to a new
    // formatter.
    if (formatter.format == nullptr || formatter.locale != localeName || formatter.zone != zone) {
        if (formatter.format != nullptr) {
            udat_close(formatter.format);
            formatter.format = nullptr;
        }
        const QString zoneId = QString::fromLatin1(zone);
        UErrorCode status = U_ZERO_ERROR;
        // The first style is for the time and the second for the date; UDAT_NONE leaves the date
        // out.
        formatter.format = udat_open(UDAT_MEDIUM, UDAT_NONE, localeName.toLatin1().constData(),
                                     reinterpret_cast<const UChar*>(zoneId.utf16()),
                                     static_cast<int32_t>(zoneId.size()), nullptr, 0, &status);
        if (U_FAILURE(status)) {
            if (formatter.format != nullptr) {
                udat_close(formatter.format);
            }
            // With the format left null, the next call tries to open one again instead of trusting
            // the stored locale and zone.
            formatter.format = nullptr;
            return kBlank;
        }
        // Recorded only after a successful open, so these two describe the formatter that is
        // actually held.
        formatter.locale = localeName;
        formatter.zone = zone;
    }
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        udat_format(formatter.format, static_cast<UDate>(date.toMSecsSinceEpoch()), buffer,
                    static_cast<int32_t>(std::size(buffer)), nullptr, &status);
    // A text longer than the buffer is reported as a failure by ICU and so ends as a blank too.
    if (U_FAILURE(status) || length <= 0) {
        return kBlank;
    }
    // The length is passed on explicitly, so the text needs no terminator even when it fills the
    // buffer exactly.
    return QString(reinterpret_cast<const QChar*>(buffer), length);
}

SpeechToTextIconImage::SpeechToTextIconImage(QSizeF size, QColor background, QString initials,
                                             SpeechToTextTextAttributes attributes)
    : size_(size),
      background_(std::move(background)),
      initials_(std::move(initials)),
      attributes_(std::move(attributes)) {}

// Works out font and text rectangle once, on first use; font(), textRect() and paint() call it
// before they read either. It can run once because size, initials and attributes are fixed by the
// constructor.
void SpeechToTextIconImage::layout() const {
    if (laidOut_) {
        return;
    }
    laidOut_ = true;
    // A 32 by 32 icon leaves 24 by 24 at (4, 4). Under 8 on a side the result is negative, hence
    // the limits to 0 further down.
    const QRectF inner = QRectF(QPointF(0, 0), size_).adjusted(kIconInset, kIconInset,
                                                               -kIconInset, -kIconInset);
    // Measured with an almost unlimited width, so the result is the natural width of the initials
    // and can be compared with the space there is.
    const auto measure = [&](const QFont& font) {
        return QFontMetricsF(font)
            .boundingRect(QRectF(0, 0, 1e6, std::max<qreal>(inner.height(), 0)), Qt::AlignLeft,
                          initials_)
            .size();
    };
    font_ = attributes_.font.value_or(systemFont());
    QSizeF measured = measure(font_);
    // The font shrinks once, by 2, and is not tested again, so long initials may still be wider
    // than the space.
    if (measured.width() > inner.width()) {
        if (attributes_.font) {
            // A font sized in pixels reports a point size of -1, so it is shrunk through its pixel
            // size. Both ways stop at 1, as Qt rejects sizes of 0 or less.
            if (font_.pointSizeF() > 0) {
                font_.setPointSizeF(std::max<qreal>(font_.pointSizeF() - kShrinkPoints, 1));
            } else {
                font_.setPixelSize(std::max(font_.pixelSize() - static_cast<int>(kShrinkPoints), 1));
            }
        } else {
            font_ = systemFont();
        }
        measured = measure(font_);
    }
    const qreal height = std::min(measured.height(), std::max<qreal>(inner.height(), 0));
    // Centres the text vertically, rounded down to a whole step: 15 high in 24 gives floor(4.5) =
    // 4, so y = 4 + 4 = 8.
    const qreal y = inner.y() + std::floor((inner.height() - height) / 2);
    textRect_ = QRectF(inner.x(), y, inner.width(), height);
}

QFont SpeechToTextIconImage::font() const {
    layout();
    return font_;
}

QRectF SpeechToTextIconImage::textRect() const {
    layout();
    return textRect_;
}

void SpeechToTextIconImage::paint(QPainter& painter, const QRectF& target) const {
    layout();
    painter.save();
    painter.translate(target.topLeft());
    // Maps the icon's own coordinates onto the target, so font and rectangle need no recalculation
    // at another size. An empty icon skips this, as it would divide by zero.
    if (size_.width() > 0 && size_.height() > 0) {
        painter.scale(target.width() / size_.width(), target.height() / size_.height());
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(QRectF(QPointF(0, 0), size_), background_);
    if (!initials_.isEmpty()) {
        painter.setFont(font_);
        painter.setPen(attributes_.color);
        painter.drawText(textRect_, Qt::AlignHCenter | Qt::AlignTop, initials_);
    }
    painter.restore();
}

// Renders on demand and keeps one bitmap: 32 by 32 at ratio 2 is stored as 64 by 64 pixels and
// reused until the pixel size differs. The reference is to the member, so a later call with
// another ratio changes what it shows.
const QImage& SpeechToTextIconImage::image(qreal devicePixelRatio) const {
    const QSize pixels = (size_ * devicePixelRatio).toSize();
    if (image_.isNull() || image_.size() != pixels) {
        // At least one pixel, because a painter cannot begin on a null image.
        image_ = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        // Set before painting, so that the painter works in the icon's logical units rather than
        // in pixels.
        image_.setDevicePixelRatio(devicePixelRatio);
        image_.fill(Qt::transparent);
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paint(painter, QRectF(QPointF(0, 0), size_));
    }
    return image_;
}

SpeechToTextIconImagePtr SpeechToTextIconsProvider::iconImageForName(
    const QString& name, QSizeF size, const SpeechToTextTextAttributes& attributes) {
    ORVO_DCHECK_GUI_THREAD();
    const QString initials = speakerInitials(name);
    // Names are filed under their initials, so the size of this map tells how many speakers share
    // them.
    auto& names = cache_[initials];
    SpeechToTextIconsCacheItem& item = names[name];
    // Sizes less than 1 apart count as equal: 32.5 reuses an icon made for 32, while 33 gets a new
    // one.
    if (item.iconImage && std::abs(item.iconImage->size().width() - size.width()) < 1 &&
        std::abs(item.iconImage->size().height() - size.height()) < 1) {
        return item.iconImage;
    }
    // Chosen once per name and kept, so an icon rebuilt for another size has the same colour.
    if (!item.backgroundColor) {
        // The name is already in the map here, so the count starts at 1. The first name under "JS"
        // gets the plain background, the second index 0, the third index 1.
        const auto filed = static_cast<quint64>(names.size());
        item.backgroundColor =
            filed < 2 ? backgroundColor() : customBackgroundColorWithIndex(filed - 2);
    }
    // Callers share the image, so one already handed out lives on after it is replaced here or the
    // cache is cleared.
    item.iconImage =
        std::make_shared<SpeechToTextIconImage>(size, *item.backgroundColor, initials, attributes);
    return item.iconImage;
}

// Gives the base hues the brightness of the background so that the icons match in tone. For the
// default 0x55 grey that is 85 / 255, and green becomes (0, 85, 0). The set is built once and kept
// until invalidate().
QColor SpeechToTextIconsProvider::customBackgroundColorWithIndex(quint64 index) {
    if (!customColors_) {
        const QColor background = backgroundColor();
        const qreal brightness = background.isValid() ? background.toHsv().valueF() : 1.0;
        static const std::array<QColor, 6> bases = {
            QColor(0x00, 0xFF, 0x00), QColor(0xFF, 0xFF, 0x00), QColor(0xFF, 0x80, 0x00),
            QColor(0x80, 0x00, 0x80), QColor(0x99, 0x66, 0x33), QColor(0x80, 0x80, 0x80)};
        std::array<QColor, 6> colors;
        for (std::size_t i = 0; i < bases.size(); ++i) {
            const QColor hsv = bases[i].toHsv();
            colors[i] = QColor::fromHsvF(hsv.hsvHueF(), hsv.hsvSaturationF(), brightness, 1.0);
            // Falls back to the unadjusted base colour if no valid colour comes out.
            if (!colors[i].isValid()) {
                colors[i] = bases[i];
            }
        }
        customColors_ = colors;
    }
    // Indexes past the end start over, so index 6 gives the first colour again.
    return (*customColors_)[index % customColors_->size()];
}

// Both hold colours derived from the background. Afterwards names are counted afresh in the order
// they are asked for, so a speaker may get a different colour than before.
void SpeechToTextIconsProvider::invalidate() {
    customColors_.reset();
    cache_.clear();
}

QColor SpeechToTextIconsProvider::backgroundColor() {
    if (!backgroundColor_) {
        backgroundColor_ = QColor(0x55, 0x55, 0x55);
    }
    return *backgroundColor_;
}

void SpeechToTextIconsProvider::setBackgroundColor(const QColor& color) {
    // Setting the same colour again keeps the cache and with it the colours already given to
    // speakers.
    if (backgroundColor_ && *backgroundColor_ == color) {
        return;
    }
    backgroundColor_ = color;
    invalidate();
}

SpeechToTextIconView::SpeechToTextIconView(QWidget* parent) : QWidget(parent) {
    setFixedSize(32, 32);
}

// Icon and image exclude each other, so setting one drops the other; null leaves the view empty.
void SpeechToTextIconView::setIcon(SpeechToTextIconImagePtr icon) {
    icon_ = std::move(icon);
    image_.reset();
    update();
}

void SpeechToTextIconView::setImage(std::optional<QImage> image) {
    image_ = std::move(image);
    icon_.reset();
    update();
}

void SpeechToTextIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (image_) {
        painter.drawImage(QRectF(rect()), *image_);
    } else if (icon_) {
        // The ratio is asked for at each paint, so after a move to a screen with another ratio the
        // icon is rendered sharply again.
        painter.drawImage(QRectF(rect()), icon_->image(devicePixelRatioF()));
    }
}

// Members are initialised in the order of their declaration, so content_ has to be declared ahead
// of the icon and labels that take it as parent.
SpeechToTextTableCellView::SpeechToTextTableCellView(QWidget* parent)
    : QWidget(parent),
      content_(new QWidget(this)),
      separator_(new QFrame(this)),
      icon_(new SpeechToTextIconView(content_)),
      author_(new QLabel(kBlank, content_)),
      time_(new QLabel(kBlank, content_)),
      text_(new QLabel(kBlank, content_)) {
    separator_->setFrameShape(QFrame::HLine);
    separator_->setFrameShadow(QFrame::Plain);
    for (QLabel* label : {author_, time_, text_}) {
        // Otherwise QLabel would guess the format, and spoken or typed text that looks like markup
        // would be rendered as such.
        label->setTextFormat(Qt::PlainText);
    }
    QFont bold = author_->font();
    bold.setBold(true);
    author_->setFont(bold);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(author_, 1);
    header->addWidget(time_);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addLayout(header);
    column->addWidget(text_);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addLayout(column, 1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(separator_);
    outer->addWidget(content_);
}

// Fills the cell completely, blanks included, so a reused cell keeps nothing of its previous item.
// The item's own icon comes first, then one from the source, then none.
void SpeechToTextTableCellView::validateWithSpeechToTextItem(const SpeechToTextItem& item,
                                                             const ImageSource& source,
                                                             const QLocale& locale) {
    const QString author = item.author().trimmed();
    author_->setText(author.isEmpty() ? kBlank : author);
    const std::optional<QDateTime> time = item.time();
    time_->setText(time ? mediumTimeText(*time, locale) : kBlank);
    const QString content = item.content();
    text_->setText(content.isEmpty() ? kBlank : content);
    if (const std::optional<QImage> image = item.icon()) {
        icon_->setImage(image);
    } else if (source) {
        // The source gets the trimmed author, which may be empty, and the view's fixed 32 by 32
        // size.
        icon_->setIcon(source(author, QSizeF(icon_->size())));
    } else {
        icon_->setIcon(nullptr);
    }
    if (QLayout* layout = content_->layout()) {
        // Lays the content out now rather than at the next event, so its geometry already fits the
        // new text when the call returns.
        layout->activate();
    }
    updateGeometry();
    update();
}

void SpeechToTextTableCellView::reset() {
    author_->setText(kBlank);
    time_->setText(kBlank);
    text_->setText(kBlank);
    // Passing null also drops an image set earlier; the separator and background colour stay as
    // they are.
    icon_->setIcon(nullptr);
}

void SpeechToTextTableCellView::setTopSeparatorVisible(bool visible) {
    separator_->setVisible(visible);
}

bool SpeechToTextTableCellView::isTopSeparatorVisible() const {
    // isVisible() would be false while the cell itself is not shown; isHidden() tells what was
    // set.
    return !separator_->isHidden();
}

void SpeechToTextTableCellView::setBackgroundColor(const QColor& color) {
    background_ = color;
    update();
}

void SpeechToTextTableCellView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Without a valid colour the fill is transparent and leaves what lies behind the cell visible.
    painter.fillRect(rect(), background_.isValid() ? background_ : QColor(Qt::transparent));
}

// With insets of 4 left and right and 2 above and below, a 100 by 40 rectangle at (0, 0) becomes
// 92 by 36 at (4, 2).
QRectF SpeechToTextTableRowView::backgroundRect(const QRectF& rect) const {
    return QRectF(rect.x() + cellRectInsets.left(), rect.y() + cellRectInsets.top(),
                  rect.width() - cellRectInsets.left() - cellRectInsets.right(),
                  rect.height() - cellRectInsets.top() - cellRectInsets.bottom());
}

void SpeechToTextTableRowView::drawBackgroundInRect(QPainter& painter, const QRectF& rect,
                                                    bool selected) const {
    QPainterPath path;
    path.addRoundedRect(backgroundRect(rect), cornersRadius, cornersRadius);
    // The caller's painter gets its render hints back through restore(), so antialiasing does not
    // spread to later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, selected ? selectedBackgroundColor : normalBackgroundColor);
    painter.restore();
}

}  // namespace orvo
