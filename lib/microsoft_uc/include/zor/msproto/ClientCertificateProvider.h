#pragma once

// The endpoint's entry point for provisioning its client certificate: each
// ObtainCertificate starts one web-ticket run on a thread of its own, and
// every change of state is reported as the endpoint's certificate retrieval
// event: to the endpoint when there is one, else to the handlers registered
// on the provider itself.
//
// Threads: the provider lives on the dispatcher that calls ObtainCertificate
// (the engine's); a run's result is posted there, guarded by the provider's
// token, so results, state changes and events all happen on that thread. At
// most four runs go at once; Terminate and destruction stop and join every
// run, and no result of theirs arrives afterwards. The key and the
// certificate live only in memory, are never logged, and are wiped on
// Terminate, on replacement and on destruction.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "endpoint/EndpointEventHandler.h"
#include "endpoint/EndpointEventHandlerTypes.h"
#include "zor/base/EventSource.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SettingsIO.h"
#include "zor/msproto/WTAuthWorkflow.h"

class EndpointBase;
class AutomaticWTAuthWorkflow;

namespace zor::log {
class Category;
}

class ClientCertificateProvider : public events::EventSource<EndpointEventHandler*>,
                                  public WTAuthHandler {
public:
    static constexpr std::size_t kMaxRuns = 4;

    // The endpoint (may be null) is not owned and outlives the provider.
    ClientCertificateProvider(zor::base::SettingsIO& settings, EndpointBase* endpoint);
    ~ClientCertificateProvider() override;

    ClientCertificateProvider(const ClientCertificateProvider&) = delete;
    ClientCertificateProvider& operator=(const ClientCertificateProvider&) = delete;

    // Reports InProgress and starts a run; a fifth run while four go reports
    // Failed instead. Throws what starting the thread throws.
    bool ObtainCertificate(const std::string& securityTokenServiceUri, const std::string& host,
                           const std::string& epid, const std::optional<std::string>& sipAOR,
                           const std::optional<std::string>& user,
                           const std::optional<std::string>& password);

    // Stops and joins every run, releases the handlers registered here and
    // wipes the key and the certificate.
    void Terminate();

    void FireOnCertificateRetrievalState(KDCertificateRetrievalState state,
                                         KDCertificateRetrievalReasonCode reason,
                                         const std::string& privateKey,
                                         const std::string& certificate);

    // A run's end, on the provider's dispatcher.
    void OnSucceeded(const std::string& privateKey, const std::string& certificate) override;
    void OnFailed(const WorkflowActionError& error) override;

    KDCertificateRetrievalState GetState() const;
    KDCertificateRetrievalReasonCode GetReasonCode() const;
    std::string GetPrivateKey() const;
    std::string GetCertificate() const;
    std::size_t RunCount() const;

    // Null detaches.
    void SetEndpoint(EndpointBase* endpoint) { m_endpoint = endpoint; }
    EndpointBase* GetEndpoint() const { return m_endpoint; }

private:
    void SetState(KDCertificateRetrievalState state, KDCertificateRetrievalReasonCode reason);
    void OnRunEnded(AutomaticWTAuthWorkflow& run);
    void StopRuns();
    void WipeSecrets();

    zor::log::Category& m_log;
    zor::base::SettingsIO m_settings;
    mutable std::mutex m_mutex;  // the four values below, for the getters
    KDCertificateRetrievalState m_state = KDCRS_None;
    KDCertificateRetrievalReasonCode m_reason = KDCRRC_None;
    std::string m_privateKey;
    std::string m_certificate;
    EndpointBase* m_endpoint;
    std::vector<std::unique_ptr<AutomaticWTAuthWorkflow>> m_runs;
    // Renewed by Terminate, so results of stopped runs are dropped.
    std::unique_ptr<zor::base::SafetyFlag> m_safety;
};
