/*
 * Fetches client certificates through threaded workflow runs and publishes state, reason and
 * secrets. ObtainCertificate configures a run, starts it and keeps it in m_runs; its outcome
 * returns on the calling dispatcher, first through OnRunEnded, then through OnSucceeded or
 * OnFailed. m_mutex covers the state, reason, key and certificate, whereas m_runs is used without
 * it and so belongs to the dispatcher's thread.
 */
#include "zor/msproto/ClientCertificateProvider.h"

#include <algorithm>

#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointEvents.h"
#include "zor/base/SecureWipe.h"
#include "zor/log/Category.h"
#include "zor/msproto/AutomaticWTAuthWorkflow.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

constexpr const char* kSip = "sip:";

}  // namespace

ClientCertificateProvider::ClientCertificateProvider(zor::base::SettingsIO& settings,
                                                     EndpointBase* endpoint)
    : m_log(zor::log::Category::GetInstance("ClientCertificateProvider")),
      m_settings(settings),
      m_endpoint(endpoint),
      m_safety(std::make_unique<zor::base::SafetyFlag>()) {}

ClientCertificateProvider::~ClientCertificateProvider() {
    // The flag goes down before the runs are joined, so an outcome already queued is not delivered
    // to a provider being destroyed.
    m_safety->SetNotAlive();
    StopRuns();
    WipeSecrets();
}

// Returns true on every path. A call that cannot start a run is seen only through the Failed state
// and its notification, which follow the InProgress one.
bool ClientCertificateProvider::ObtainCertificate(const std::string& securityTokenServiceUri,
                                                  const std::string& host,
                                                  const std::string& epid,
                                                  const std::optional<std::string>& sipAOR,
                                                  const std::optional<std::string>& user,
                                                  const std::optional<std::string>& password) {
    m_log.Debug("ObtainCertificate");
    SetState(KDCRS_InProgress, KDCRRC_None);
    FireOnCertificateRetrievalState(KDCRS_InProgress, KDCRRC_None, "", "");
    zor::net::IOChannelDispatcher* loop = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    if (m_runs.size() >= kMaxRuns || loop == nullptr) {
        m_log.Warn("ObtainCertificate : %s",
                   loop == nullptr ? "no dispatcher for the result" : "too many runs going");
        SetState(KDCRS_Failed, KDCRRC_Failed);
        FireOnCertificateRetrievalState(KDCRS_Failed, KDCRRC_Failed, "", "");
        return true;
    }
    // Drops everything up to and including the first "sip:", wherever it stands:
    // "sip:pool.example.com" becomes "pool.example.com". A host without it is kept whole.
    const std::size_t at = host.find(kSip);
    const std::string normalisedHost = at == std::string::npos ? host : host.substr(at + 4);

    auto run = std::make_unique<AutomaticWTAuthWorkflow>(
        this, m_settings, *loop, m_safety->GetToken(),
        [this](AutomaticWTAuthWorkflow& ended) { OnRunEnded(ended); });
    WTAuthWorkflow::ActionInfo& info = run->GetActionInfo();
    if (sipAOR) {
        // Unlike the host, the address loses "sip:" only when it begins with it.
        info.SipAOR = sipAOR->rfind(kSip, 0) == 0 ? sipAOR->substr(4) : *sipAOR;
    }
    if (user) {
        info.User = *user;
    }
    if (password) {
        info.Password = *password;
    }
    info.EPID = epid;
    info.Host = normalisedHost;
    info.MSSecurityTokenServiceURI = securityTokenServiceUri;
    run->Start();
    // Storing the run after Start works because its end is posted to this same dispatcher, which
    // cannot handle it before this call returns.
    m_runs.push_back(std::move(run));
    return true;
}

void ClientCertificateProvider::Terminate() {
    m_log.Debug("Terminate");
    // Outcomes queued under the old flag stay dead; the new flag lets the provider start runs
    // again afterwards.
    m_safety->SetNotAlive();
    StopRuns();
    m_safety = std::make_unique<zor::base::SafetyFlag>();
    RemoveAllHandlers();
    std::lock_guard lock(m_mutex);
    WipeSecrets();
}

