/*
 * Turns protocol events into lines of text, kept in the order in which they arrive, so that a test
 * can compare a whole history with a single vector. Events that are not overridden here fall
 * through to the default handler and leave no line.
 */
#pragma once

// A protocol event handler that notes every event as a line.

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
        // The response must have a main part, but its payload may be missing; a 200 without one is
        // noted as "response 200 -".
        const auto& payload = response->GetMainPart()->m_pPayload;
        events.push_back("response " + std::to_string(response->GetStatus().GetCode()) + " " +
                         (payload ? payload->GetData() : std::string("-")));
    }
    void OnResponse(const std::string& text) override { events.push_back("text " + text); }

    std::vector<std::string> events;
};

}  // namespace zor::msproto::test
