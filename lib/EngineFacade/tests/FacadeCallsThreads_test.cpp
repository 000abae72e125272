// The calls facade under threads: application threads enumerate calls and
// participants, read call getters and statistics, and add and remove
// handlers while "DefDisp" creates, raises events on and removes test calls
// and participants of a test conference, and the main thread delivers. Every
// loop is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/ZVMECallsImpl.h"
#include "EngineFacade/ZVMEParticipantsImpl.h"
#include "FacadeTestSupport.h"
#include "ParticipantFakes.h"
#include "RegistrationTestSupport.h"
#include "TestEndpoint.h"
#include "ZVME/ZVME.h"
#include "conference/fsm/StateContextBase.h"
#include "endpoint/Calls.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointCallEvents.h"
#include "endpoint/EndpointObject.h"
#include "zor/base/SettingsIO.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 150;       // of "DefDisp": a call and a participant each
constexpr int kReaderRounds = 40;  // at least, per application thread

// The thread the test body runs on, which delivers.
const std::thread::id kMain = std::this_thread::get_id();

// Makes its calls with the Call-ID asked for.
class NamingEndpoint : public endpoint::test::TestEndpoint {
public:
    using TestEndpoint::CreateCallObject;
    using TestEndpoint::TestEndpoint;
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   zor::sip::SIPSubType subType) override {
        return std::make_shared<endpoint::test::TestCall>(*this, id, subType);
    }
};

class StateContext : public conference::fsm::StateContextBase {
public:
    using StateContextBase::StateContextBase;
    std::string GetConferenceURIForCall() const override { return ""; }
    bool RelaysActiveSpeaker() const override { return false; }
};

// Counts what reaches it; only the main thread delivers.
struct CallsCounter : ZVMECallsEvents {
    void OnCallCreated(const std::shared_ptr<ZVMECall>& call) override {
        EXPECT_EQ(std::this_thread::get_id(), kMain);
        created.insert(call->callID());
    }
    void OnCallRemoved(const std::shared_ptr<ZVMECall>& call) override {
        EXPECT_EQ(std::this_thread::get_id(), kMain);
        // A call leaves after it came (to a handler there all along).
        if (allAlong) {
            EXPECT_EQ(created.count(call->callID()), 1u) << call->callID();
        }
        removed.insert(call->callID());
    }
    bool allAlong = false;
    std::set<std::string> created, removed;
};

struct CallCounter : ZVMECallEvents {
    void OnCallState(const std::shared_ptr<ZVMECall>&, std::int32_t, std::int32_t, std::int32_t,
                     std::int32_t, std::int64_t) override {
        ++states;
    }
    void OnUpdatedInfo(const std::shared_ptr<ZVMECall>&,
                       const std::shared_ptr<ZVMECallInfo>& info) override {
        EXPECT_NE(info, nullptr);
        ++updates;
    }
    std::atomic<int> states{0}, updates{0};
};

struct ParticipantsCounter : ZVMEParticipantsEvents {
    void OnParticipantCreated(std::shared_ptr<ZVMEConference>,
                              std::shared_ptr<ZVMEParticipant> participant, std::int32_t,
                              std::int32_t) override {
        EXPECT_EQ(std::this_thread::get_id(), kMain);
        created.insert(participant->URI());
    }
    void OnParticipantRemoved(std::shared_ptr<ZVMEConference>,
                              std::shared_ptr<ZVMEParticipant> participant) override {
        EXPECT_EQ(std::this_thread::get_id(), kMain);
        removed.insert(participant->URI());
    }
    std::set<std::string> created, removed;
};

