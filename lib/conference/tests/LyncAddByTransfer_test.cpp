// Adding a Lync participant by transferring one of the endpoint's calls, and
// the add-participant factory and manager: holding the call, running the
// inner operation once, the 488 retry, local failures, the choice of class
// and method, the queue phases with one dial-out at a time, and what becomes
// of a transferred call.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ConferenceFakes.h"
#include "FsmTestSupport.h"
#include "ParticipantFakes.h"
#include "LetGoOnCompletion.h"
#include "LyncTransferFakes.h"
#include "ParticipantLines.h"
#include "conference/fsm/State.h"
#include "conference/lync/AddParticipantByCallTransfer.h"
#include "conference/lync/AddParticipantOperationManager.h"
#include "conference/lync/User.h"
#include "zor/sip/SipURL.h"

namespace conference::test {
namespace {

using namespace conference::participants::lync;
using fsm::AsyncOperationState;

// Hold and resume change only the mode; a slow hold leaves the call
// offering until told otherwise.
class HoldCall : public endpoint::test::TestCall {
public:
    using TestCall::TestCall;
    // Refuses nothing, so the failure expected for an idle call does not come from here. With
    // slowHold the mode stays as it was, and the test must later Set the call to held and send the
    // report through OnCallState itself. Otherwise the call is in LocalHold by the time Hold
    // returns.
    bool Hold(zor::sip::KDCallState state) override {
        holds.push_back(state);
        if (slowHold) {
            internalSetState(zor::sip::MODE_OFFERING);
        } else {
            setMode(zor::sip::KDCallMode_LocalHold);
        }
        return true;
    }
    // Changes the mode at once and leaves the state alone, so a resumed call must be Set to held
    // again before a held report fits it.
    bool Resume() override {
        ++resumes;
        setMode(zor::sip::KDCallMode_Active);
        return true;
    }
    // Counted but not carried out: the state stays as it is, so one call can serve several
    // operations in a test.
    bool Hangup() override {
        ++hangups;
        return true;
    }
    // Moves the call without going through Hold or Resume, so the counters below keep showing what
    // the operation under test asked for.
    void Set(zor::sip::KDCallState state, zor::sip::KDCallMode mode) {
        internalSetState(state);
        setMode(mode);
    }
    // Read at each Hold, so it must be set before the Begin that it is meant to affect.
    bool slowHold = false;
    // One entry for each Hold, with the state it was asked for; the size is therefore the number
    // of holds.
    std::vector<int> holds;
    int resumes = 0;
    int hangups = 0;
};

// Puts completions into the same list as the state lines of the base class, so that a test can
// compare the order of the two kinds and not just their content.
class Heard : public ParticipantLines {
public:
    void OnOperationCompleted(const std::shared_ptr<fsm::StateContextBase>&, const std::string&,
                              const P& p, KDParticipantReasonCode reason) override {
        lines.push_back("completed " + (p ? p->GetURI() : std::string("-")) + " " +
                        std::to_string(reason));
    }
};

// Makes a new object on each call, without a conference but with a Lync identity for the same URI.
// Two results for one URI are thus different objects for one person, which lets a test show that
// the manager does not match its targets by pointer.
std::shared_ptr<Participant> Invitee(const std::string& uri = "sip:bob@example.com") {
    auto participant =
        std::make_shared<Participant>(std::shared_ptr<Conference>(), uri, "", false, false, false);
    participant->SetIdentity(std::make_shared<lync::UserIdentity>(uri));
    return participant;
}

// Holds one call to be transferred, the inner operation of the latest Make and one listener for
// both kinds of events. Objects are made and released inside On, as the test bodies do their work.
class TransferTest : public fsm::test::FsmFixture {
protected:
    TransferTest() {
        On([this] {
            transferred = std::make_shared<HoldCall>(*endpoint, "peer@192.0.2.20",
                                                     zor::sip::SIP_STANDARD);
            // Established and active is the state from which a hold can be asked for; tests that
            // need another one Set it themselves.
            transferred->Set(zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active);
        });
    }
    // Runs before the base fixture is taken down, and after the destructor of ManagerTest, so no
    // manager is left when the call is released.
    ~TransferTest() override {
        On([this] {
            operations.clear();
            transferred.reset();
        });
    }
    // Op must be constructible from a context, a participant, a call and an inner operation. Each
    // Make replaces inner, so after a second one the field no longer refers to the first
    // transfer's inner operation. The transfer and its inner operation get separate participant
    // objects for the same address.
    template <class Op>
    std::shared_ptr<Op> Make(const std::shared_ptr<EndpointCall>& call,
                             Method method = Method::DialOut) {
        inner = std::make_shared<FakeAdd>(context, Invitee(), method);
        auto operation = std::make_shared<Op>(context, Invitee(), call, inner);
        Listen(*operation);
        return operation;
    }
    // The listener is added once for each kind of event. The qualified names pick which base's
    // AddHandler is called, and the casts pick the matching base of Heard. As a fixture member,
    // heard outlives the operations local to a test body.
    void Listen(AddParticipantAsync& operation) {
        operation.Operations::AddHandler(
            static_cast<fsm::events::ParticipantOperationEventHandler*>(&heard));
        operation.Events::AddHandler(
            static_cast<internal::events::ConferenceStateEventHandler*>(&heard));
    }
    // An inner result: the completion, then the inner state report.
    std::vector<std::string> Lines(const std::string& reasonValue, int state = 4) {
        const std::string bob = "sip:bob@example.com";
        const std::string reason = reasonValue.substr(0, reasonValue.find(' '));
        return {"completed " + bob + " " + reason,
                "state " + bob + " " + std::to_string(state) + " " + reasonValue};
    }
    // A local failure: disconnected first, then the completion.
    std::vector<std::string> LocalLines(const std::string& reasonValue) {
        auto lines = Lines(reasonValue);
        // The content is the same and only the order differs: "4 0" gives the line ending in "4 4
        // 0" first and the completion with 4 after it.
        std::swap(lines[0], lines[1]);
        return lines;
    }

