#include "BridgeTestEngine.h"

#include <QTest>

#include "Core/Base/GuiExecutor.h"

namespace orvo::test {

BridgeTestEngine::BridgeTestEngine(const std::string& profile)
    : executor_(std::make_shared<GuiExecutor>()), root_(newZVMEMediaEngine(executor_)) {
    error_ = root_ ? root_->initialize(profile) : nullptr;
}

BridgeTestEngine::~BridgeTestEngine() { terminate(); }

ZVMEErrorPtr BridgeTestEngine::terminate() {
    if (terminated_ || !root_) {
        return nullptr;
    }
    terminated_ = true;
    ZVMEErrorPtr answer = root_->terminate();
    root_.reset();
    return answer;
}

bool waitUntil(const std::function<bool()>& done, int ms) {
    return QTest::qWaitFor(done, ms);
}

}  // namespace orvo::test
