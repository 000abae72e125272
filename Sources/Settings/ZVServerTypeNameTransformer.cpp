#include "Settings/ZVServerTypeNameTransformer.h"

#include <QCoreApplication>

namespace orvo {

QString ZVServerTypeNameTransformer::serverTypeName(int serverType) {
    switch (serverType) {
        case 0:
            //% "Standard"
            return qtTrId("ZVServerTypeStandard");
        case 1:
            //% "Lync"
            return qtTrId("ZVServerTypeLync");
        default:
            //% "Unknown"
            return qtTrId("Unknown");
    }
}

}  // namespace orvo