    std::shared_ptr<HoldCall> transferred;
    std::shared_ptr<FakeAdd> inner;
    std::vector<std::shared_ptr<AddParticipantAsync>> operations;
    Heard heard;
};

// Held at Begin, the inner operation runs once from Execute, later hold
// reports change nothing, and the inner success ends the transfer once.
TEST_F(TransferTest, HeldCallRunsTheInnerOperationOnceAndSucceeds) {
    On([&] {
        auto operation = Make<AddParticipantByCallTransferAsync>(transferred);
        operation->Begin();
        // The hold is asked for once, at Begin. It takes effect immediately here, yet monitoring
        // is on until Execute has run the inner operation.
        EXPECT_EQ(transferred->holds, std::vector<int>{zor::sip::MODE_OFFERING});
        EXPECT_TRUE(operation->IsMonitoring());
        // The call is already in LocalHold, so Execute does not have to wait for a report.
        operation->Execute();
        EXPECT_EQ(inner->executions, 1);
        EXPECT_FALSE(operation->IsMonitoring());
        // A held report that arrives after the inner operation has run must not run it again.
        operation->OnCallState(transferred, zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold,
                               zor::sip::KDCallMode_LocalHold, KDCRC_Success, 0);
        EXPECT_EQ(inner->executions, 1);
        EXPECT_EQ(operation->GetTransferredCall(), transferred);
        EXPECT_EQ(operation->GetInviteMethod(), Method::DialOut);

        // The answer is given to the transfer and not to inner. It is still reported as an inner
        // result, with the completion first and then state 1.
        operation->OnResponse(200, nullptr, nullptr);
        EXPECT_EQ(heard.lines, Lines("0 200", 1));
        EXPECT_EQ(operation->GetState(), AsyncOperationState::Succeeded);
        // The ended transfer has let go of its call, and the second 200 below adds no lines to the
        // two already heard.
        EXPECT_EQ(operation->GetTransferredCall(), nullptr);
        operation->OnResponse(200, nullptr, nullptr);
        EXPECT_EQ(heard.lines.size(), 2u);
    });
}

// While the hold is under way Execute waits; only the transferred call's
// own held report runs the inner operation, and only once.
TEST_F(TransferTest, OnlyTheTransferredCallsHoldRunsTheInnerOperation) {
    On([&] {
        // Set before Begin, because Hold reads it at that moment.
        transferred->slowHold = true;
        auto other = std::make_shared<HoldCall>(*endpoint, "other@192.0.2.30",
                                                zor::sip::SIP_STANDARD);
        // Established and held just as the transferred call will be, so the operation can tell the
        // two apart by the call itself alone.
        other->Set(zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold);
        auto operation = Make<AddParticipantByCallTransferAsync>(transferred);
        operation->Begin();
        operation->Execute();
        // Execute has been accepted although the inner operation has not run; from here a report
        // of the held call is what starts it.
        EXPECT_EQ(operation->GetState(), AsyncOperationState::Executing);
        EXPECT_EQ(inner->executions, 0);
        operation->OnCallState(other, zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold,
                               zor::sip::KDCallMode_LocalHold, KDCRC_Success, 0);
        EXPECT_EQ(inner->executions, 0);
        // The call is brought into the state that the reports describe. The report is then sent
        // twice, to show that the second one does not start another run.
        transferred->Set(zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold);
        for (int i = 0; i < 2; ++i) {
            operation->OnCallState(transferred, zor::sip::ESTABLISHED,
                                   zor::sip::KDCallMode_LocalHold, zor::sip::KDCallMode_LocalHold,
                                   KDCRC_Success, 0);
        }
        EXPECT_EQ(inner->executions, 1);
        EXPECT_FALSE(operation->IsMonitoring());
        // The inner operation has started but has no result yet, so there is nothing to report.
        EXPECT_TRUE(heard.lines.empty());
    });
}

// Local failures: each reports the participant disconnected and one
// completion, and ends the operation failed.
TEST_F(TransferTest, LocalFailuresEndOnceWithTheirReason) {
    // Without begin, Execute meets a call that was not held by this operation. With
    // finishWhileHolding the hold is slow and the call ends before it is answered. The reasonValue
    // has the form that Lines takes.
    struct Case {
        const char* name;
        bool withCall;
        zor::sip::KDCallState state;
        bool begin;
        bool finishWhileHolding;
        std::string reasonValue;
    };
    // A missing call gives reason 4 when Begin wants to hold it, but 1 when Execute is the first
    // to notice it. The other rows have a call that does not get held, and they share reason 4.
    const Case cases[] = {
        {"no call to hold", false, zor::sip::ESTABLISHED, true, false, "4 0"},
        {"no call at execute", false, zor::sip::ESTABLISHED, false, false, "1 0"},
        {"idle call cannot be held", true, zor::sip::IDLE, true, false, "4 0"},
        {"active call executed unheld", true, zor::sip::ESTABLISHED, false, false, "4 0"},
        {"call ends while the hold is out", true, zor::sip::ESTABLISHED, true, true, "4 0"},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The listener and the call are shared by the rows, so the lines, the slowness and the
            // state are set anew before each operation is made.
            heard.lines.clear();
            transferred->slowHold = c.finishWhileHolding;
            transferred->Set(c.state, zor::sip::KDCallMode_Active);
            auto operation =
                Make<AddParticipantByCallTransferAsync>(c.withCall ? transferred : nullptr);
            if (c.begin) {
                operation->Begin();
            }
            // Begin may have ended the operation already, as in the first row. Executing it then
            // would mix a second step into the failure being checked.
            if (operation->GetState() != AsyncOperationState::Failed) {
                operation->Execute();
            }
            if (c.finishWhileHolding) {
                // The call object itself stays in MODE_OFFERING; its end is told by the arguments
                // of the report.
                operation->OnCallState(transferred, zor::sip::FINISHED, zor::sip::KDCallMode_Idle,
                                       zor::sip::KDCallMode_Idle, KDCRC_Success, 0);
            }
            // Comparing the whole list also shows that no second completion was reported.
            EXPECT_EQ(heard.lines, LocalLines(c.reasonValue));
            EXPECT_EQ(operation->GetState(), AsyncOperationState::Failed);
            EXPECT_EQ(inner->executions, 0);
        }
    });
}

