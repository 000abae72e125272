#pragma once

// Reports the progress of fetching the registration's client certificate.
// Attached to an endpoint it reports to the endpoint; otherwise to the sink
// its owner installs. The private key is passed on, never logged.

#include <cstdint>
#include <functional>
#include <string>

class EndpointBase;

// Defined with the endpoint events.
enum KDCertificateRetrievalState : std::int32_t;
enum KDCertificateRetrievalReasonCode : std::int32_t;

class ClientCertificateProvider {
public:
    using Sink = std::function<void(KDCertificateRetrievalState, KDCertificateRetrievalReasonCode,
                                    const std::string& privateKey, const std::string& certificate)>;

    ClientCertificateProvider() = default;
    virtual ~ClientCertificateProvider() = default;
    ClientCertificateProvider(const ClientCertificateProvider&) = delete;
    ClientCertificateProvider& operator=(const ClientCertificateProvider&) = delete;

    // Null detaches.
    void SetEndpoint(EndpointBase* endpoint) { m_endpoint = endpoint; }
    EndpointBase* GetEndpoint() const { return m_endpoint; }
    // Where reports go while no endpoint is attached.
    void SetUnattachedSink(Sink sink) { m_sink = std::move(sink); }

    void FireOnCertificateRetrievalState(KDCertificateRetrievalState state,
                                         KDCertificateRetrievalReasonCode reason,
                                         const std::string& privateKey,
                                         const std::string& certificate);

private:
    EndpointBase* m_endpoint = nullptr;
    Sink m_sink;
};
