/*
 * Picks the proxy text to show; without a matching translation, qtTrId returns the id, itself
 * readable text.
 */
#include "SignIn/ZVServerRegistartionProxyAddressTransformer.h"

#include <QCoreApplication>

namespace orvo {

QString ZVServerRegistartionProxyAddressTransformer::serverRegistartionProxyAddress(
    const std::optional<QString>& address) {
    if (address) {
        return *address;
    }
    //% "Automatic"
    return qtTrId("Automatic");
}

}  // namespace orvo
