/*
 * Passes a certificate retrieval state, with its reason, key and certificate, to the endpoint if
 * one is set, otherwise to the sink, otherwise nowhere.
 */
#include "zor/msproto/ClientCertificateProvider.h"

#include "endpoint/EndpointBase.h"

void ClientCertificateProvider::FireOnCertificateRetrievalState(
    KDCertificateRetrievalState state, KDCertificateRetrievalReasonCode reason,
    const std::string& privateKey, const std::string& certificate) {
    if (m_endpoint != nullptr) {
        m_endpoint->OnCertificateRetrievalState(state, reason, privateKey, certificate);
    } else if (m_sink) {
        m_sink(state, reason, privateKey, certificate);
    }
}
