#pragma once

// What a step or a session operation registers on a protocol object instead
// of itself: it passes every event on to its owner, and the object's release
// of it lets go of the registration only, so the owner's own Release stays
// the owner's.

#include <memory>
#include <string>

#include "zor/msproto/ProtoEventHandler.h"

namespace conference::fsm::lync {

class ProtoEventRelay final : public zor::msproto::ProtoEventHandler {
public:
    explicit ProtoEventRelay(zor::msproto::ProtoEventHandler& owner) : m_owner(owner) {}

    void OnBeforeEvent() override { m_owner.OnBeforeEvent(); }
    void OnError(long code) override { m_owner.OnError(code); }
    void OnError(const SipStatusCode& status) override { m_owner.OnError(status); }
    void OnResponse(const std::shared_ptr<SipResponse>& response) override {
        m_owner.OnResponse(response);
    }
    void OnResponse(const std::string& text) override { m_owner.OnResponse(text); }
    void OnRequest(const std::shared_ptr<SipRequest>& request) override {
        m_owner.OnRequest(request);
    }
    void OnStateChanged() override { m_owner.OnStateChanged(); }

private:
    zor::msproto::ProtoEventHandler& m_owner;
};

}  // namespace conference::fsm::lync
