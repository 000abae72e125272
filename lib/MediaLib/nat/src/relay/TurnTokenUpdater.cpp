#include "zor/fwt/TurnTokenUpdater.h"

#include <array>
#include <exception>
#include <utility>

#include "zor/base/Clock.h"
#include "zor/base/StringTokenizer.h"
#include "zor/base/StringUtils.h"
#include "zor/base/Timer.h"
#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/Reader.h"
#include "zor/base/json/Value.h"
#include "zor/log/Category.h"
#include "zor/net/EngineClock.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/webapi/http_client_manager.h"

namespace zor::fwt {

namespace {

constexpr char kMask[] = "********";

zor::base::NtpTime MonotonicNtp(std::chrono::nanoseconds offset = {}) {
    zor::base::NtpTime t;
    t.set_time(zor::base::MonotonicNow() + offset);
    return t;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, std::int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::string Text(const zor::base::json::Value& value) {
    return value.asString().get(std::string());
}

std::vector<std::string> Split(const std::string& text, const char* delimiters) {
    std::vector<std::string> fields;
    zor::base::StringTokenizer tokens(text, delimiters, false);
    while (tokens.hasMoreTokens()) {
        fields.push_back(tokens.nextToken());
    }
    return fields;
}

using TokenTimer =
    zor::base::MemberFunctionTimer<IceFirewallTraversal::TurnTokenUpdater,
                                   &IceFirewallTraversal::TurnTokenUpdater::on_token_timer>;

}  // namespace

// ---- TurnToken

IceFirewallTraversal::TurnToken::TurnToken(std::string text, zor::log::Category& log)
    : m_text(std::move(text)), m_log(log) {
    parse_expiration_time();
}

std::optional<std::int64_t> IceFirewallTraversal::TurnToken::ParseCreationTime(
    const std::string& text, zor::log::Category& log) {
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::vector<std::string> fields = Split(text, ":, ");
    if (fields.size() < 7) {
        log.Info(
            "%s: vector::at() exception: Can't get some part of 'date_created' attribute. Check "
            "token data. ",
            "parse_expiration_time");
        return std::nullopt;
    }
    unsigned month = 0;
    while (month < kMonths.size() && fields[2] != kMonths[month]) {
        ++month;
    }
    if (month == kMonths.size()) {
        log.Error("%s: unknown month '%s' in 'date_created' attribute. Check token data. ",
                  "parse_expiration_time", fields[2].c_str());
        return std::nullopt;
    }
    std::int64_t day = 0;
    std::int64_t year = 0;
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    try {
        day = zor::base::ExtractInt(fields[1]);
        year = zor::base::ExtractInt(fields[3]);
        hours = zor::base::ExtractInt(fields[4]);
        minutes = zor::base::ExtractInt(fields[5]);
        seconds = zor::base::ExtractInt(fields[6]);
    } catch (const std::exception&) {
        log.Info(
            "%s: ExtractInt() exception. Can't convert some value of 'date_created' attribute. "
            "Check token data. ",
            "parse_expiration_time");
        return std::nullopt;
    }
    return DaysFromCivil(year, month + 1, day) * 86400 + hours * 3600 + minutes * 60 + seconds;
}

void IceFirewallTraversal::TurnToken::parse_expiration_time() {
    m_log.Trace("%s(): enter", "parse_expiration_time");
    m_expiry = zor::base::NtpTime::ZERO_TIME;
    m_remaining.reset();
    if (m_text.empty()) {
        return;
    }
    zor::base::json::ErrorLog errors;
    const zor::base::json::Object token = zor::base::json::Reader().readString(m_text, errors);
    if (errors.getNumErrors() != 0) {
        m_log.Error(
            "Cannot parse Token! This behavior like when token expired. We must to request token "
            "from server.");
        return;
    }
    const std::string created = Text(token.get("date_created"));
    if (created.empty()) {
        return;
    }
    const std::optional<std::int64_t> creation = ParseCreationTime(created, m_log);
    if (!creation) {
        return;
    }
    std::int64_t ttl = kDefaultTtl;
    try {
        ttl = zor::base::ExtractInt(Text(token.get("ttl")));
    } catch (const std::exception& e) {
        m_log.Error("Cannot get TTL of token from JSON data. Ex = '%s'. Default will be used: %d",
                    e.what(), static_cast<int>(kDefaultTtl));
        ttl = kDefaultTtl;
    }
    const std::int64_t now = zor::base::NtpTime::HighResolutionNow().seconds;
    const std::int64_t lived = now - *creation;
    const std::int64_t remaining = ttl - lived;
    m_log.Info("Token creation time is: '%s'. TTL of token: %d seconds.", created.c_str(),
               static_cast<int>(ttl));
    m_log.Info("Token already lived %d seconds, %d seconds remaining.", static_cast<int>(lived),
               static_cast<int>(remaining));
    m_remaining = remaining;
    m_expiry = MonotonicNtp(std::chrono::seconds(remaining));
}

std::shared_ptr<std::vector<IceFirewallTraversal::IceServer>>
IceFirewallTraversal::TurnToken::get_ice_servers() const {
    auto servers = std::make_shared<std::vector<IceServer>>();
    zor::base::json::ErrorLog errors;
    const zor::base::json::Object token = zor::base::json::Reader().readString(m_text, errors);
    if (errors.getNumErrors() != 0) {
        return servers;
    }
    const zor::base::json::Array list = token.get("ice_servers").asArray();
    for (std::size_t i = 0; i < list.getSize(); ++i) {
        const zor::base::json::Object entry = list.getAt(i).asObject();
        const std::string url = Text(entry.get("url"));
        if (url.empty()) {
            continue;
        }
        IceServer server;
        const std::vector<std::string> fields = Split(url, ":?=");
        const auto at = [&](std::size_t n) -> const std::string& {
            if (n >= fields.size()) {
                throw std::out_of_range("vector::_M_range_check: __n >= this->size()");
            }
            return fields[n];
        };
        try {
            server.type = at(0);
            server.host_port = at(1);
            if (at(2) == "transport") {
                server.transport = at(3);
            } else {
                server.host_port = at(1) + ":" + at(2);
                server.transport = at(4);
            }
        } catch (const std::exception& e) {
            m_log.Error("Ice server URL parsing error! Ex = %s", e.what());
        }
        server.username = Text(entry.get("username"));
        server.password = Text(entry.get("credential"));
        servers->push_back(std::move(server));
    }
    return servers;
}

// ---- TurnTokenUpdater

IceFirewallTraversal::TurnTokenUpdater::TurnTokenUpdater(IceFirewallTraversal& owner,
                                                         const zor::base::SettingsIO& settings)
    : m_owner(owner),
      m_settings(settings),
      m_manager(std::make_unique<zor::webapi::http_client_manager>()),
      m_log(zor::log::Category::GetInstance("ice.turn")),
      m_token(std::make_shared<TurnToken>(owner.GetConfiguration()->TurnToken, m_log)) {}

IceFirewallTraversal::TurnTokenUpdater::~TurnTokenUpdater() {
    m_safety.SetNotAlive();
    m_timer.reset();
    // No completion is delivered once the manager is gone.
    m_manager.reset();
    m_client.reset();
}

std::chrono::seconds IceFirewallTraversal::TurnTokenUpdater::RefreshDelay(
    std::int64_t remainingSeconds) {
    const std::chrono::seconds remaining(remainingSeconds);
    if (remaining > kLongestWait) {
        return kLongestWait;
    }
    if (remaining <= kRenewBefore) {
        return remaining;
    }
    return remaining - kRenewBefore;
}

void IceFirewallTraversal::TurnTokenUpdater::StartTimer(std::chrono::seconds delay) {
    if (m_timer) {
        m_timer->expires_from_now(std::chrono::nanoseconds(delay));
    }
}

std::optional<std::chrono::nanoseconds> IceFirewallTraversal::TurnTokenUpdater::TimeToRefresh()
    const {
    if (!m_timer || !m_timer->is_started()) {
        return std::nullopt;
    }
    return m_timer->get_expiration_time() - zor::net::EngineClock::now();
}

void IceFirewallTraversal::TurnTokenUpdater::start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    auto* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    m_timer.reset();
    if (dispatcher != nullptr) {
        m_timer = std::make_unique<TokenTimer>(*dispatcher, this);
    }
    const zor::base::NtpTime now = MonotonicNtp();
    if (m_token->GetText().empty() || m_token->GetExpiry() == zor::base::NtpTime::ZERO_TIME ||
        !(now < m_token->GetExpiry())) {
        request_token();
        return;
    }
    if (!apply_token()) {
        request_token();
        return;
    }
    zor::base::NtpTime remaining = m_token->GetExpiry();
    remaining -= now;
    StartTimer(std::chrono::seconds(
        remaining.TotalSeconds() <= kLongestWait.count() ? kRetry : kLongestWait));
}

void IceFirewallTraversal::TurnTokenUpdater::stop() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_timer.reset();
}

