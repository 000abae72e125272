#pragma once

// A conference service whose managers journal what they are asked to start,
// and the fixture of an endpoint with its service list on a dispatcher of
// its own, for the conference objects' tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ConferenceFakes.h"
#include "ConferenceTestEndpoint.h"
#include "ParticipantFakes.h"
#include "SimulatedClock.h"
#include "conference/ConferenceControlOperationManager.h"
#include "conference/ConferenceEventHandler.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "conference/fsm/AsyncOperation.h"
#include "conference/fsm/StateContextBase.h"
#include "conference/fsm/StateMachine.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"

namespace conference::test {

// Stays executing until the test ends it.
class PendingOperation : public fsm::AsyncOperation {
public:
    using AsyncOperation::AsyncOperation;
    void Execute() override { OnExecute(); }
};

// Makes pending operations, or none when told; journals what it started.
// The refresh's list and the set-layout documents are kept.
class TestControlManager : public ConferenceControlOperationManager {
public:
    bool makes = true;
    std::vector<std::string> started;
    std::shared_ptr<std::vector<std::string>> refreshList;
    std::vector<std::string> layouts;
    OperationPtr StartMuteAllAsync(const ContextPtr& context, bool now) override {
        return Start("mute all", context, now);
    }
    OperationPtr StartUnmuteAllAsync(const ContextPtr& context, bool now) override {
        return Start("unmute all", context, now);
    }
    OperationPtr StartConferenceLockAsync(const ContextPtr& context, bool now) override {
        return Start("lock", context, now);
    }
    OperationPtr StartConferenceUnlockAsync(const ContextPtr& context, bool now) override {
        return Start("unlock", context, now);
    }
    OperationPtr StartSwitchToAutoVideoLayoutModeAsync(const ContextPtr& context,
                                                       bool now) override {
        return Start("auto", context, now);
    }
    OperationPtr StartSwitchToCustomVideoLayoutModeAsync(const ContextPtr& context,
                                                         bool now) override {
        return Start("custom", context, now);
    }
    OperationPtr StartRefreshVideoLayoutsAsync(
        const ContextPtr& context, const std::shared_ptr<std::vector<std::string>>& list,
        bool now) override {
        refreshList = list;
        return Start("refresh", context, now);
    }
    OperationPtr StartSetLayoutAsync(const ContextPtr& context, const std::string& layout,
                                     bool now) override {
        layouts.push_back(layout);
        return Start("set layout", context, now);
    }

private:
    OperationPtr Start(const char* what, const ContextPtr& context, bool now) {
        if (!makes) {
            return nullptr;
        }
        started.push_back(what);
        auto operation = std::make_shared<PendingOperation>(context);
        EnqueueOperation(operation, now, false);
        return operation;
    }
};

// Hands out a journaling add manager and a TestControlManager; keeps the
// last of each.
class ControlService : public FakeConferenceService {
public:
    using FakeConferenceService::FakeConferenceService;
    std::shared_ptr<participants::OperationManager> NewParticipantsOperationManager()
        const override {
        lastAddManager = std::make_shared<RecordingAddManager>(addJournal);
        return lastAddManager;
    }
    std::shared_ptr<ConferenceControlOperationManager> NewConferenceControlOperationManager()
        const override {
        lastManager = std::make_shared<TestControlManager>();
        return lastManager;
    }
    mutable Journal addJournal;
    mutable std::shared_ptr<RecordingAddManager> lastAddManager;
    mutable std::shared_ptr<TestControlManager> lastManager;
};

// An endpoint with its service list and one ControlService, made and ended
// on the fixture's dispatcher. A derived fixture drops its conferences in
// its own destructor, before this one ends the endpoint.
class ControlServiceFixture : public ::testing::Test {
protected:
    template <class F>
    auto On(F&& f) {
        return dispatcher->SyncCall(std::forward<F>(f));
    }

    explicit ControlServiceFixture(const std::string& name) {
        On([this, &name] {
            endpoint = std::make_shared<ConferenceTestEndpoint>(
                name, store, std::make_shared<ConferenceTestParts>());
            endpoint->Create();
            endpoint->services = std::make_shared<ConferenceServices>(
                store.CreateSubkeySettingsIO(ConferenceServices::SETTINGS_KEY), endpoint.get());
            service = std::make_shared<ControlService>("sip:engine@e.example.com", KDCST_CSTA,
                                                       endpoint.get());
        });
    }
    // Ties the conference to its context and machine, lets `handler` hear
    // its announcements and lists it in the endpoint's collection.
    void Attach(const std::shared_ptr<Conference>& conference,
                const std::shared_ptr<fsm::StateContextBase>& context,
                const std::shared_ptr<fsm::StateMachine>& machine,
                ConferenceEventHandler* handler) {
        context->SetConference(conference.get());
        conference->AssocStateContext(context);
        conference->AssocStateMachine(machine);
        conference->Conference::Events::AddHandler(handler);
        endpoint->conferences->AddConference(conference, true);
    }
    // Ends the endpoint's conference collection, if any. On the dispatcher.
    void DropConferences() {
        if (endpoint != nullptr && endpoint->conferences != nullptr) {
            endpoint->conferences->Terminate();
            endpoint->conferences.reset();
        }
    }
    // The code the operation threw, 0 when it returned; either way the
    // conference's error record holds it.
    template <class Operation>
    long RunRecorded(const Conference& conference, Operation&& operation) {
        try {
            operation();
        } catch (const ConferenceException& e) {
            EXPECT_EQ(conference.GetError().code, e.GetCode());
            EXPECT_STREQ(conference.GetError().description.c_str(), e.GetMessage());
            return e.GetCode();
        }
        EXPECT_EQ(conference.GetError().code, 0);
        return 0;
    }

    ~ControlServiceFixture() override {
        On([this] {
            endpoint->services->Terminate();
            endpoint->services.reset();
            service.reset();
            endpoint->Destroy();
            endpoint.reset();
        });
    }

    zor::base::test::SimulatedClock clock;
    std::unique_ptr<zor::net::IOChannelDispatcher> dispatcher =
        zor::net::IOChannelDispatcher::Create("conference", zor::base::Thread::Normal);
    zor::base::SettingsIO store = zor::base::SettingsIO::CreateDummySettingsIO("conference");
    std::shared_ptr<ConferenceTestEndpoint> endpoint;
    std::shared_ptr<ControlService> service;
};

}  // namespace conference::test
