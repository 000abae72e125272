#pragma once

// Emergency location: the request parameters and the location client. The
// client is a stand-in that never obtains a location.

#include <cstdint>
#include <string>

namespace zor::log {
class Category;
}

namespace zor::msproto {

struct E911GetLocationParams {
    std::string entity;
    std::string bssid;  // the access point's
    std::int16_t rssi = 0;
    std::string mac;
    std::string chassisId;
    std::string portId;
    std::string subnet;
    std::string ipAddress;
};

class E911Location {
public:
    E911Location(std::string locationServerUrl, std::string locationPolicyTag);
    virtual ~E911Location() = default;

    // Logs a warning and answers false: no location service is available.
    // The password is never logged.
    virtual bool RequestLocationInfo(const E911GetLocationParams& params, const std::string& user,
                                     const std::string& password);
    virtual bool HasLocationInfo() const { return false; }
    virtual std::string GetLocationWithExtnInfoString() const { return {}; }

    const std::string& GetLocationServerUrl() const { return m_url; }
    const std::string& GetLocationPolicyTag() const { return m_tag; }

private:
    std::string m_url;
    std::string m_tag;
    zor::log::Category& m_log;
};

}  // namespace zor::msproto