// An inner failure ends the transfer with the inner reason; cancelling
// cancels the inner operation and ends both silently.
TEST_F(TransferTest, InnerFailureAndCancelEndBoth) {
    On([&] {
        auto failing = Make<AddParticipantByCallTransferAsync>(transferred);
        failing->Begin();
        failing->Execute();
        // The refusal becomes reason 2 with the SIP code as its value. The completion comes first,
        // unlike in the local failures.
        failing->OnError(SipStatusCode::Code(486));
        EXPECT_EQ(heard.lines, Lines("2 486"));
        EXPECT_EQ(failing->GetState(), AsyncOperationState::Failed);

        heard.lines.clear();
        // The first half left the call on hold, so it is made active again for the second transfer
        // to hold.
        transferred->Set(zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active);
        auto cancelled = Make<AddParticipantByCallTransferAsync>(transferred);
        cancelled->Begin();
        cancelled->Execute();
        cancelled->Cancel();
        // Make has replaced inner, so this is the inner operation of the cancelled transfer and
        // not that of the failed one.
        EXPECT_EQ(inner->GetState(), AsyncOperationState::Failed);
        EXPECT_EQ(cancelled->GetState(), AsyncOperationState::Failed);
        // A cancelled operation is Failed without any completion being heard, so a listener cannot
        // count on one for each operation.
        EXPECT_TRUE(heard.lines.empty());
    });
}

