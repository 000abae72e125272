#pragma once

#include <QString>

#include <optional>

namespace orvo {

class ZVServerRegistartionProxyAddressTransformer {
public:
    // The address as it is, "" included; none gives "Automatic".
    static QString serverRegistartionProxyAddress(const std::optional<QString>& address);
};

}  // namespace orvo
