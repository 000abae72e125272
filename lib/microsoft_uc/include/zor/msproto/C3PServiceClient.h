#pragma once

// Carries one C3P request to a conference factory in the body of a SERVICE
// request and reports the final response. It neither builds nor reads C3P
// documents, and keeps no table of outstanding requests: each final
// response is raised as it arrives.
//
// Bound to the dispatcher that runs the SIP stack; owned through a shared
// pointer.

#include <memory>
#include <string>

#include "zor/base/SequenceGuard.h"
#include "zor/msproto/ProtoEventHandler.h"
#include "zor/sip/SipServiceClient.h"

namespace zor::msproto {

class C3PServiceClient : public zor::sip::SipServiceClient, public ProtoEventSource {
public:
    C3PServiceClient(const zor::sip::IEndpointInfo* endpoint, const SipAddress& local,
                     const SipAddress& target, const SipURL* outboundProxy,
                     const std::shared_ptr<SipAuthentication>& authentication);
    ~C3PServiceClient() override;

    // `body` goes out as application/cccp+xml.
    void SendServiceRequest(const std::string& body);

    void onConnectionError(ConnectionError error) override;
    // Failure responses reach OnServiceResponse.
    void OnGenericFailure(const std::shared_ptr<SipResponse>& response) override;

protected:
    void OnServiceResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnServiceFailed() override;
    virtual void OnConnectionError(ConnectionError error);

private:
    zor::base::SequenceGuard m_sequence;
    zor::log::Category& m_log;
};

}  // namespace zor::msproto