// The ringing form: a finished call fails at once; a first 488 swaps the
// held calls and retries with audio only; a second 488 fails with 488.
TEST_F(TransferTest, RingingTransferRetriesOnceAfter488) {
    On([&] {
        transferred->Set(zor::sip::FINISHED, zor::sip::KDCallMode_Idle);
        auto finished = Make<AddParticipantByRingingCallTransferAsync>(transferred);
        finished->Begin();
        // The list already holds the failure after Begin; no Execute is needed to notice that the
        // call has finished.
        EXPECT_EQ(heard.lines, LocalLines("4 0"));
        EXPECT_EQ(finished->GetState(), AsyncOperationState::Failed);

        heard.lines.clear();
        // The context's own call starts active and the transferred one held. The retry below turns
        // this around.
        auto own = std::make_shared<HoldCall>(*endpoint, "conf@192.0.2.10", zor::sip::SIP_STANDARD);
        own->Set(zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active);
        context->SetCall(own);
        transferred->Set(zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold);
        auto operation = Make<AddParticipantByRingingCallTransferAsync>(transferred);
        // Here 2 is the resting value: it is seen again once the resume has been done. The value 0
        // is seen in between, while the own call still waits to be resumed.
        EXPECT_EQ(operation->GetPendingResume(), 2);
        operation->Begin();
        operation->Execute();
        EXPECT_EQ(inner->executions, 1);
        // Unlike the plain form, this one keeps monitoring after the inner operation has run,
        // because a retry needs another held report.
        EXPECT_TRUE(operation->IsMonitoring());

        // The first 488 stays inside the operation: the own call is held, the transferred one is
        // resumed and nothing is reported. The inner operation does not run again until the held
        // report further down.
        operation->OnError(SipStatusCode::Code(488));
        EXPECT_TRUE(operation->IsRetriedAfterNotAcceptable());
        EXPECT_EQ(own->holds.size(), 1u);
        EXPECT_EQ(transferred->resumes, 1);
        EXPECT_EQ(operation->GetState(), AsyncOperationState::Executing);
        EXPECT_TRUE(heard.lines.empty());

        // The swap made the transferred call active, so it is put back on hold before the report
        // that starts the second run.
        transferred->Set(zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold);
        operation->OnCallState(transferred, zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold,
                               zor::sip::KDCallMode_LocalHold, KDCRC_Success, 0);
        EXPECT_EQ(inner->executions, 2);
        EXPECT_TRUE(inner->IsAudioAvailable());
        EXPECT_FALSE(inner->IsVideoAvailable());
        EXPECT_EQ(operation->GetPendingResume(), 0);
        // The second run left the own call on hold with its resume pending. The hardware becoming
        // ready is what resumes it and brings the pending value from 0 back to 2.
        operation->OnNewHardwareState(HardwareHandler::State::HardwareReady);
        EXPECT_EQ(own->resumes, 1);
        EXPECT_EQ(operation->GetPendingResume(), 2);

        // The one retry is used up, so the same code now ends the operation with reason 2 and
        // value 488.
        operation->OnError(SipStatusCode::Code(488));
        EXPECT_EQ(heard.lines, Lines("2 488"));
        EXPECT_EQ(operation->GetState(), AsyncOperationState::Failed);
        // The context belongs to the fixture and outlasts this block, so it is made to let go of
        // the local call.
        context->SetCall(nullptr);
    });
}

// The telephone form holds nothing and dials out through the focus itself.
TEST_F(TransferTest, TelephoneReplacementHoldsNothing) {
    On([&] {
        // Built directly and not through Make, because this form takes no inner operation: it
        // provides its own, which is read back below.
        auto operation = std::make_shared<AddParticipantByPstnCallReplacementAsync>(
            context, Invitee(), transferred);
        operation->Begin();
        EXPECT_TRUE(transferred->holds.empty());
        // With no hold to wait for, there is no report of the call to listen to.
        EXPECT_FALSE(operation->IsMonitoring());
        EXPECT_TRUE(operation->IsCallTransfer());
        EXPECT_EQ(operation->GetInviteMethod(), Method::DialOut);
        auto dialOut = std::dynamic_pointer_cast<AddParticipantDialOut>(
            operation->GetInnerOperation());
        ASSERT_NE(dialOut, nullptr);
        EXPECT_TRUE(dialOut->IsDelegated());
    });
}

// Only a call we placed to a telephone address through a proxy is
// replaced: what the peer says of itself does not count.
TEST_F(TransferTest, TelephoneReplacementIsChosenFromOurOwnCallData) {
    // The dialled address is set on the call as its remote address; peerContact is what the other
    // side gives as its own.
    struct Case {
        const char* name;
        bool outbound;
        bool proxy;
        const char* dialled;
        const char* peerContact;
        bool pstn;
    };
    // Each of the last three rows fails one condition: no proxy, no telephone address, not placed
    // by us. The last one has telephone addresses on both sides and a gateway parameter in the
    // contact, and is still false because the call was received.
    const Case cases[] = {
        {"placed to a number through the proxy", true, true, "sip:+15551234@example.com;user=phone",
         "sip:gw@192.0.2.40", true},
        {"placed directly", true, false, "sip:+15551234@example.com;user=phone", "sip:gw@192.0.2.40",
         false},
        {"placed to a person", true, true, "sip:bob@example.com", "sip:bob@192.0.2.41", false},
        {"received from a self-declared gateway", false, true,
         "sip:+15551234@example.com;user=phone", "sip:+15551234@192.0.2.42;user=phone;opaque=srvr",
         false},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Each row gets a call of its own, so no proxy or address is left over from the row
            // before.
            HoldCall call(*endpoint, std::string("c-") + c.name, zor::sip::SIP_STANDARD);
            call.GetCallInfo().outbound = c.outbound;
            if (c.proxy) {
                SipURL proxy;
                ASSERT_TRUE(proxy.FromString("sip:proxy.example.com"));
                call.setOutboundProxy(&proxy);
            }
            ASSERT_TRUE(call.setRemoteAddress(c.dialled, ""));
            ASSERT_TRUE(call.setRemoteContact(c.peerContact));
            // Asked of the class and not of a manager: the answer depends on the call alone.
            EXPECT_EQ(OperationManager::IsPstnCallThroughProxy(call), c.pstn);
        }
    });
}

