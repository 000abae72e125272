// An invisible button that runs a closure when clicked: a press inside
// released inside (or Space, Return, or the accessible press).
#pragma once

#include <QAbstractButton>
#include <functional>

namespace orvo {

class ClickButtonView : public QAbstractButton {
    Q_OBJECT

public:
    explicit ClickButtonView(QWidget* parent = nullptr);

    const std::function<void()>& actionBlock() const { return actionBlock_; }
    void setActionBlock(std::function<void()> block) { actionBlock_ = std::move(block); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> actionBlock_;
};

}  // namespace orvo