void ClientCertificateProvider::FireOnCertificateRetrievalState(
    KDCertificateRetrievalState state, KDCertificateRetrievalReasonCode reason,
    const std::string& privateKey, const std::string& certificate) {
    // Either the endpoint or the event handlers are told, not both.
    if (m_endpoint != nullptr) {
        m_endpoint->OnCertificateRetrievalState(state, reason, privateKey, certificate);
    } else {
        RaiseEvent(endpoint::events::CertificateRetrievalStateEvent(), state, reason, privateKey,
                   certificate);
    }
}

void ClientCertificateProvider::OnSucceeded(const std::string& privateKey,
                                            const std::string& certificate) {
    m_log.Debug("OnSucceeded");
    {
        // The lock ends with this block, before the notification, so a handler can call the
        // getters, which take the same mutex.
        std::lock_guard lock(m_mutex);
        // The previous key is wiped first, because assigning over a string may leave its old bytes
        // in released memory.
        WipeSecrets();
        m_state = KDCRS_Succeeded;
        m_reason = KDCRRC_None;
        m_privateKey = privateKey;
        m_certificate = certificate;
    }
    FireOnCertificateRetrievalState(KDCRS_Succeeded, KDCRRC_None, privateKey, certificate);
}

void ClientCertificateProvider::OnFailed(const WorkflowActionError& error) {
    m_log.Debug("OnFailed");
    // A refused login keeps its own reason; other codes, kHttpFailure among them, become
    // KDCRRC_Failed.
    const KDCertificateRetrievalReasonCode reason =
        error.code == WTAuthWorkflow::kAuthenticationRefused ? KDCRRC_AuthenticationFailed
                                                             : KDCRRC_Failed;
    SetState(KDCRS_Failed, reason);
    FireOnCertificateRetrievalState(KDCRS_Failed, reason, "", "");
}

KDCertificateRetrievalState ClientCertificateProvider::GetState() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

KDCertificateRetrievalReasonCode ClientCertificateProvider::GetReasonCode() const {
    std::lock_guard lock(m_mutex);
    return m_reason;
}

std::string ClientCertificateProvider::GetPrivateKey() const {
    std::lock_guard lock(m_mutex);
    return m_privateKey;
}

std::string ClientCertificateProvider::GetCertificate() const {
    std::lock_guard lock(m_mutex);
    return m_certificate;
}

std::size_t ClientCertificateProvider::RunCount() const {
    return m_runs.size();
}

void ClientCertificateProvider::SetState(KDCertificateRetrievalState state,
                                         KDCertificateRetrievalReasonCode reason) {
    std::lock_guard lock(m_mutex);
    m_state = state;
    m_reason = reason;
}

// Called from the closure the run posted, not on the run's thread, where Join would wait for
// itself. The run is destroyed on return, so the caller must not touch its members afterwards.
void ClientCertificateProvider::OnRunEnded(AutomaticWTAuthWorkflow& run) {
    const auto it = std::find_if(m_runs.begin(), m_runs.end(),
                                 [&](const auto& held) { return held.get() == &run; });
    if (it == m_runs.end()) {
        return;
    }
    std::unique_ptr<AutomaticWTAuthWorkflow> ended = std::move(*it);
    m_runs.erase(it);
    ended->Join();
}

void ClientCertificateProvider::StopRuns() {
    std::vector<std::unique_ptr<AutomaticWTAuthWorkflow>> runs = std::move(m_runs);
    m_runs.clear();
    // All runs are told to stop before the first join, so they wind down side by side rather than
    // one after another.
    for (auto& run : runs) {
        run->Stop();
    }
    for (auto& run : runs) {
        run->Join();
    }
}

// Takes no lock: callers hold m_mutex, except the destructor, which has joined the runs. Wiping
// precedes clear() because clear() alone leaves the bytes in the buffer.
void ClientCertificateProvider::WipeSecrets() {
    zor::base::SecureWipe(m_privateKey);
    zor::base::SecureWipe(m_certificate);
    m_privateKey.clear();
    m_certificate.clear();
}
