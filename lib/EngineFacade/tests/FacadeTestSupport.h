#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/ValidationErrorsBase.h"
#include "ZVME/ZVME.h"
#include "zor/net/IOChannelDispatcher.h"

namespace facade::test {

// The causes the facade gives its own code-0 errors: a table's case names
// them; FacadeObject_test and ValidationErrors_test check them.
inline bool IsShapeCause(const std::string& text) {
    return text == facade::kNoEngineObject || text == facade::kEngineRefused ||
           text == facade::kNoPlaceForResult || text == facade::kIndexBeyondCount ||
           text == facade::kNoKey;
}

// One line per result: the code, the engine code and description when set
// (for code -1 the entries instead, which its description names; none of a
// shape's own causes), each validation entry with its range or text
// position.
inline std::string Describe(const ZVMEErrorPtr& error) {
    if (!error) {
        return "ok";
    }
    std::string text = "error " + std::to_string(error->code());
    if (error->engineCode() != 0) {
        text += " engine " + std::to_string(error->engineCode());
    }
    if (!error->description().empty() && error->code() != -1 &&
        !IsShapeCause(error->description())) {
        text += " \"" + error->description() + "\"";
    }
    if (const auto& entries = error->validationErrors()) {
        text += " " + entries->interfaceName() + " " + entries->methodName();
        for (const auto& entry : entries->allObjects()) {
            text += " [" + std::to_string(entry->parameterIndex()) + " " + entry->parameterName() +
                    " " + std::to_string(entry->errorCode());
            if (auto number = std::dynamic_pointer_cast<ZVMEIntegerValidationError>(entry)) {
                text += " " + std::to_string(number->value()) + " " +
                        std::to_string(number->minValue()) + "-" +
                        std::to_string(number->maxValue());
            }
            if (auto string = std::dynamic_pointer_cast<ZVMEStringValidationError>(entry)) {
                text += " \"" + string->value() + "\" at " + std::to_string(string->offset());
            }
            text += "]";
        }
    }
    return text;
}

// The cases a facade object over a fake engine object meets.
namespace cases {
enum Case { Normal, NoEngine, EngineFalse, Throws, RootGone, kCases };
inline const char* const kCaseNames[kCases] = {"normal", "no engine object", "engine false",
                                               "engine throws", "root gone"};
}  // namespace cases

// A facade context over a main queue of its own, on a gtest fixture `Base`.
// The releases posted to "DefDisp" run before the context's last reference
// goes, in TearDown.
template <class Base = ::testing::Test>
struct ContextTestOn : Base {
    // Runs `work` on "DefDisp" and waits for its answer.
    template <class F>
    decltype(auto) OnDefDisp(F&& work) {
        return context->Dispatcher()->SyncCall(std::forward<F>(work));
    }
    void TearDown() override {
        context->Dispatcher()->SyncCall([] {});
        context.reset();
        facade::JoinOffEngineWork();
    }

    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    zor::base::SafetyFlag root;
    std::shared_ptr<const facade::FacadeContext> context =
        std::make_shared<const facade::FacadeContext>(queue, root.GetToken());
};
using ContextTest = ContextTestOn<>;

// A facade context of one case over `queue`, with a root the case can let go.
struct CaseContext {
    explicit CaseContext(const std::shared_ptr<ZVMEMainQueue>& queue)
        : context(std::make_shared<const facade::FacadeContext>(queue, root.GetToken())) {}

    zor::base::SafetyFlag root;
    std::shared_ptr<const facade::FacadeContext> context;
};

// Runs `queue` until `finished` reaches `count` (at most `limit`), then joins
// `threads`; whether they all finished in time.
inline bool RunUntilFinished(ZVMEMainQueue& queue, const std::atomic<int>& finished, int count,
                             std::vector<std::thread>& threads, std::chrono::milliseconds limit) {
    const bool done = queue.RunUntil([&] { return finished.load() == count; }, limit);
    for (auto& thread : threads) {
        thread.join();
    }
    return done;
}

}  // namespace facade::test
