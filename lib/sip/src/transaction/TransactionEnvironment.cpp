#include "transaction/TransactionEnvironment.h"

namespace zor::sip::transaction {

Environment* CoreEnvironment();  // CoreEnvironment.cpp

namespace {
Environment* g_pTestEnvironment = nullptr;
}

Environment* GetEnvironment() {
    return g_pTestEnvironment ? g_pTestEnvironment : CoreEnvironment();
}

void SetEnvironmentForTest(Environment* environment) {
    g_pTestEnvironment = environment;
}

}  // namespace zor::sip::transaction