// The factory's classes by method and by the call's state.
TEST_F(TransferTest, FactoryChoosesTheClassByMethodAndCallState) {
    On([&] {
        // Each chosen method has its own class. NotChosen gives null, so the method has to be
        // settled before the factory is asked; the manager does this for the operations it starts.
        OperationFactory factory;
        EXPECT_NE(std::dynamic_pointer_cast<AddParticipantDialOut>(
                      factory.NewInstanceOfAddParticipantAsync(context, Invitee(), Method::DialOut)),
                  nullptr);
        EXPECT_NE(std::dynamic_pointer_cast<AddParticipantAppInvite>(
                      factory.NewInstanceOfAddParticipantAsync(context, Invitee(),
                                                               Method::ApplicationInvitation)),
                  nullptr);
        EXPECT_NE(std::dynamic_pointer_cast<AddParticipantAnyWay>(
                      factory.NewInstanceOfAddParticipantAsync(context, Invitee(),
                                                               Method::InvitationThenDialOut)),
                  nullptr);
        EXPECT_EQ(factory.NewInstanceOfAddParticipantAsync(context, Invitee(), Method::NotChosen),
                  nullptr);

        struct Case {
            const char* name;
            zor::sip::KDCallState state;
            zor::sip::KDCallMode mode;
            int kind;  // 0 none, 1 plain, 2 ringing
        };
        // The ringing class serves incoming calls that are not yet answered and also calls already
        // on hold. An active call gets the plain class, and a call that is idle or finished gets
        // no operation.
        const Case cases[] = {
            {"ringing in", zor::sip::RECV_RINGING, zor::sip::KDCallMode_Idle, 2},
            {"accepting", zor::sip::RECV_ACCEPTING, zor::sip::KDCallMode_Idle, 2},
            {"held", zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold, 2},
            {"active", zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active, 1},
            {"idle", zor::sip::IDLE, zor::sip::KDCallMode_Idle, 0},
            {"finished", zor::sip::FINISHED, zor::sip::KDCallMode_Idle, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            transferred->Set(c.state, c.mode);
            const auto made = factory.NewInstanceOfAddByTransferAsync(context, Invitee(),
                                                                      transferred, Method::DialOut);
            // The ringing class derives from the plain one, so the test asks for the derived
            // class; a cast to the plain class would succeed for both.
            const bool ringing =
                std::dynamic_pointer_cast<AddParticipantByRingingCallTransferAsync>(made) != nullptr;
            const int kind = made == nullptr ? 0 : (ringing ? 2 : 1);
            EXPECT_EQ(kind, c.kind);
            if (made) {
                EXPECT_TRUE(made->IsCallTransfer());
            }
        }
        // The last row left the call finished, which gives null by itself. Active again, the call
        // would be accepted, so the null below is due to the method.
        transferred->Set(zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active);
        EXPECT_EQ(factory.NewInstanceOfAddByTransferAsync(context, Invitee(), transferred,
                                                          Method::NotChosen),
                  nullptr);
    });
}

// An owner that lets the transfer go when it hears the completion ends the
// transfer's life there: nothing of it is touched afterwards.
TEST_F(TransferTest, AnOwnerThatLetsTheTransferGoWhenItCompletesEndsItsLife) {
    // The function in complete drives the operation up to its completion, and ringing selects
    // which class is made. The functions that capture this use the call and the inner operation
    // that the loop sets up just before.
    struct Case {
        const char* name;
        bool withCall;
        std::function<void(AddParticipantByCallTransferAsync&)> complete;
        bool ringing = false;
    };
    const Case cases[] = {
        {"inner answered", true,
         [](AddParticipantByCallTransferAsync& o) {
             o.Begin();
             o.Execute();
             o.OnResponse(200, nullptr, nullptr);
         }},
        {"inner refused", true,
         [](AddParticipantByCallTransferAsync& o) {
             o.Begin();
             o.Execute();
             o.OnError(SipStatusCode::Code(486));
         }},
        {"no call at execute", false, [](AddParticipantByCallTransferAsync& o) { o.Execute(); }},
        {"ringing form, the inner one failing at once", true,
         [this](AddParticipantByCallTransferAsync& o) {
             // Held before Begin, so that Execute runs the inner operation at once and does not
             // wait for a report.
             transferred->Set(zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold);
             // Makes the inner operation end as soon as it is executed, so the transfer completes
             // and is released while its own Execute is still running.
             inner->endOnExecute = KDPRC_Err_ParticipantInvitationFailed;
             o.Begin();
             o.Execute();
         },
         true},
        {"ringing form held, the inner one failing at once", true,
         [this](AddParticipantByCallTransferAsync& o) {
             // This row has no Execute: the held report starts the inner operation, so the
             // completion comes from inside OnCallState.
             inner->endOnExecute = KDPRC_Err_ParticipantInvitationFailed;
             o.Begin();
             transferred->Set(zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold);
             o.OnCallState(transferred, zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold,
                           zor::sip::KDCallMode_LocalHold, KDCRC_Success, 0);
         },
         true},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Earlier rows leave the call held, and each row expects to start from an active one.
            transferred->Set(zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active);
            std::shared_ptr<AddParticipantByCallTransferAsync> owned;
            // The handler drops the one strong reference while the completion is being reported,
            // that is, from inside a call into the operation itself.
            LetGoOnCompletion letGo([&] { owned.reset(); });
            const std::shared_ptr<EndpointCall> call = c.withCall ? transferred : nullptr;
            // Its own allocation, apart from the count the weak pointer keeps:
            // the operation's memory goes with it.
            inner = std::make_shared<FakeAdd>(context, Invitee(), Method::DialOut);
            if (c.ringing) {
                owned.reset(new AddParticipantByRingingCallTransferAsync(context, Invitee(), call,
                                                                          inner));
            } else {
                owned.reset(new AddParticipantByCallTransferAsync(context, Invitee(), call, inner));
            }
            Listen(*owned);
            const std::weak_ptr<AddParticipantByCallTransferAsync> weak = owned;
            // A raw pointer, because owned becomes empty in the middle of complete and a second
            // strong reference would keep the operation alive.
            AddParticipantByCallTransferAsync* operation = owned.get();
            operation->Operations::AddHandler(&letGo);
            c.complete(*operation);
            // By now the raw pointer refers to an object that is gone, so the weak pointer is the
            // one thing left to ask.
            EXPECT_TRUE(weak.expired());
        }
    });
}

