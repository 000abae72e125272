#pragma once

// The in-band provisioning values a Microsoft UC server sends the endpoint.

#include <cstdint>
#include <string>
#include <vector>

namespace zor::msproto {

struct ProvisioningData {
    std::string ucMaxVideoRateAllowed = "?";
    std::string ucPC2PCAVEncryption = "?";
    std::string lisInternalUrl = "?";
    bool EnhancedEmergencyServicesEnabled = false;
    std::string LocationPolicyTagID = "?";
    bool UseLocationForE911Only = false;
    std::string EmergencyDialString = "?";
    std::vector<std::string> EmergencyDialMask;
    bool ucPortRangeEnabled = false;
    std::uint32_t ucMinMediaPort = 1024;
    std::uint32_t ucMaxMediaPort = 65535;
};

}  // namespace zor::msproto
