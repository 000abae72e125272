/*
 * Picks the name to show; unlike the URI and proxy transformers, it also replaces empty text.
 */
#include "SignIn/ZVUserNameTransformer.h"

#include <QCoreApplication>

namespace orvo {

QString ZVUserNameTransformer::userName(const std::optional<QString>& name) {
    if (name && !name->isEmpty()) {
        return *name;
    }
    //% "Not set"
    return qtTrId("Not set");
}

}  // namespace orvo
