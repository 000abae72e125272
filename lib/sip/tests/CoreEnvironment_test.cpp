// The core's transaction environment at the end of the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../src/transaction/TransactionEnvironment.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipCore.h"

namespace {

using zor::sip::transaction::GetEnvironment;

SipAuthentication* g_authentication = nullptr;

// Runs after the statics made later than its registration are gone.
void AskTheEnvironmentAtExit() {
    // Any address will do: the question asked does not reach the core.
    SipCore::g_pCore = reinterpret_cast<SipCore*>(&g_authentication);
    zor::sip::transaction::Environment* environment = GetEnvironment();
    const bool established = environment != nullptr && environment->IsEstablished(*g_authentication);
    SipCore::g_pCore = nullptr;
    std::_Exit(established ? 3 : 0);
}

}  // namespace

// A core thread may still end a transaction while the process's statics go
// (a timer firing during exit): the environment it asks stays whole until
// the very end.
TEST(CoreEnvironmentDeathTest, OutlivesTheStaticsOfTheEndingProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_authentication = new SipAuthentication();
            // Registered before the environment is first made, so it runs
            // after a function-local environment would have been destroyed.
            std::atexit(AskTheEnvironmentAtExit);
            SipCore::g_pCore = reinterpret_cast<SipCore*>(&g_authentication);
            ASSERT_NE(GetEnvironment(), nullptr);
            SipCore::g_pCore = nullptr;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
