/*
 * Provides a view with no surface behind it, for tests that only need to know which view a target
 * was given.
 */
#pragma once

#include <memory>

#include "zor/medialib/VideoView.h"

namespace zor::mediaengine::test {

// A view that draws nothing; targets compare it by identity.
class FakeVideoView : public zor::medialib::VideoView {
public:
    void AttachLayer(const std::shared_ptr<zor::medialib::GLVideoLayer>&) override {}
    void DetachLayer(const std::shared_ptr<zor::medialib::GLVideoLayer>&) override {}
    // There is no GL context to make current.
    bool MakeCurrent() override { return false; }
    void RequestRedraw() override {}
    Bounds GetBounds() const override { return {}; }
    double GetScale() const override { return 1.0; }
};

// Each call returns a new object, so two views from here never compare equal by pointer.
inline std::shared_ptr<zor::medialib::VideoView> MakeView() {
    return std::make_shared<FakeVideoView>();
}

}  // namespace zor::mediaengine::test