class FacadeCallsThreadsTest : public facade::test::ContextTest {
protected:
    void SetUp() override {
        OnDefDisp([&] {
            networking = std::make_unique<zor::sip::test::ScopedNetworking>();
            networking->core().state = zor::sip::INetworkingCore::ACTIVE;
            parts = std::make_shared<endpoint::test::TestEndpointParts>();
            endpoint = std::make_shared<NamingEndpoint>(
                "callsthreads", zor::base::SettingsIO::CreateDummySettingsIO("callsthreads"),
                parts);
            engineCalls = std::make_shared<endpoint::Calls>(endpoint.get());
            stateContext = std::make_shared<StateContext>(endpoint.get());
            host = std::make_shared<conference::test::HostConference>(stateContext, endpoint.get(),
                                                                      journal);
            host->List();
        });
        calls = ZVMECallsImpl::CreateFromCalls(engineCalls, context);
        participants = ZVMEParticipantsImpl::CreateFromParticipants(host->participants, context);
    }
    void TearDown() override {
        calls.reset();
        participants.reset();
        queue->RunPending();
        OnDefDisp([&] {
            host->participants->Terminate();
            host.reset();
            stateContext.reset();
            engineCalls.reset();
            endpoint.reset();
            parts.reset();
            networking.reset();
        });
        queue->RunPending();
        facade::test::ContextTest::TearDown();
    }

    // One round of "DefDisp": a call made, set up, reported on and ended, a
    // participant added, connected and removed; the round's last call and
    // participant stay until the next round.
    void EngineRound(int n) {
        const std::string id = "call-" + std::to_string(n) + "@threads";
        const std::string uri = "sip:user" + std::to_string(n) + "@threads";
        OnDefDisp([&] {
            const std::shared_ptr<EndpointCall> call =
                engineCalls->CreateCall(id, zor::sip::SIP_STANDARD);
            ASSERT_NE(call, nullptr);
            call->internalSetState(zor::sip::ESTABLISHED);
            auto& record = *call->GetCallInfoPtr();
            auto audio = std::make_shared<EndpointObject::RTPStreamInfo>(
                zor::medialib::MEDIA_STREAM_AUDIO, 0);
            audio->initialized = true;
            audio->totalSending->SetWireByteTotal(5000u * static_cast<unsigned>(n));
            record.rtpInfo->SetItem(zor::medialib::MEDIA_STREAM_AUDIO, 0, audio);
            record.mediaInfo->micAudioLevel = n;
            call->RaiseEvent(endpointcall::events::CallInfoUpdatedEvent(), call,
                             std::shared_ptr<EndpointObject::CallInfo>());
            auto p = host->participants->AddParticipant(uri, "", false, false, false, false);
            p->ApplyNewValueOfState(KDPS_Connected, KDPRC_Success, 0);
        });
        OnDefDisp([&] {
            if (n > 0) {
                const std::string previous = "call-" + std::to_string(n - 1) + "@threads";
                if (const auto call = engineCalls->GetCall(previous)) {
                    call->GetCallInfoPtr()->mediaInfo->micAudioLevel = -n;
                    call->RaiseEvent(endpointcall::events::CallInfoUpdatedEvent(), call,
                                     std::shared_ptr<EndpointObject::CallInfo>());
                    EXPECT_TRUE(call->Hangup());
                }
                engineCalls->RemoveTerminatedCalls();
                std::shared_ptr<conference::Participant> p;
                for (unsigned i = 0; i < host->participants->GetCount(); ++i) {
                    host->participants->GetItem(i, p);
                    if (p && p->GetURI() != uri) {
                        p->ApplyNewValueOfState(KDPS_Disconnected, KDPRC_Success, 0);
                        host->participants->RemoveParticipant(p);
                        break;
                    }
                }
            }
        });
    }

    conference::test::Journal journal;
    std::unique_ptr<zor::sip::test::ScopedNetworking> networking;
    std::shared_ptr<endpoint::test::TestEndpointParts> parts;
    std::shared_ptr<NamingEndpoint> endpoint;
    std::shared_ptr<endpoint::Calls> engineCalls;
    std::shared_ptr<StateContext> stateContext;
    std::shared_ptr<conference::test::HostConference> host;
    std::shared_ptr<ZVMECalls> calls;
    std::shared_ptr<ZVMEParticipants> participants;
};