// ---- the manager

// A service whose add factory is the Lync one or one making FakeAdds.
class AddService : public FakeConferenceService {
public:
    AddService() : FakeConferenceService("sip:focus@example.com", KDCST_Lync, nullptr) {}
    std::shared_ptr<participants::OperationFactory> GetParticipantsOperationFactory()
        const override {
        return factory;
    }
    // Public and of the base type, so that a test can put the real Lync factory in place of the
    // fakes before it starts an operation.
    std::shared_ptr<participants::OperationFactory> factory;
};

class FakeFactory : public participants::OperationFactory {
public:
    // The journal is held by reference and must outlive the factory. In ManagerTest it is a
    // fixture member, while the factory is released in the destructor body.
    explicit FakeFactory(std::vector<std::string>& journal) : m_journal(journal) {}
    OperationPtr NewInstanceOfAddParticipantAsync(const Context& context,
                                                  const ParticipantPtr& participant,
                                                  InviteMethod method) override {
        // The fake carries the current value of call. With a call set, the manager treats the add
        // as a transfer of it; with null it is a plain add.
        auto made = std::make_shared<FakeAdd>(context, participant, method, &m_journal, call);
        last = made;
        return made;
    }
    std::shared_ptr<EndpointCall> call;
    // A strong reference to the latest fake. A test that checks the end of an operation's life has
    // to reset it first.
    std::shared_ptr<FakeAdd> last;

private:
    std::vector<std::string>& m_journal;
};

// Adds a manager to the transfer fixture, in a conference that is still initializing. Start then
// just queues, and a test moves the queue on with BeginQueued and ExecuteAllBegan or switches the
// context to activeState.
class ManagerTest : public TransferTest {
protected:
    ManagerTest() {
        On([this] {
            // Comes first, because both states are constructed with a pointer to the machine.
            BuildMachine();
            initializingState =
                std::make_shared<FixedState>(machine.get(), KDCCS_Initializing, context);
            activeState = std::make_shared<FixedState>(machine.get(), KDCCS_Active, context);
            context->SetCurrentState(initializingState.get());
            service = std::make_shared<AddService>();
            fakes = std::make_shared<FakeFactory>(journal);
            service->factory = fakes;
            conference = std::make_shared<FakeConference>(nullptr, service, "c1");
            // The context gets raw pointers to the conference and the current state. The fixture
            // owns both and takes them back in the destructor before it releases them.
            context->SetConference(conference.get());
            manager = std::make_unique<OperationManager>();
            manager->SetStateContext(context);
        });
    }
    ~ManagerTest() override {
        On([this] {
            // Destroying the manager cancels what has not ended, so it happens while the context,
            // the conference and the service are still there.
            manager.reset();
            adds.clear();
            context->SetConference(nullptr);
            context->SetCurrentState(nullptr);
            conference.reset();
            service.reset();
            fakes.reset();
            initializingState.reset();
            activeState.reset();
        });
    }
    // Works with the FakeFactory: a refused start or an operation of another class gives null
    // through the cast. The fakes are also kept in adds, so their state can still be read after
    // the manager is gone.
    std::shared_ptr<FakeAdd> Start(const std::string& uri, Method method = Method::DialOut) {
        const auto started =
            manager->StartAddParticipantAsync(context, Invitee(uri), false, method);
        auto fake = std::dynamic_pointer_cast<FakeAdd>(started);
        adds.push_back(fake);
        return fake;
    }

