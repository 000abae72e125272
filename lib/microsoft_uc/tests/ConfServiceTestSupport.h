#pragma once

// A protocol event handler that notes every event as a line, and a SIPp
// answer to the last request received.

#include <memory>
#include <string>
#include <vector>

#include "zor/msproto/ProtoEventHandler.h"
#include "zor/sip/SipMessagePart.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace zor::msproto::test {

class NotingProtoHandler : public ProtoEventHandlerDefaultImpl {
public:
    void OnError(long code) override { events.push_back("error " + std::to_string(code)); }
    void OnError(const SipStatusCode& status) override {
        events.push_back("error status " + status.ToString());
    }
    void OnResponse(const std::shared_ptr<SipResponse>& response) override {
        const auto& payload = response->GetMainPart()->m_pPayload;
        events.push_back("response " + std::to_string(response->GetStatus().GetCode()) + " " +
                         (payload ? payload->GetData() : std::string("-")));
    }
    void OnResponse(const std::string& text) override { events.push_back("text " + text); }

    std::vector<std::string> events;
};

// `status` with a body of `type` (none when `body` is empty).
inline std::string SippAnswer(const std::string& status, const std::string& type,
                              const std::string& body) {
    std::string out = "  <send><![CDATA[\nSIP/2.0 " + status +
                      "\n[last_Via:]\n[last_From:]\n[last_To:];tag=uc1\n[last_Call-ID:]\n"
                      "[last_CSeq:]\nContact: <sip:focus@[local_ip]:[local_port]>\n";
    if (body.empty()) {
        return out + "Content-Length: 0\n\n]]></send>\n";
    }
    return out + "Content-Type: " + type + "\nContent-Length: [len]\n\n" + body + "]]></send>\n";
}

}  // namespace zor::msproto::test