TEST_F(FacadeCallsThreadsTest, ApplicationThreadsReadAndChangeHandlersWhileDefDispMakesAndEnds) {
    const auto callsSeen = std::make_shared<CallsCounter>();
    callsSeen->allAlong = true;
    const auto participantsSeen = std::make_shared<ParticipantsCounter>();
    calls->addEventHandler(callsSeen);
    participants->addEventHandler(participantsSeen);
    std::atomic<bool> engineDone{false};
    std::atomic<int> finished{0};
    std::atomic<int> badCall{0}, badIndex{0}, badStream{0}, badParticipant{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const auto callsHandler = std::make_shared<CallsCounter>();
            const auto callHandler = std::make_shared<CallCounter>();
            const auto participantsHandler = std::make_shared<ParticipantsCounter>();
            for (int round = 0; !engineDone.load() || round < kReaderRounds; ++round) {
                const bool add = (round + t) % 2 == 0;
                if (add) {
                    calls->addEventHandler(callsHandler);
                    participants->addEventHandler(participantsHandler);
                } else {
                    calls->removeEventHandler(callsHandler);
                    participants->removeEventHandler(participantsHandler);
                }
                for (const auto& call : calls->allObjects()) {
                    if (!call || call->callID().rfind("call-", 0) != 0) {
                        ++badCall;
                        continue;
                    }
                    add ? call->addEventHandler(callHandler)
                        : call->removeEventHandler(callHandler);
                    (void)call->state();
                    (void)call->mode();
                    const auto info = call->callInfo();
                    if (!info) {
                        ++badCall;
                        continue;
                    }
                    (void)info->mediaInfo()->micAudioLevel();
                    const auto rtp = info->RTPInfo();
                    for (const auto& stream : rtp->allObjects()) {
                        // KiB from the byte total: never a torn value.
                        if (stream->totalSending()->wireBytes() % 1024 != 0) {
                            ++badStream;
                        }
                    }
                }
                ZVMEErrorPtr error;
                (void)calls->count();
                const auto first = calls->objectAtIndex(0, &error);
                if ((first == nullptr) != (error != nullptr)) {
                    ++badIndex;  // nil only with the error
                }
                std::set<std::string> ids;
                for (const auto& p : participants->allObjects()) {
                    if (!p || !ids.insert(p->ID()).second) {
                        ++badParticipant;
                    }
                }
                const auto any = participants->objectAtIndex(0, &error);
                if ((any == nullptr) != (error != nullptr)) {
                    ++badParticipant;
                }
            }
            calls->removeEventHandler(callsHandler);
            participants->removeEventHandler(participantsHandler);
            for (const auto& call : calls->allObjects()) {
                call->removeEventHandler(callHandler);
            }
            ++finished;
        });
    }
    std::thread engine([&] {
        for (int n = 0; n < kRounds; ++n) {
            EngineRound(n);
        }
        engineDone = true;
    });
    // The main thread delivers until every thread is through; none of them
    // waits for a delivery.
    EXPECT_TRUE(queue->RunUntil([&] { return finished.load() == kThreads && engineDone.load(); },
                                std::chrono::minutes(2)));
    engine.join();
    for (auto& thread : threads) {
        thread.join();
    }
    OnDefDisp([] {});
    queue->RunPending();
    // Calls, lookups, stream figures and participants read whole.
    EXPECT_EQ(badCall.load(), 0);
    EXPECT_EQ(badIndex.load(), 0);
    EXPECT_EQ(badStream.load(), 0);
    EXPECT_EQ(badParticipant.load(), 0);
    // The handlers there from the start heard every call and participant
    // come and (but the last) go.
    EXPECT_EQ(callsSeen->created.size(), static_cast<std::size_t>(kRounds));
    EXPECT_EQ(callsSeen->removed.size(), static_cast<std::size_t>(kRounds - 1));
    EXPECT_EQ(participantsSeen->created.size(), static_cast<std::size_t>(kRounds));
    EXPECT_EQ(participantsSeen->removed.size(), static_cast<std::size_t>(kRounds - 1));
    EXPECT_EQ(calls->count(), 1u);
    calls->removeEventHandler(callsSeen);
    participants->removeEventHandler(participantsSeen);
}

}  // namespace
