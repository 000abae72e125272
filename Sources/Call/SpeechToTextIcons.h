// Speaker icons (initials on a colour, cached per name, speakers sharing
// initials told apart by colour), the transcript row's cell and its rounded
// row background. GUI thread only.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QPainter;

namespace orvo {

// Whole when shorter than 4 characters; else the first characters of the
// first two non-empty pieces between white space, then, with more than two
// pieces (empty ones counted), the first of the last; upper-cased. Surrogate
// pairs are kept whole.
QString speakerInitials(const QString& name);

// The time of `date` alone in ICU's medium time style for `locale`, in the
// system time zone; " " for an invalid date.
QString mediumTimeText(const QDateTime& date, const QLocale& locale);

struct SpeechToTextTextAttributes {
    std::optional<QFont> font;
    QColor color = Qt::black;
};

// One icon; its layout and pixels are made when first asked for.
class SpeechToTextIconImage {
public:
    SpeechToTextIconImage(QSizeF size, QColor background, QString initials,
                          SpeechToTextTextAttributes attributes);

    QSizeF size() const { return size_; }
    QColor backgroundColor() const { return background_; }
    QString initials() const { return initials_; }
    // The font the initials are drawn in: the attributes' (the system font
    // of 12 points without one), 2 points smaller when too wide.
    QFont font() const;
    QRectF textRect() const;
    const QImage& image(qreal devicePixelRatio = 1.0) const;
    void paint(QPainter& painter, const QRectF& target) const;

private:
    void layout() const;

    QSizeF size_;
    QColor background_;
    QString initials_;
    SpeechToTextTextAttributes attributes_;
    mutable bool laidOut_ = false;
    mutable QFont font_;
    mutable QRectF textRect_;
    mutable QImage image_;
};
using SpeechToTextIconImagePtr = std::shared_ptr<const SpeechToTextIconImage>;

struct SpeechToTextIconsCacheItem {
    std::optional<QColor> backgroundColor;
    SpeechToTextIconImagePtr iconImage;
};

class SpeechToTextIconsProvider {
public:
    SpeechToTextIconImagePtr iconImageForName(const QString& name, QSizeF size,
                                              const SpeechToTextTextAttributes& attributes);
    // The six shared-initials colours at the background's brightness.
    QColor customBackgroundColorWithIndex(quint64 index);
    void invalidate();
    // Dark gray when none was set (kept from then on).
    QColor backgroundColor();
    void setBackgroundColor(const QColor& color);

private:
    QHash<QString, QHash<QString, SpeechToTextIconsCacheItem>> cache_;
    std::optional<QColor> backgroundColor_;
    std::optional<std::array<QColor, 6>> customColors_;
};

class SpeechToTextItem {
public:
    virtual ~SpeechToTextItem() = default;
    virtual QString author() const = 0;
    virtual std::optional<QDateTime> time() const = 0;
    virtual QString content() const = 0;
    virtual std::optional<QImage> icon() const = 0;
};

// Paints an icon image when shown.
class SpeechToTextIconView final : public QWidget {
public:
    explicit SpeechToTextIconView(QWidget* parent = nullptr);
    void setIcon(SpeechToTextIconImagePtr icon);
    void setImage(std::optional<QImage> image);
    const SpeechToTextIconImagePtr& icon() const { return icon_; }
    bool hasIcon() const { return icon_ || image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SpeechToTextIconImagePtr icon_;
    std::optional<QImage> image_;
};

class SpeechToTextTableCellView final : public QWidget {
public:
    using ImageSource = std::function<SpeechToTextIconImagePtr(const QString& name, QSizeF size)>;

    explicit SpeechToTextTableCellView(QWidget* parent = nullptr);

    void validateWithSpeechToTextItem(const SpeechToTextItem& item, const ImageSource& source,
                                      const QLocale& locale = QLocale());
    void reset();
    void setTopSeparatorVisible(bool visible);
    bool isTopSeparatorVisible() const;
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& color);

    QWidget* contentLayoutView() const { return content_; }
    SpeechToTextIconView* iconView() const { return icon_; }
    QLabel* authorField() const { return author_; }
    QLabel* timeField() const { return time_; }
    QLabel* contentField() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
    QFrame* separator_;
    SpeechToTextIconView* icon_;
    QLabel* author_;
    QLabel* time_;
    QLabel* text_;
    QColor background_;
};

// The rounded background behind a row.
struct SpeechToTextTableRowView {
    QColor normalBackgroundColor = Qt::transparent;
    QColor selectedBackgroundColor = Qt::transparent;
    double cornersRadius = 0;
    QMarginsF cellRectInsets;  // left, top, right, bottom

    QRectF backgroundRect(const QRectF& rect) const;
    void drawBackgroundInRect(QPainter& painter, const QRectF& rect, bool selected) const;
};

}  // namespace orvo
