// The provisioning client's identity: the serial number its requests carry,
// fixed when the client is made. No network provisioning here yet.
#pragma once

#include <QString>

namespace orvo {

class ZVProvisioning {
public:
    static ZVProvisioning& sharedProvisioning();

    // A client with the given serial number (tests; a fresh one otherwise).
    explicit ZVProvisioning(QString endpointSerialNumber);

    const QString& endpointSerialNumber() const { return endpointSerialNumber_; }

private:
    const QString endpointSerialNumber_;
};

}  // namespace orvo
