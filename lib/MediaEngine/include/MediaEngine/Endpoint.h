#pragma once

// The desktop endpoint: the endpoint base with the desktop's call log, media
// controls, HID, conferences, mailbox, UC extensions, recording, text history,
// idle inhibition, provisioning refresh and call-statistics service. Lives on
// the engine's default dispatcher thread.

#include <memory>
#include <string>

#include "endpoint/EndpointBase.h"

class CertificateManagment;

class Endpoint : public EndpointBase {
public:
    Endpoint(const std::string& name, const std::string& dataDirectory,
             zor::base::SettingsIO& settings, bool sipCoreFlag,
             const std::shared_ptr<CertificateManagment>& certificates, bool callLogDisabled);
    ~Endpoint() override;

    void Create() override;
    void Destroy() override;

    const std::string& GetDataDirectory() const { return m_sDataDirectory; }

protected:
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& url,
                                                   zor::sip::SIPSubType subType) override;
    std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService& service,
                                                   zor::sip::SIPSubType subType) override;
    void SetupCallExtensions(EndpointCall* call) override;
    void OnNetworkingStateChanged(KDNetworkingState oldState, KDNetworkingState newState,
                                  KDNetworkingReasonCode reason) override;

private:
    std::string m_sDataDirectory;
};