    // Shared by the fakes that the factory makes, so it shows the order of steps across operations
    // and not just within one.
    std::vector<std::string> journal;
    std::shared_ptr<FixedState> initializingState;
    std::shared_ptr<FixedState> activeState;
    std::shared_ptr<AddService> service;
    std::shared_ptr<FakeFactory> fakes;
    std::shared_ptr<FakeConference> conference;
    std::unique_ptr<OperationManager> manager;
    std::vector<std::shared_ptr<FakeAdd>> adds;
};

// Method 4 becomes a dial-out for a telephone address and any way
// otherwise; a second start for the same participant is refused.
TEST_F(ManagerTest, OpenMethodIsChosenByAddressAndTargetsAreNotDoubled) {
    On([&] {
        // The real Lync factory takes the place of the fakes, so that the class shows which method
        // the manager chose.
        service->factory = std::make_shared<OperationFactory>();
        const auto phone = manager->StartAddParticipantAsync(
            context, Invitee("sip:+15551234@example.com;user=phone"), false, Method::NotChosen);
        EXPECT_NE(std::dynamic_pointer_cast<AddParticipantDialOut>(phone), nullptr);
        const auto person = manager->StartAddParticipantAsync(context, Invitee(), false,
                                                              Method::NotChosen);
        auto anyWay = std::dynamic_pointer_cast<AddParticipantAnyWay>(person);
        ASSERT_NE(anyWay, nullptr);
        // An operation that can go either way and has not run yet gives the invitation as its
        // method.
        EXPECT_EQ(anyWay->GetInviteMethod(), Method::ApplicationInvitation);
        // A different participant object and a different method, but the same address as the
        // person above: the start gives null and the queue stays at two.
        EXPECT_EQ(manager->StartAddParticipantAsync(context, Invitee(), false, Method::DialOut),
                  nullptr);
        EXPECT_EQ(manager->GetOperations().size(), 2u);
        // The conference is still initializing, so starting an operation does not begin it.
        EXPECT_EQ(phone->GetState(), AsyncOperationState::Created);
    });
}

// Before the conference is active: one dial-out executes, an invitation
// runs beside it, and each completion runs the next pending dial-out.
TEST_F(ManagerTest, SetupPhasesRunOneDialOutAtATime) {
    On([&] {
        auto first = Start("sip:a@example.com");
        auto invite = Start("sip:b@example.com", Method::ApplicationInvitation);
        auto second = Start("sip:c@example.com");
        EXPECT_TRUE(journal.empty());
        // All three go from Created to Began here. ExecuteAllBegan then runs a and b, while c
        // stays Began because a is already dialling out. The count of one shows that the
        // invitation does not take up the dial-out place.
        manager->BeginQueued();
        manager->ExecuteAllBegan();
        EXPECT_EQ(first->executions, 1);
        EXPECT_EQ(invite->executions, 1);
        EXPECT_EQ(second->GetState(), AsyncOperationState::Began);
        EXPECT_EQ(manager->GetCountOfActiveDialOutOperations(), 1u);
        // A failed dial-out gives up its place just as a successful one does, and c is run before
        // End returns.
        first->End(KDPRC_Err_ParticipantInvitationFailed);
        EXPECT_EQ(second->executions, 1);
        // A completion the manager does not know only runs pending dial-outs.
        manager->OnOperationCompleted(context, "unknown", Invitee(), KDPRC_Success);
        // The second dial-out is already executing, so it is no longer pending and is not run
        // again.
        EXPECT_EQ(second->executions, 1);
    });
}

