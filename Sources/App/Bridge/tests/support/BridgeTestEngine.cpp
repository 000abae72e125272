/*
 * Owns an engine that answers through the GUI executor, and offers waits that keep the GUI
 * thread's event loop running meanwhile, since a blocking wait would hold back the very events it
 * waits for.
 */
#include "BridgeTestEngine.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>

#include "Core/Base/GuiExecutor.h"

namespace orvo::test {

BridgeTestEngine::BridgeTestEngine(const std::string& profile)
    : executor_(std::make_shared<GuiExecutor>()), root_(newZVMEMediaEngine(executor_)) {
    // Without a root error_ stays null as well, so callers check root() too.
    error_ = root_ ? root_->initialize(profile) : nullptr;
}

BridgeTestEngine::~BridgeTestEngine() { terminate(); }

ZVMEErrorPtr BridgeTestEngine::terminate() {
    if (terminated_ || !root_) {
        return nullptr;
    }
    // Set first, so the destructor does nothing after an explicit terminate().
    terminated_ = true;
    ZVMEErrorPtr answer = root_->terminate();
    root_.reset();
    return answer;
}

bool waitUntil(const std::function<bool()>& done, int ms) {
    return QTest::qWaitFor(done, ms);
}

void drainPosted() {
    bool done = false;
    QObject context;
    // Queued behind the events already posted, so its flag turns true after they ran.
    QMetaObject::invokeMethod(
        &context, [&done] { done = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(waitUntil([&done] { return done; }));
}

void drainPosted(GuiExecutor& executor) {
    bool done = false;
    QObject context;
    executor.post(&context, [&done] { done = true; });
    ASSERT_TRUE(waitUntil([&done] { return done; }));
}

}  // namespace orvo::test
