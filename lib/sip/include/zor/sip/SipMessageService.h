#pragma once

// MESSAGE outside a dialog (RFC 3428): the owner decides, the service answers.

#include <memory>
#include <string>

#include "zor/sip/SipServer.h"
#include "zor/sip/SipStatusCode.h"

class SipAddress;
class SipRequest;

namespace zor::sip {

class SipMessageService : public SipService {
public:
    explicit SipMessageService(SipServer& server);
    ~SipMessageService() override;

    SipMethod GetMethod() const override { return SipMethod(SipMethod::MESSAGE); }
    void OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) override;

    virtual SipStatusCode AcceptRequest(const Hop& hop,
                                        const std::shared_ptr<SipRequest>& request) = 0;
    virtual void OnIncomingMessage(const std::string& text, const SipAddress& from,
                                   const SipAddress& to) = 0;
};

}  // namespace zor::sip
