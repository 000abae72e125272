#pragma once

#include <functional>
#include <string_view>

#include "ZVME/ZVMEError.h"

namespace zor::log {
class Category;
}

namespace facade {

class ValidationErrorsBase;

// Runs `block` on "DefDisp" and returns when it has run; on "DefDisp" itself
// it runs at once. An exception escaping the block is caught there and
// answered: a parameter exception as the code -1 error with that entry
// (named after `errors`' interface when given, and `method`), any other as
// the code-0 error with the engine's code and text; each is logged at debug
// on `log` with `method`. Null when the block returned; the code-0 error
// "engine terminated" without a dispatcher. The caller holds a
// FacadeContext, whose reference keeps "DefDisp" alive across the call.
ZVMEErrorPtr DispatchBlockInDefaultDispatcher(const std::function<void()>& block,
                                              std::string_view method,
                                              zor::log::Category& log,
                                              ValidationErrorsBase* errors = nullptr);

}  // namespace facade
