#include "SignIn/ZVProvisioning.h"

#include <QUuid>

namespace orvo {

ZVProvisioning::ZVProvisioning(QString endpointSerialNumber)
    : endpointSerialNumber_(std::move(endpointSerialNumber)) {}

ZVProvisioning& ZVProvisioning::sharedProvisioning() {
    static ZVProvisioning shared(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return shared;
}

}  // namespace orvo
