#pragma once

#include <QString>

#include <optional>

namespace orvo {

class ZVUserNameTransformer {
public:
    // A non-empty name as it is; none or "" gives "Not set".
    static QString userName(const std::optional<QString>& name);
};

}  // namespace orvo
