/*
 * Picks the URI text to show, looking the fallback up at each call, under the current translator.
 */
#include "SignIn/ZVServerRegistartionURITransformer.h"

#include <QCoreApplication>

namespace orvo {

QString ZVServerRegistartionURITransformer::serverRegistartionURI(
    const std::optional<QString>& uri) {
    if (uri) {
        return *uri;
    }
    //% "Not set"
    return qtTrId("Not set");
}

}  // namespace orvo
