// A list row of the share picker's kind: icon, title, and a red border
// while the row's item is shared. GUI thread only.
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

class QLabel;

namespace Ui {
class ShareScreenTableCellView;
}

namespace orvo {

class ColoredView;

class ShareScreenTableCellView final : public QWidget {
    Q_OBJECT

public:
    explicit ShareScreenTableCellView(QWidget* parent = nullptr);
    ~ShareScreenTableCellView() override;

    QLabel* titleLabel() const;
    QLabel* iconImageView() const;
    ColoredView* selectionBorderView() const;

    qint64 cellIndex() const { return cellIndex_; }
    void setCellIndex(qint64 index) { cellIndex_ = index; }
    bool isBeingShared() const { return isBeingShared_; }
    // The border shows exactly while shared.
    void setIsBeingShared(bool shared);
    void setTitle(const QString& title);
    void setIconImage(const QImage& image);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Ui::ShareScreenTableCellView> ui_;
    qint64 cellIndex_ = 0;
    bool isBeingShared_ = false;
};

}  // namespace orvo
