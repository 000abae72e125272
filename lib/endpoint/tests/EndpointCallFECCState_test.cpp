// The far end's camera-control state reaching a call's handlers: raised
// while the call has a media session and its hardware handler is
// MediaActive, nothing otherwise. Against the fake SIP core and the scripted
// media session control, with real sockets in a network namespace.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EndpointCallMediaTestSupport.h"
#include "IsolatedNetwork.h"
#include "endpoint/EndpointCallEventHandler.h"

namespace endpoint::test {
namespace {

class FECCStateRecorder : public EndpointCallEventHandlerDefaultImpl {
public:
    void OnUpdatedFECCState(const std::shared_ptr<EndpointCall>& call) override {
        calls.push_back(call ? call->GetCallId() : "nil");
    }
    std::vector<std::string> calls;
};

class CallFECCStateTest : public CallMediaTest {
protected:
    void SetUp() override {
        CallMediaTest::SetUp();
        OnLoop([&] { handler->SetState(HardwareHandler::State::HardwareInitializing); });
    }
    std::shared_ptr<MediaCall> Established(const std::string& id) {
        auto call = Outgoing(id);
        OnLoop([&] { EXPECT_TRUE(call->Invite()); });
        OnLoop([&] { handler->SetState(HardwareHandler::State::MediaActive); });
        const auto invite = LastSent("INVITE");
        EXPECT_NE(invite, nullptr);
        if (invite != nullptr) {
            EXPECT_TRUE(DeliverResponse(Reply(invite, 200, "b1", AudioOnlyAnswerTo(Body(invite)))));
        }
        EXPECT_EQ(OnLoop([&] { return call->GetState(); }), zor::sip::ESTABLISHED);
        return call;
    }
};

TEST_F(CallFECCStateTest, RaisedOnlyWithAMediaSessionOfAnActiveHandler) {
    VELMORA_NET_ISOLATED(.veth = true);
    FECCStateRecorder recorder;
    auto placed = Established("fecc-state");
    ASSERT_FALSE(HasFailure());
    auto unplaced = Outgoing("fecc-unplaced");
    struct Row {
        const char* name;
        std::shared_ptr<MediaCall> call;
        HardwareHandler::State state;
        std::vector<std::string> heard;
    };
    const Row rows[] = {
        {"media session, MediaActive", placed, HardwareHandler::State::MediaActive, {"fecc-state"}},
        {"media session, MediaReady", placed, HardwareHandler::State::MediaReady, {}},
        {"no media session, MediaActive", unplaced, HardwareHandler::State::MediaActive, {}},
    };
    for (const Row& row : rows) {
        recorder.calls.clear();
        OnLoop([&] {
            row.call->AddHandler(&recorder);
            handler->SetState(row.state);
            row.call->OnUpdatedFECCState();
            row.call->RemoveHandler(&recorder);
        });
        EXPECT_EQ(recorder.calls, row.heard) << row.name;
    }
    OnLoop([&] {
        handler->SetState(HardwareHandler::State::MediaActive);
        placed->Hangup();
    });
    FinishTransactions();
}

}  // namespace
}  // namespace endpoint::test
