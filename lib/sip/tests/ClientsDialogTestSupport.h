#pragma once

// An established dialog for the clients that work inside one.

#include <memory>
#include <string>

#include "ClientsTestSupport.h"
#include "zor/sip/CallElement.h"
#include "zor/sip/SipCallContext.h"

namespace zor::sip::test {

class DialogClientsFixture : public ClientsFixture {
protected:
    void SetUp() override {
        ClientsFixture::SetUp();
        OnLoop([&] { MakeDialog(); });
    }
    void TearDown() override {
        OnLoop([&] { dialog.reset(); });
        ClientsFixture::TearDown();
    }

    // alice calls bob; bob answered with tag "bt" from his contact.
    void MakeDialog(const std::string& conversationId = "") {
        auto context = std::make_shared<SipCallContext>(
            &endpoint, "dlg-1@192.0.2.1", Address("<sip:alice@example.com>"),
            Contact("<sip:alice@192.0.2.1:5070>"), Address("<sip:bob@example.com>"),
            Address("<sip:bob@192.0.2.2:5060>"), nullptr, authentication, conversationId);
        context->remote.tag = "bt";
        context->remote.setHop(UdpHop());
        context->dialogState = CallDialogState::ESTABLISHED;
        dialog = std::make_unique<CallElement>(context);
    }
    SipCallContext& Context() { return *dialog->GetContext(); }
    CallDialogState State() {
        return OnLoop([&] { return Context().dialogState; });
    }

    std::shared_ptr<SipAuthentication> authentication;
    std::unique_ptr<CallElement> dialog;
};

}  // namespace zor::sip::test
