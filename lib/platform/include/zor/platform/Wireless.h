#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zor::platform {

// Wi-Fi state of one interface as nl80211 reports it.
struct WirelessStatus {
    std::string interfaceName;
    // The associated access point as "aa:bb:cc:dd:ee:ff"; empty when not
    // associated.
    std::string bssid;
    // Signal of the associated access point in dBm; none when unknown.
    std::optional<int> signalDbm;
};

// The Wi-Fi interfaces of this network namespace, in the order nl80211
// lists them (an empty list where the kernel has no nl80211). False, with
// the reason, when nl80211 exists but cannot be asked.
bool ListWirelessInterfaces(std::vector<WirelessStatus>& interfaces, std::string& error);

}  // namespace zor::platform
