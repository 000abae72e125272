// INFO requests of the call (CSTA, C3P, presentation tokens) leave one after
// the other as the call's current client; the answers to a received CSTA
// request; the OPTIONS probe of the dialog.

#include "zor/log/Category.h"
#include "zor/sip/Call.h"
#include "zor/sip/SipInfoService.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip {

namespace {

using CstaPayload =
    SipSimplePayload<SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_CSTA_XML>;

}  // namespace

void Call::send_info_message(PayloadPtr payload, bool shortTimeout, InfoSent sent) {
    infoQueue.push_back({std::move(payload), shortTimeout, std::move(sent)});
    // While a 2xx is taken in, the queue waits for its ACK.
    if (!currentClient && m_ackWaitDialog == nullptr) {
        SendFirstQueuedInfo();
    }
}

void Call::send_csta_request(std::string xml, InfoSent sent) {
    send_info_message(std::make_shared<CstaPayload>(std::move(xml)), false, std::move(sent));
}

void Call::SendFirstQueuedInfo() {
    if (!activeDialog) {
        // Nobody to send them to: the senders learn of each dropped request.
        std::vector<QueuedInfo> dropped;
        dropped.swap(infoQueue);
        for (const auto& entry : dropped) {
            onQueuedInfoDropped(entry.payload);
        }
        return;
    }
    if (infoQueue.empty()) {
        return;
    }
    QueuedInfo entry = std::move(infoQueue.front());
    infoQueue.erase(infoQueue.begin());
    auto client = std::make_shared<InfoClient>(this, activeDialog.get());
    currentClient = client;
    client->Info(entry.payload, entry.shortTimeout);
    if (entry.sent && client->m_request) {
        const auto* cseq = CSeqOf(client->m_request->m_Headers);
        if (cseq != nullptr) {
            entry.sent(cseq->m_CSeq.m_nNumber);
        }
    }
}

void Call::onReadyForNewClient() {
    if (!infoQueue.empty()) {
        SendFirstQueuedInfo();
    }
}

void Call::SendCSTAResponse(const std::shared_ptr<SipRequest>& request, const std::string& xml) {
    if (!activeDialog) {
        return;
    }
    SipInfoService* service = activeDialog->GetInfoService();
    if (service == nullptr) {
        return;
    }
    PayloadPtr payload;
    if (!xml.empty()) {
        payload = std::make_shared<CstaPayload>(xml);
    }
    service->ReplyResponse(SipStatusCode(200), payload, request);
}

void Call::SendCSTAReject(const std::shared_ptr<SipRequest>& request, int code) {
    if (!activeDialog) {
        return;
    }
    if (SipInfoService* service = activeDialog->GetInfoService()) {
        service->ReplyResponse(SipStatusCode(code), request);
    }
}

bool Call::send_options_request() {
    if (!activeDialog || currentClient) {
        return false;
    }
    auto client = std::make_shared<OptionsClient>(this, activeDialog.get());
    currentClient = client;
    client->Options(nullptr);
    return true;
}

}  // namespace zor::sip