void IceFirewallTraversal::TurnTokenUpdater::on_token_timer() {
    m_log.Trace("%s(): enter", "on_token_timer");
    request_token();
}

void IceFirewallTraversal::TurnTokenUpdater::request_token() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_client) {
        return;  // its answer sets the next time
    }
    m_log.Info("Requesting new token from turn");
    const ConfigurationPtr configuration = m_owner.GetConfiguration();
    m_client = m_manager->CreateHttpClient(this);
    m_client->clear_headers();
    m_client->set_method(zor::webapi::http_client::POST);
    m_client->set_verify_cert(true);
    m_client->set_verify_host(true);
    m_client->set_url(configuration->TurnTokenUri);
    m_client->set_credentials(configuration->TurnTokenUserName, configuration->TurnTokenPassword);
    if (!m_client->execute(true)) {
        // Nothing was sent and no callback follows: retry as after a failure.
        on_failure(m_client.get());
    }
}

void IceFirewallTraversal::TurnTokenUpdater::Finish(zor::webapi::http_client* client) {
    m_manager->RemoveHttpClient(client);
    if (m_client.get() == client) {
        // The client may be calling us: it goes on the next turn.
        std::shared_ptr<zor::webapi::http_client> done = std::move(m_client);
        if (auto* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {
            dispatcher->Post([done = std::move(done)]() mutable { done.reset(); });
        }
    }
}

void IceFirewallTraversal::TurnTokenUpdater::on_success(zor::webapi::http_client* client) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "on_success");
    if (client->get_response_code() != 201) {
        on_failure(client);
        return;
    }
    m_log.Info("Request token success. Raw JSON-string = %s", kMask);
    const std::string body = client->get_received_string();
    Finish(client);
    if (update_token(body)) {
        m_failures = 0;
        return;
    }
    // A token that cannot be used is retried like a failed request.
    if (m_timer) {
        ++m_failures;
        StartTimer(m_failures <= kFastRetries ? kRetry : kSlowRetry);
    }
}