// In an active conference an operation is begun before it executes, on a
// later turn; a second dial-out waits until the first completes.
TEST_F(ManagerTest, ActiveConferenceBeginsFirstAndWaitsForTheRunningDialOut) {
    On([&] { context->SetCurrentState(activeState.get()); });
    std::shared_ptr<FakeAdd> first;
    std::shared_ptr<FakeAdd> second;
    On([&] {
        first = Start("sip:a@example.com");
        // Start has begun the operation by itself, but its execution is not in the journal until a
        // later turn.
        EXPECT_EQ(journal, std::vector<std::string>{"begin sip:a@example.com"});
    });
    // Stands between the On blocks, because the turn that started the operation has to end before
    // the next one can run.
    Settle();
    On([&] {
        EXPECT_EQ(journal, (std::vector<std::string>{"begin sip:a@example.com",
                                                     "execute sip:a@example.com"}));
        // The running dial-out is what makes the precondition fail, and this holds back the
        // execution of the next one.
        EXPECT_FALSE(manager->CheckPrecondition());
        second = Start("sip:c@example.com");
    });
    Settle();
    On([&] {
        // The second dial-out was begun at once like the first; just its execution waits.
        EXPECT_EQ(second->GetState(), AsyncOperationState::Began);
        EXPECT_EQ(second->executions, 0);
        first->End(KDPRC_Success);
        // The waiting dial-out runs inside the first one's End. The last Settle then shows that no
        // turn still queued runs it a second time.
        EXPECT_EQ(second->executions, 1);
        EXPECT_EQ(first->GetState(), AsyncOperationState::Succeeded);
    });
    Settle();
    On([&] { EXPECT_EQ(second->executions, 1); });
}

// A transfer that succeeded ends its call in an active conference and is
// kept for later before; a failed one leaves the call alone.
TEST_F(ManagerTest, SucceededTransferEndsOrKeepsItsCall) {
    On([&] {
        // From here on each fake that the factory makes counts as a transfer of this call.
        fakes->call = transferred;
        auto early = Start("sip:a@example.com");
        manager->BeginQueued();
        manager->ExecuteAllBegan();
        // Before the conference is active, success does not hang the call up; the context's list
        // takes it instead.
        early->End(KDPRC_Success);
        EXPECT_EQ(transferred->hangups, 0);
        EXPECT_EQ(context->GetKeptTransferredCalls(),
                  std::vector<std::shared_ptr<EndpointCall>>{transferred});

        context->SetCurrentState(activeState.get());
        auto failed = Start("sip:b@example.com");
        // Starting in the active state has begun the operation. Executing it directly saves
        // waiting for the later turn.
        failed->Execute();
        failed->End(KDPRC_Err_ParticipantInvitationFailed);
        EXPECT_EQ(transferred->hangups, 0);
        auto late = Start("sip:c@example.com");
        late->Execute();
        // The same success as before, but in an active conference: the call is hung up once and
        // the list keeps just the entry from the first part.
        late->End(KDPRC_Success);
        EXPECT_EQ(transferred->hangups, 1);
        EXPECT_EQ(context->GetKeptTransferredCalls().size(), 1u);
    });
}

// A manager that goes cancels what has not ended.
TEST_F(ManagerTest, DestructionCancelsUnfinishedOperations) {
    On([&] {
        auto open = Start("sip:a@example.com");
        auto done = Start("sip:b@example.com");
        manager->BeginQueued();
        // Runs this operation by itself. ExecuteAllBegan would take the dial-out that was queued
        // first, and that is the one meant to stay unfinished.
        done->OnExecute();
        done->End(KDPRC_Success);
        manager.reset();
        // Both fakes are still held in adds, so their states can be read after the manager is
        // gone. The cancelled one is Failed, and the finished one keeps its success.
        EXPECT_EQ(open->GetState(), AsyncOperationState::Failed);
        EXPECT_EQ(done->GetState(), AsyncOperationState::Succeeded);
    });
}

// A manager let go by a handler of an operation's completion (its
// conference finishing) takes the operation with it; the operation's
// completion touches nothing of it afterwards.
TEST_F(ManagerTest, AManagerLetGoWhenAnOperationCompletesEndsTheOperationsLife) {
    // Declared outside the block so that it outlives the operation that reports to it.
    LetGoOnCompletion letGo([&] { manager.reset(); });
    On([&] {
        // Started without the Start helper, which would keep a reference in adds and stop the
        // operation's life from ending.
        auto started =
            manager->StartAddParticipantAsync(context, Invitee(), false, Method::DialOut);
        manager->BeginQueued();
        manager->ExecuteAllBegan();
        // A plain pointer, used to run End later without counting as an owner.
        auto* operation = dynamic_cast<FakeAdd*>(started.get());
        ASSERT_NE(operation, nullptr);
        ASSERT_EQ(operation->executions, 1);
        const std::weak_ptr<fsm::AddParticipantOperation> weak = started;
        operation->Operations::AddHandler(&letGo);
        // These two were the references outside the manager. With both gone, resetting the manager
        // in the handler releases the operation.
        fakes->last.reset();
        started.reset();
        // The manager goes while this call is still reporting, and the operation with it;
        // afterwards only the weak pointer may be used.
        operation->End(KDPRC_Err_ParticipantInvitationFailed);
        EXPECT_TRUE(weak.expired());
    });
}

}  // namespace
}  // namespace conference::test
