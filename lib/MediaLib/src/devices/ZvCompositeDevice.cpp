#include "zor/medialib/ZvCompositeDevice.h"

#include "zor/medialib/ZvDevice.h"

bool ZvCompositeDevice::FindCompositeIdentifier(bool, std::string&, const char*) { return false; }

void ZvCompositeDevice::AddCompositeInfoToDevice(bool, const std::shared_ptr<ZvDevice>&,
                                                 const char*) {}
