#pragma once

// Asks a UC server for the user's location profile with one SERVICE request
// to the user's own contact (marked by the opaque URI parameter), reads the
// answer and reports it, or that telephony is not supported, to its handler.
//
// Bound to the dispatcher that runs the SIP stack: made, used and called
// back there. Owned through a shared pointer.

#include <memory>

#include "zor/base/SequenceGuard.h"
#include "zor/msproto/LocationProfileDocument.h"
#include "zor/sip/SipServiceClient.h"

namespace zor::log {
class Category;
}

namespace zor::msproto {

class LocationProfileEventHandler {
public:
    virtual void OnGotLocationProfileDescription(const LocationProfileDescription& description) = 0;
    virtual void OnTelephonyNotSupported() = 0;

protected:
    ~LocationProfileEventHandler() = default;
};

class LocationProfileClient : public zor::sip::SipServiceClient {
public:
    static constexpr const char* OPAQUE_PARAM_NAME = "opaque";
    static constexpr const char* OPAQUE_PARAM_VALUE = "app:locationprofile:get";

    LocationProfileClient(const zor::sip::IEndpointInfo* endpoint, const SipAddress& local,
                          const SipAddress& target, const SipURL* outboundProxy,
                          const std::shared_ptr<SipAuthentication>& authentication);

    // Sends the request; nothing outside Lync compatibility mode.
    void RequestLocationProfile();
    // Tells the handler that telephony is not supported.
    void OnFailed();

    void onConnectionError(ConnectionError error) override;
    // Failure responses reach OnServiceResponse.
    void OnGenericFailure(const std::shared_ptr<SipResponse>& /*response*/) override {}

    // Not owned; set by the owner.
    LocationProfileEventHandler* m_pEventHandler = nullptr;

protected:
    void OnServiceResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnServiceFailed() override;

private:
    zor::log::Category* m_pLogCategory;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::msproto
