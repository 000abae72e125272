// The endpoint root with real hardware handlers on a dispatcher: attaching
// creates the sub-objects and initialises the handler, detaching destroys
// them, and shut-down resets each handler's current call.

#include <gtest/gtest.h>

#include <memory>

#include "DispatcherFixture.h"
#include "ScriptedSessions.h"
#include "TestFiles.h"
#include "support/TestEndpoint.h"

namespace endpoint::test {
namespace {

using zor::base::SettingsIO;
using zor::mediaengine::test::ScriptedSessionHandler;

// The fixture keeps all work on handlers and endpoint on the dispatcher's thread: construction,
// the body of each test and destruction go through On. Only Settle is called from the test's own
// thread, between two such blocks.
class EndpointBaseHardwareTest : public zor::net::test::DispatcherFixture {
protected:
    EndpointBaseHardwareTest() {
        On([this] {
            handler = std::make_unique<ScriptedSessionHandler>("endpoint.hw");
            rdp = std::make_unique<ScriptedSessionHandler>("endpoint.rdp");
            endpoint = std::make_unique<TestEndpoint>(
                "main", SettingsIO::CreateFileSettingsIO(dir.Path("endpoint.conf")), parts);
        });
    }
    ~EndpointBaseHardwareTest() override {
        On([this] {
            // The endpoint goes first because it was given the handlers as raw pointers; they must
            // outlive it.
            endpoint.reset();
            // The calls' media channels go on the dispatcher they were made on.
            parts.reset();
            rdp.reset();
            handler.reset();
        });
    }

    template <class F>
    void On(F f) {
        // The callable is copied into a std::function, so it must be copyable. An ASSERT inside it
        // leaves only that callable, not the test.
        m_dispatcher->SyncCall(std::function<void()>(f));
    }

    zor::test::TempDir dir;
    std::shared_ptr<TestEndpointParts> parts = std::make_shared<TestEndpointParts>();
    std::unique_ptr<ScriptedSessionHandler> handler;
    std::unique_ptr<ScriptedSessionHandler> rdp;
    std::unique_ptr<TestEndpoint> endpoint;
};

TEST_F(EndpointBaseHardwareTest, AttachingCreatesAndDetachingDestroys) {
    On([this] {
        EXPECT_TRUE(endpoint->SetHardwareHandler(handler.get()));
        EXPECT_EQ(endpoint->GetHardwareHandler(), handler.get());
        EXPECT_EQ(handler->GetEndpoint(), endpoint.get());
        EXPECT_FALSE(endpoint->IsDestroyed());
        EXPECT_NE(endpoint->GetCalls(), nullptr);
        EXPECT_NE(endpoint->GetRegistration(), nullptr);
    });
    // The ready state is checked in a second block, after Settle, so that work left on the
    // dispatcher by attaching has had its turn.
    Settle();
    On([this] {
        EXPECT_EQ(handler->GetState(), HardwareHandler::State::HardwareReady);
        // A null handler both detaches and destroys: the endpoint forgets the handler, the handler
        // forgets the endpoint, and the call collection is gone.
        EXPECT_TRUE(endpoint->SetHardwareHandler(nullptr));
        EXPECT_TRUE(endpoint->IsDestroyed());
        EXPECT_EQ(endpoint->GetHardwareHandler(), nullptr);
        EXPECT_EQ(handler->GetEndpoint(), nullptr);
        EXPECT_EQ(endpoint->GetCalls(), nullptr);
    });
}

TEST_F(EndpointBaseHardwareTest, RdpHandlerIsAttachedWithoutCreating) {
    On([this] {
        endpoint->SetRDPHardwareHandler(rdp.get());
        EXPECT_EQ(endpoint->GetRDPHardwareHandler(), rdp.get());
        EXPECT_EQ(rdp->GetEndpoint(), endpoint.get());
        // The RDP handler alone brings no call collection into being; that takes the ordinary
        // handler attached next.
        EXPECT_EQ(endpoint->GetCalls(), nullptr);
        endpoint->SetHardwareHandler(handler.get());
        // Destroy differs from attaching null: the handlers lose their endpoint, yet the endpoint
        // still returns both pointers.
        endpoint->Destroy();
        // Both are detached; the pointers stay.
        EXPECT_EQ(rdp->GetEndpoint(), nullptr);
        EXPECT_EQ(handler->GetEndpoint(), nullptr);
        EXPECT_EQ(endpoint->GetRDPHardwareHandler(), rdp.get());
        EXPECT_EQ(endpoint->GetHardwareHandler(), handler.get());
    });
}

TEST_F(EndpointBaseHardwareTest, ShutDownResetsTheCurrentCall) {
    On([this] {
        endpoint->SetHardwareHandler(handler.get());
        std::shared_ptr<EndpointCall> call =
            endpoint->CreateCall("sip:bob@198.18.0.2", zor::sip::SIP_STANDARD);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->GetHardwareHandler(), static_cast<IHardwareHandler*>(handler.get()));
        // The handler takes a raw pointer, so the local shared pointer keeps the call alive while
        // it is current.
        handler->SetCurrentCall(call.get());
        std::shared_ptr<recording::CallView> current = endpoint->GetCurrentCall();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->GetCallId(), call->GetCallId());

        // Shut-down gives the current call the error 80009, seen both as a KDTError and as the
        // plain number in the call info.
        EXPECT_TRUE(endpoint->DoShutdown());
        EXPECT_EQ(call->GetError(), KDTError(80009));
        EXPECT_EQ(call->GetCallInfo().error, 80009);
        // Cleared before the local pointer to the call goes out of scope.
        handler->SetCurrentCall(nullptr);
        endpoint->SetHardwareHandler(nullptr);
    });
}

}  // namespace
}  // namespace endpoint::test
