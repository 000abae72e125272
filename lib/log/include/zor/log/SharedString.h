#pragma once

#include <memory>
#include <string>

namespace zor::log {

// Immutable text shared between a category, its events and the queues of the
// logger threads; an empty pointer stands for "absent".
using SharedString = std::shared_ptr<const std::string>;

inline SharedString MakeSharedString(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

}  // namespace zor::log