void IceFirewallTraversal::TurnTokenUpdater::on_failure(zor::webapi::http_client* client) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "on_failure");
    std::string response;
    client->get_error_string(response);
    Finish(client);
    m_log.Warn("Request token failure. Response = %s", response.c_str());
    if (m_timer) {
        ++m_failures;
        StartTimer(m_failures <= kFastRetries ? kRetry : kSlowRetry);
    }
}

bool IceFirewallTraversal::TurnTokenUpdater::update_token(const std::string& json) {
    std::shared_ptr<TurnToken> previous = m_token;
    m_token = std::make_shared<TurnToken>(json, m_log);
    m_owner.SetTurnTokenText(json);
    const zor::base::NtpTime now = MonotonicNtp();
    if (m_token->GetExpiry() == zor::base::NtpTime::ZERO_TIME) {
        m_token->SetExpiry(MonotonicNtp(std::chrono::seconds(TurnToken::kDefaultTtl)));
    }
    if (apply_token()) {
        zor::base::NtpTime remaining = m_token->GetExpiry();
        remaining -= now;
        StartTimer(RefreshDelay(static_cast<std::int64_t>(remaining.TotalSeconds())));
        m_owner.save_config(*m_owner.GetConfiguration(), ICE_SAVE_TURN_TOKEN);
        return true;
    }
    m_log.Warn("New turn token cannot be applied. Let's restore previous");
    m_token = std::move(previous);
    m_owner.SetTurnTokenText(m_token->GetText());
    return false;
}

void IceFirewallTraversal::TurnTokenUpdater::dump_servers(const std::vector<IceServer>& servers) {
    for (const IceServer& s : servers) {
        m_log.Info("Ice server: { host:port=%s, type=%s, transport=%s, username=%s, password=%s }",
                   s.host_port.c_str(), s.type.c_str(), s.transport.c_str(), kMask, kMask);
    }
}

bool IceFirewallTraversal::TurnTokenUpdater::apply_token() {
    m_log.Trace("%s(): enter", "apply_token");
    const std::shared_ptr<std::vector<IceServer>> servers = m_token->get_ice_servers();
    if (servers->empty()) {
        return false;
    }
    dump_servers(*servers);
    std::vector<ConfigurationPtr> configurations;
    for (const IceServer& server : *servers) {
        auto c = std::make_shared<IceConfiguration>();
        if (server.type == "turn" && !server.username.empty() && !server.password.empty()) {
            c->TurnServer = server.host_port;
        } else if (server.type == "stun") {
            c->StunServer = server.host_port;
        }
        if (server.transport == "udp") {
            c->TransportTypes = ICE_TRANSPORT_UDP_RELAY;
        } else if (server.transport == "tcp") {
            c->TransportTypes = ICE_TRANSPORT_TCP_RELAY;
        }
        if ((!c->TurnServer.empty() || !c->StunServer.empty()) && c->TransportTypes != 0) {
            c->Username = server.username;
            c->Password = server.password;
            c->Enabled = true;
        }
        configurations.push_back(std::move(c));
    }
    return m_owner.ApplyTokenMediaRelays(configurations);
}

}  // namespace zor::fwt
