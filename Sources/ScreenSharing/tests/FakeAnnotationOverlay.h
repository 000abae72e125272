// An overlay that writes what it is told into a shared log ("window 42
// show", "track", "stop tracking", "remove", "annotation 1").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ScreenSharing/AnnotationOverlay.h"

namespace orvo::test {

using OverlayLog = std::vector<std::string>;

class FakeAnnotationOverlay final : public IAnnotationOverlay {
public:
    FakeAnnotationOverlay(std::shared_ptr<OverlayLog> log, std::string name, qint64 number)
        : log_(std::move(log)), name_(std::move(name)), number_(number) {}
    void showWindow() override { log_->push_back(name_ + " show"); }
    void startTargetTracking() override { log_->push_back("track"); }
    void stopTargetTracking() override { log_->push_back("stop tracking"); }
    void removeAllWindows() override { log_->push_back("remove"); }
    void setIsAnnotationActive(bool active) override {
        active_ = active;
        log_->push_back("annotation " + std::to_string(int(active)));
    }
    bool isAnnotationActive() const override { return active_; }
    qint64 overlayWindowNumber() const override { return number_; }
    // Every poll tells it: not logged.
    void displaysDidUpdate() override {}

private:
    std::shared_ptr<OverlayLog> log_;
    std::string name_;
    qint64 number_;
    bool active_ = false;
};

// Overlays whose own window has `*overlayNumber` (read at each start).
inline AnnotationOverlayFactory FakeOverlays(std::shared_ptr<OverlayLog> log,
                                             std::shared_ptr<qint64> overlayNumber) {
    return {[log](quint32 id) -> std::unique_ptr<IAnnotationOverlay> {
                return std::make_unique<FakeAnnotationOverlay>(log, "display " + std::to_string(id),
                                                               0);
            },
            [log, overlayNumber](qint64 number) -> std::unique_ptr<IAnnotationOverlay> {
                return std::make_unique<FakeAnnotationOverlay>(
                    log, "window " + std::to_string(number), *overlayNumber);
            }};
}

}  // namespace orvo::test
