#include "ThreadIdentity.h"

namespace zor::log::detail {

SharedString CurrentThreadName() {
    return nullptr;
}

}  // namespace zor::log::detail
