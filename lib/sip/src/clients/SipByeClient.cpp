#include "zor/sip/SipByeClient.h"

#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipPrivateHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace zor::sip {

SipByeClient::SipByeClient(const CallElement& element)
    : SipClient(element), m_adaptor(std::make_shared<Adaptor>(this)) {}

SipByeClient::~SipByeClient() {
    m_safety.SetNotAlive();
}

void SipByeClient::Bye(int32_t code, const std::string& text) {
    auto bye = CreateRequest(SipMethod(SipMethod::BYE), {});
    if (code < 0) {
        auto header = std::make_shared<SipHdrZelvaneErrorCode>();
        header->m_nCode = code;
        header->m_sText = text;
        bye->m_Headers.push_back(header);
    }
    SinkRequest(bye, m_adaptor);
    // This side has left the dialog whatever the BYE's outcome; open
    // transactions of the dialog finish it when they end.
    SwitchToDialogState(context->pendingTransactions > 0 ? CallDialogState::FINISHED_PENDING
                                                         : CallDialogState::FINISHED);
}

void SipByeClient::OnFinalResponse(const std::shared_ptr<SipResponse>& response) {
    const int code = response->GetStatus().GetCode();
    if ((code == 401 || code == 407) && context->authentication &&
        context->authentication->OnAuthFailedResponse(response)) {
        SinkRequest(CreateRequest(SipMethod(SipMethod::BYE), {}), m_adaptor);
        return;
    }
    OnByeResponse(response);
}

void SipByeClient::OnFailed() {
    OnByeFailed();
}

}  // namespace zor::sip
