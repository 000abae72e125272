#pragma once

// The in-band provisioning values a Microsoft UC server sends the endpoint.
// Texts the document lacks stay "?", flags false.

#include <cstdint>
#include <string>
#include <vector>

namespace zor::msproto {

struct ProvisioningData {
    // ServerConfiguration: the conference factory and the media relay
    // authentication service.
    std::string focusFactoryUri = "?";
    std::string mrasUri = "?";
    std::string ucMaxVideoRateAllowed = "?";
    std::string ucPC2PCAVEncryption = "?";
    std::string lisInternalUrl = "?";
    // locationPolicy
    bool EnhancedEmergencyServicesEnabled = false;
    std::string LocationPolicyTagID = "?";
    bool UseLocationForE911Only = false;
    std::string EmergencyDialString = "?";
    std::vector<std::string> EmergencyDialMask;
    // ServerConfiguration
    bool enableBWPolicyCheck = false;
    bool ucPortRangeEnabled = false;
    std::uint32_t ucMinMediaPort = 1024;
    std::uint32_t ucMaxMediaPort = 65535;
    // meetingPolicy
    bool EnablePSTNConferencing = false;
    bool AllowIPAudio = false;
    bool AllowIPVideo = false;
    std::int32_t MeetingSize = 0;
    // locationPolicy's conference URI, kept apart from focusFactoryUri.
    std::string ConferenceUri = "?";
};

}  // namespace zor::msproto
