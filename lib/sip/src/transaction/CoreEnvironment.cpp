#include "transaction/TransactionEnvironment.h"

namespace zor::sip::transaction {

// Bound to the process core once it is available.
Environment* CoreEnvironment() {
    return nullptr;
}

}  // namespace zor::sip::transaction
