// One real engine (BridgeTestEngine) for a whole test suite, on the suite's
// own profile: each test starts with new calls allowed and makes calls of its
// own that are never invited.
//   class MyEngineTest : public orvo::test::BridgeEngineSuite<"OrvoMine"> {};
#pragma once

#include <gtest/gtest.h>

#include <ZVME/ZVME.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "BridgeTestEngine.h"

namespace orvo::test {

// A profile name as a template argument.
template <std::size_t N>
struct SuiteProfile {
    constexpr SuiteProfile(const char (&text)[N]) { std::copy_n(text, N, value); }
    char value[N];
};

template <SuiteProfile Profile>
class BridgeEngineSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine = new BridgeTestEngine(Profile.value); }
    static void TearDownTestSuite() {
        delete engine;
        engine = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(engine->error(), nullptr);
        endpoint = engine->root()->endpoint();
        ASSERT_NE(endpoint, nullptr);
        calls = endpoint->calls();
        ASSERT_NE(calls, nullptr);
        ASSERT_TRUE(waitUntil([&] { return calls->isNewCallAllowed(); }))
            << "reason " << calls->reasonCode();
    }

    // A call that is made and never invited.
    std::shared_ptr<ZVMECall> newCall(const std::string& uri = "sip:bob@127.0.0.1:9",
                                      const std::optional<std::string>& displayName = {}) {
        ZVMEErrorPtr error;
        auto call = calls->createNewCall(uri, displayName, &error);
        EXPECT_NE(call, nullptr) << (error ? error->description() : "");
        return call;
    }

    static inline BridgeTestEngine* engine = nullptr;
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMECalls> calls;
};

}  // namespace orvo::test
