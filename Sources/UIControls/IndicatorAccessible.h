// Screen-reader interface of the level views: a progress bar with a
// read-only value and, while spinning, the busy state.
#pragma once

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <functional>

namespace orvo {

// Asks the Reader's functions anew at every query, so nothing has to be pushed here when the
// widget changes. Whatever those functions capture must live as long as this object.
class IndicatorAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    struct Reader {
        std::function<double()> value;
        std::function<double()> minimum;
        std::function<double()> maximum;
        std::function<bool()> busy;
    };

    IndicatorAccessible(QWidget* widget, Reader reader)
        : QAccessibleWidget(widget, QAccessible::ProgressBar), reader_(std::move(reader)) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        // Without a value function the value interface is not offered; currentValue() relies on
        // this, as calling an empty std::function throws. The cast picks the right base subobject
        // before the pointer becomes void*.
        if (t == QAccessible::ValueInterface && reader_.value) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = reader_.busy && reader_.busy();
        return s;
    }
    QVariant currentValue() const override { return reader_.value(); }
    void setCurrentValue(const QVariant&) override {}
    // A missing bound falls back to the range 0.0 to 1.0.
    QVariant maximumValue() const override { return reader_.maximum ? reader_.maximum() : 1.0; }
    QVariant minimumValue() const override { return reader_.minimum ? reader_.minimum() : 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    Reader reader_;
};

}  // namespace orvo
