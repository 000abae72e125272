#pragma once

#include <QString>

#include <optional>

namespace orvo {

class ZVServerRegistartionURITransformer {
public:
    // The URI as it is, "" included; none gives "Not set".
    static QString serverRegistartionURI(const std::optional<QString>& uri);
};

}  // namespace orvo
