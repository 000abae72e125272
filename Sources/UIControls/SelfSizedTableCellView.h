// A table cell that measures the height its content needs at a width.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace orvo {

class SelfSizedTableCellView : public QWidget {
public:
    using QWidget::QWidget;

    // The content, laid over the whole cell.
    QWidget* contentView() const { return contentView_; }
    void setContentView(QWidget* view);

    // Above a width of 1 the cell takes that width first; `initializer` (when
    // given) fills the cell in; answers the height the content needs at the
    // cell's width.
    double minimalCellViewHeightForWidth(
        double width, const std::function<void(SelfSizedTableCellView&)>& initializer = {});

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    QPointer<QWidget> contentView_;
};

}  // namespace orvo
