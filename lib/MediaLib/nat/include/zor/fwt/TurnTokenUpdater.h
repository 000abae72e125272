#pragma once

// TURN servers from a token service: an HTTPS POST with Basic credentials
// answers (201) a JSON token listing STUN and TURN servers; the token's
// servers become the IETF relays, the token is kept in the configuration,
// and a new one is fetched before it expires.
//
// The updater runs on the firewall traversal's worker: start, stop, the
// refresh timer and, since the web client calls back on the thread that
// started the request, on_success and on_failure too.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/base/NtpTime.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/webapi/http_client.h"

namespace zor::base {
class Timer;
}
namespace zor::webapi {
class http_client_manager;
}

namespace zor::fwt {

// One server of a token.
struct IceFirewallTraversal::IceServer {
    std::string host_port;  // host, or host ":" port
    std::string username;
    std::string password;   // a secret
    std::string type;       // the URL scheme: "turn", "stun"
    std::string transport;  // "udp", "tcp"
};

// One token: its JSON text and its expiry on the monotonic clock.
class IceFirewallTraversal::TurnToken {
public:
    // Lifetime taken when the token gives none.
    static constexpr std::int32_t kDefaultTtl = 86400;

    TurnToken(std::string text, zor::log::Category& log);

    const std::string& GetText() const { return m_text; }
    // Zero when unknown.
    const zor::base::NtpTime& GetExpiry() const { return m_expiry; }
    void SetExpiry(const zor::base::NtpTime& expiry) { m_expiry = expiry; }
    // Seconds left as computed from the token, when it could be.
    std::optional<std::int64_t> GetRemaining() const { return m_remaining; }

    void parse_expiration_time();
    std::shared_ptr<std::vector<IceServer>> get_ice_servers() const;

    // "date_created" (RFC 1123, zone ignored: UTC) as seconds since 1970;
    // nothing when a field is missing, not a number or the month unknown.
    static std::optional<std::int64_t> ParseCreationTime(const std::string& text,
                                                         zor::log::Category& log);

private:
    std::string m_text;
    zor::base::NtpTime m_expiry = zor::base::NtpTime::ZERO_TIME;
    std::optional<std::int64_t> m_remaining;
    zor::log::Category& m_log;
};

class IceFirewallTraversal::TurnTokenUpdater : public zor::webapi::http_client_callback {
public:
    static constexpr std::chrono::seconds kLongestWait{43200};
    static constexpr std::chrono::seconds kRenewBefore{300};
    static constexpr std::chrono::seconds kRetry{5};
    static constexpr std::chrono::seconds kSlowRetry{60};
    static constexpr int kFastRetries = 12;

    TurnTokenUpdater(IceFirewallTraversal& owner, const zor::base::SettingsIO& settings);
    virtual ~TurnTokenUpdater();

    TurnTokenUpdater(const TurnTokenUpdater&) = delete;
    TurnTokenUpdater& operator=(const TurnTokenUpdater&) = delete;

    void start();
    void stop();
    void request_token();
    void on_success(zor::webapi::http_client* client) override;
    void on_failure(zor::webapi::http_client* client) override;
    bool update_token(const std::string& json);
    bool apply_token();
    void on_token_timer();
    void dump_servers(const std::vector<IceServer>& servers);

    bool HasTimer() const { return m_timer != nullptr; }
    // The time left until the refresh timer fires; nothing when it is not
    // armed.
    std::optional<std::chrono::nanoseconds> TimeToRefresh() const;
    int GetFailureCount() const { return m_failures; }
    bool IsRequestInFlight() const { return m_client != nullptr; }
    std::shared_ptr<const TurnToken> GetToken() const { return m_token; }

    // Delay before the next check after a token was applied.
    static std::chrono::seconds RefreshDelay(std::int64_t remainingSeconds);

private:
    void StartTimer(std::chrono::seconds delay);
    void Finish(zor::webapi::http_client* client);

    IceFirewallTraversal& m_owner;
    zor::base::SettingsIO m_settings;
    std::unique_ptr<zor::webapi::http_client_manager> m_manager;
    zor::log::Category& m_log;
    std::shared_ptr<TurnToken> m_token;
    std::unique_ptr<zor::base::Timer> m_timer;
    int m_failures = 0;
    std::shared_ptr<zor::webapi::http_client> m_client;  // the request in flight
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;
};

}  // namespace zor::fwt
