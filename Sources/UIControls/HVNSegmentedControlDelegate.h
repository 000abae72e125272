// The receiver of a segmented control's user choices, and the forwarder a
// view gives its controls: each choice goes to one of the owner's member
// functions while the owner lives.
#pragma once

#include <QPointer>

namespace orvo {

class HVNSegmentedControl;

class HVNSegmentedControlDelegate {
public:
    virtual ~HVNSegmentedControlDelegate() = default;
    virtual void hvnSegmentControll(HVNSegmentedControl* control, long selectedIndex) = 0;
};

// The owner keeps it (controls hold their delegate weakly); a choice after
// the owner is gone does nothing.
template <typename Owner, void (Owner::*Method)(HVNSegmentedControl*, long)>
class HVNSegmentedControlForwarder final : public HVNSegmentedControlDelegate {
public:
    explicit HVNSegmentedControlForwarder(Owner* owner) : owner_(owner) {}

    void hvnSegmentControll(HVNSegmentedControl* control, long selectedIndex) override {
        if (owner_) {
            (owner_->*Method)(control, selectedIndex);
        }
    }

private:
    QPointer<Owner> owner_;
};

}  // namespace orvo
