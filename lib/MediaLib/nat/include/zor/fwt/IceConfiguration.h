#pragma once

// The endpoint's STUN and TURN configuration record and its settings keys.
// Password, TurnTokenPassword and TurnToken are secrets: stored protected
// ("zv1:", zor/base/ZvCrypt.h with the process key file) and never logged.

#include <cstdint>
#include <string>

namespace zor::base {
class SettingsIO;
}

namespace zor::fwt {

// The settings subkey of the ICE settings.
inline constexpr char ICE_SETTINGS_KEY[] = "ICE";

// Defaults of the TURN token service settings: empty unless the deployment
// builds them in (VELMORA_TURN_TOKEN_API_URI, VELMORA_TURN_TOKEN_USERNAME,
// VELMORA_TURN_TOKEN_PASSWORD). With any of them empty the service stays
// unused.
extern const char* const TURN_TOKEN_API_URI;
extern const char* const TURN_TOKEN_USERNAME;
extern const char* const TURN_TOKEN_PASSWORD;

// TransportTypes bits.
inline constexpr std::uint8_t ICE_TRANSPORT_UDP_RELAY = 0x01;
inline constexpr std::uint8_t ICE_TRANSPORT_TCP_RELAY = 0x02;
inline constexpr std::uint8_t ICE_TRANSPORT_TCP_RELAY_2 = 0x04;
inline constexpr std::uint8_t ICE_TRANSPORT_TURN_TOKEN = 0x08;

// SaveConfiguration mask bits.
inline constexpr std::uint32_t ICE_SAVE_STUN_SERVER = 0x01;
inline constexpr std::uint32_t ICE_SAVE_TURN_SERVER = 0x02;
inline constexpr std::uint32_t ICE_SAVE_TRANSPORT_TYPES = 0x04;
inline constexpr std::uint32_t ICE_SAVE_USERNAME = 0x08;
inline constexpr std::uint32_t ICE_SAVE_PASSWORD = 0x10;
inline constexpr std::uint32_t ICE_SAVE_ENABLED = 0x20;
inline constexpr std::uint32_t ICE_SAVE_TURN_TOKEN = 0x80;

// Members named by their settings keys. A record made in code is all empty,
// TransportTypes 0 and Enabled false.
struct IceConfiguration {
    // "host" or "host:port"; empty when none.
    std::string StunServer;
    std::string TurnServer;
    // The last token of the TURN token service (JSON text); a secret.
    std::string TurnToken;
    std::uint8_t TransportTypes = 0;
    std::string Username;
    // A secret.
    std::string Password;
    // The edge appliance's URI; held in memory only.
    std::string EdgeUri;
    std::string TurnTokenUri;
    std::string TurnTokenUserName;
    // A secret.
    std::string TurnTokenPassword;
    bool Enabled = false;
};

// Missing keys, out-of-range integers and secrets that cannot be read back
// take the defaults; EdgeUri is left as it is.
void LoadConfiguration(const zor::base::SettingsIO& settings, IceConfiguration& configuration);

// Writes the fields of the set mask bits (the token-service keys never).
// False when writing Enabled failed, or when a secret could not be protected
// or written; other failed writes are logged and leave the result true.
bool SaveConfiguration(const IceConfiguration& configuration, std::uint32_t mask,
                       zor::base::SettingsIO& settings);

}  // namespace zor::fwt
