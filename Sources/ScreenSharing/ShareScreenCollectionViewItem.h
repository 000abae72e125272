// One display or window of the share picker's grid: its thumbnail (or icon),
// its title, and the border that marks the selected and the shared item.
// GUI thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <memory>

class QLabel;

namespace Ui {
class ShareScreenCollectionViewItem;
}

namespace orvo {

class ColoredView;
class SharedItemInfoProtocol;

class ShareScreenCollectionViewItem final : public QWidget {
    Q_OBJECT

public:
    explicit ShareScreenCollectionViewItem(QWidget* parent = nullptr);
    ~ShareScreenCollectionViewItem() override;

    QLabel* titleLabel() const;
    QLabel* thumbImageView() const;
    ColoredView* selectionBorderView() const;

    qint64 cellIndex() const { return cellIndex_; }
    void setCellIndex(qint64 index) { cellIndex_ = index; }
    bool isBeingShared() const { return isBeingShared_; }
    void setIsBeingShared(bool shared);
    bool isSelected() const { return isSelected_; }
    // The grid's selection; the border and the title follow it.
    void setSelected(bool selected);

    void setTitle(const QString& title);
    // Drawn centred, scaled down to fit the thumbnail view, never up.
    void setThumbnailImage(const QImage& image);
    QImage thumbnailImage() const { return thumbnail_; }

    // Shows the record's title and asks it for a picture three times the
    // thumbnail view's size, fresh only when `visible`; its icon stands in
    // while none has come.
    void setItemInfo(std::shared_ptr<SharedItemInfoProtocol> info, bool visible);
    const std::shared_ptr<SharedItemInfoProtocol>& itemInfo() const { return itemInfo_; }
    // Before the item shows another record: the old one delivers no more.
    void prepareForReuse();

    QColor shareBorderColor() const { return shareBorderColor_; }
    QColor shareSelectedBorderColor() const { return shareSelectedBorderColor_; }
    QColor selectedBorderColor() const { return selectedBorderColor_; }
    QColor normalTextColor() const { return normalTextColor_; }
    QColor selectedTextColor() const { return selectedTextColor_; }

Q_SIGNALS:
    void clicked(ShareScreenCollectionViewItem* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setIsBorderSelected(bool selected);
    void setTitleColor(const QColor& color);
    void showThumbnail();

    std::unique_ptr<Ui::ShareScreenCollectionViewItem> ui_;
    std::shared_ptr<SharedItemInfoProtocol> itemInfo_;
    QImage thumbnail_;
    qint64 cellIndex_ = 0;
    bool isBeingShared_ = false;
    bool isSelected_ = false;
    QColor shareBorderColor_, shareSelectedBorderColor_, selectedBorderColor_;
    QColor normalTextColor_, selectedTextColor_;
};

}  // namespace orvo
