// The provisioning step of a new conference over a Lync service that the
// test drives: each execution asks the service for fresh data, the data or
// the error reaches every step waiting on the service, and a received
// record's focus factory URI and PSTN flag land in the outgoing context.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "FsmTestSupport.h"
#include "LyncFocusPeerFixture.h"
#include "ReleaseCounting.h"
#include "RootCapture.h"
#include "conference/fsm/lync/ConfProvisioningSubscriptionStep.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/LyncConferenceService.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::fsm::test {
namespace {

using conference::test::FakeConference;
using conference::test::FakeConferenceService;
using conference::test::ReleaseCounting;
using conference::test::ReportingState;
using lync::ConfProvisioningSubscriptionStep;
using lync::OutgoingConferenceStateContext;

// The service is built with this URI, while the first test delivers it with ":2" appended, so a
// URI found in the context can be told apart from the service's own.
const char kFactory[] = "sip:alice@example.com;gruu;opaque=app:conf:focus";

// A conference service of the Lync flavour whose provisioning answers
// come when the test says.
class ScriptedLyncService : public LyncConferenceService {
public:
    ScriptedLyncService() : LyncConferenceService(kFactory) {}
    // Counts the request and answers true without raising an event, so a step that has executed
    // stays waiting until the test calls Deliver or Fail.
    bool ObtainConferenceServiceData() override {
        ++requests;
        return true;
    }
    void Deliver(const zor::msproto::ProvisioningData& data) {
        // The data has to be stored before the event goes out: the event carries just the service,
        // and a handler reads the data from there.
        SetProvisioningData(data);
        // The service must already be owned by a shared_ptr for this call, which is why the
        // fixture creates it with make_shared. The base class is named to get the pointer type the
        // handlers take.
        const std::shared_ptr<ConferenceService> self = ConferenceService::shared_from_this();
        ServiceHandlers().RaiseEvent(
            [&](ConferenceServiceEventHandler* handler) { handler->OnProvisioningDataReceived(self); });
    }
    // Raises the error without touching stored provisioning data, so whatever an earlier Deliver
    // set is still in the service when a step hears the failure.
    void Fail(int code) {
        const std::shared_ptr<ConferenceService> self = ConferenceService::shared_from_this();
        ServiceHandlers().RaiseEvent([&](ConferenceServiceEventHandler* handler) {
            handler->OnProvisioningDataError(self, SipStatusCode(code));
        });
    }
    int requests = 0;
};

// One new conference waiting for provisioning data.
struct Waiting {
    // Each initializer uses members declared before it: the machine takes the context, the state a
    // raw pointer to the machine, the step a raw pointer to the state. Keep the declaration order
    // below in line with this. Destruction runs the other way, so the step goes before the state
    // it points to.
    Waiting(const std::shared_ptr<ConferenceService>& service, EndpointBase* endpoint,
            const std::string& id)
        : conference(std::make_shared<FakeConference>(nullptr, service, id)),
          context(std::make_shared<OutgoingConferenceStateContext>(endpoint)),
          machine(std::make_shared<StateMachine>(context)),
          state(std::make_unique<ReportingState>(machine.get(), context)),
          step(std::make_unique<Step>(state.get(), context)) {
        // The context gets a raw pointer. The conference is declared first and so destroyed last,
        // after the step and the state that may still reach it through the context.
        context->SetConference(conference.get());
    }
    std::shared_ptr<FakeConference> conference;
    std::shared_ptr<OutgoingConferenceStateContext> context;
    std::shared_ptr<StateMachine> machine;
    std::unique_ptr<ReportingState> state;
    using Step = ReleaseCounting<ConfProvisioningSubscriptionStep>;
    // Held by its own pointer so that a test can destroy the step alone and still look at its
    // state and context.
    std::unique_ptr<Step> step;
};

class LyncProvisioningStepTest : public FsmFixture {
protected:
    ~LyncProvisioningStepTest() override {
        // Tears down through On, where the test bodies also touch these objects. The steps go
        // first, while the fixture still holds the service whose handler list they leave on
        // destruction.
        On([this] {
            waiting.clear();
            service.reset();
        });
    }
    Waiting& Wait(const std::string& id) {
        // The vector holds pointers rather than values, so a reference returned earlier stays
        // valid when a later call grows the vector. The second test relies on this with `first`
        // and `second`.
        waiting.push_back(std::make_unique<Waiting>(service, endpoint.get(), id));
        return *waiting.back();
    }
    std::shared_ptr<ScriptedLyncService> service = std::make_shared<ScriptedLyncService>();
    std::vector<std::unique_ptr<Waiting>> waiting;
};

zor::msproto::ProvisioningData Data(const std::string& factory, bool pstn) {
    zor::msproto::ProvisioningData data;
    data.focusFactoryUri = factory;
    data.EnablePSTNConferencing = pstn;
    return data;
}

// Each row takes a fresh step from Execute through one outcome, checks the report, the context,
// the release and the log, then raises one more error to show that the step has left the service.
TEST_F(LyncProvisioningStepTest, EachOutcomeEndsInOneReport) {
    struct Case {
        const char* name;
        bool deliver;  // data, or else an error with `status`
        bool pstn;
        int status;
        // The single entry expected in the state's reports. For an error it ends in the status
        // given to Fail, so 403 gives "conference 7 status 403".
        std::string report;
        std::string line;  // the step's log line for the outcome, if any
    };
    const Case cases[] = {
        {"data with PSTN", true, true, 0, "update",
         "OnProvisioningDataReceived. Set focus factory URI in conference state context. URI = "
         "sip:alice@example.com;gruu;opaque=app:conf:focus:2. Is PSTN Conferencing Enabled = "
         "True"},
        {"data without PSTN", true, false, 0, "update",
         "OnProvisioningDataReceived. Set focus factory URI in conference state context. URI = "
         "sip:alice@example.com;gruu;opaque=app:conf:focus:2. Is PSTN Conferencing Enabled = "
         "False"},
        {"refused", false, false, 403, "conference 7 status 403", ""},
        {"timed out", false, false, 408, "conference 7 status 408", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture must exist before Wait builds the step, because the constructor's log line
        // is the first one expected.
        zor::log::test::RootCapture capture("provisioning");
        On([&] {
            Waiting& w = Wait("K1");
            w.step->Execute();
            // Execute alone asks once, registers the handler and becomes the context's current
            // step. It reports nothing yet; the report has to come from the outcome below.
            EXPECT_EQ(service->requests, 1);
            EXPECT_TRUE(service->HasHandler(w.step->ServiceHandler()));
            EXPECT_EQ(w.context->GetCurrentStep(), w.step.get());
            EXPECT_TRUE(w.state->reports.empty());
            if (c.deliver) {
                service->Deliver(Data(std::string(kFactory) + ":2", c.pstn));
            } else {
                service->Fail(c.status);
            }
            EXPECT_EQ(w.state->reports, std::vector<std::string>{c.report});
            EXPECT_FALSE(service->HasHandler(w.step->ServiceHandler()));
            // The test itself calls no Release here, so a count of 1 means that the outcome made
            // the step be released, and just once.
            EXPECT_EQ(w.step->releases, 1);
            // After an error the context keeps its empty URI and a false flag, even in the rows
            // that follow a successful delivery on the same service.
            EXPECT_EQ(w.context->GetFocusFactoryURI(),
                      c.deliver ? std::string(kFactory) + ":2" : std::string());
            EXPECT_EQ(w.context->IsPstnConferencingEnabled(), c.pstn);
            // Let go of: later outcomes reach it no more.
            service->Fail(500);
            EXPECT_EQ(w.state->reports.size(), 1u);
        });
        std::vector<std::string> lines;
        for (const auto& event : capture.Events()) {
            // The capture may hold lines of other categories too; filtering keeps the exact
            // comparison below to the step's own lines.
            if (event->GetCategoryName() == "conference.provisionStep") {
                lines.emplace_back(event->data(), event->size());
            }
        }
        // These two lines are expected in each row. A data row adds its own line and compares
        // three, an error row compares two.
        std::vector<std::string> expected = {
            "ConfProvisioningSubscriptionStep. ConfProvisioningSubscriptionStep constructed",
            "Execute. Subscribe for conference provisioning data"};
        if (!c.line.empty()) {
            expected.push_back(c.line);
        }
        EXPECT_EQ(lines, expected);
        On([&] {
            // The rows share one service, so the count goes back to 0; otherwise the second row
            // would see 2 requests where it expects 1.
            waiting.clear();
            service->requests = 0;
        });
    }
}

// Two new conferences waiting on the one service both get the data; each
// asked for it afresh, none reuses what came before.
TEST_F(LyncProvisioningStepTest, DataReachesEveryWaitingStepAndIsFetchedForEachConference) {
    On([&] {
        // No step is registered yet, so this just leaves old data in the service. The two Execute
        // calls must still make two requests, and the context must stay empty until the next
        // delivery.
        service->Deliver(Data("sip:old@example.com", false));
        Waiting& first = Wait("K1");
        Waiting& second = Wait("K2");
        first.step->Execute();
        second.step->Execute();
        EXPECT_EQ(service->requests, 2);
        EXPECT_EQ(first.context->GetFocusFactoryURI(), "");
        // Both steps leave the handler list while this one event is being raised, so the second
        // must still be reached after the first has gone.
        service->Deliver(Data(kFactory, true));
        for (Waiting* w : {&first, &second}) {
            EXPECT_EQ(w->state->reports, std::vector<std::string>{"update"});
            EXPECT_EQ(w->context->GetFocusFactoryURI(), kFactory);
            EXPECT_TRUE(w->context->IsPstnConferencingEnabled());
        }
    });
}

// Released before an outcome, or destroyed while waiting, the step is off
// the service; without a Lync service it asks nobody and waits.
TEST_F(LyncProvisioningStepTest, AStepGoneOrWithoutServiceHearsNothing) {
    On([&] {
        Waiting& released = Wait("K1");
        released.step->Execute();
        // Released by hand before any outcome: the handler leaves the service and the context
        // forgets its current step.
        released.step->Release();
        EXPECT_FALSE(service->HasHandler(released.step->ServiceHandler()));
        EXPECT_EQ(released.step->releases, 1);
        EXPECT_EQ(released.context->GetCurrentStep(), nullptr);

        Waiting& destroyed = Wait("K2");
        destroyed.step->Execute();
        // Taken before the reset because the step can't be asked afterwards. From then on the
        // pointer serves just as a value to look up.
        ConferenceServiceEventHandler* gone = destroyed.step->ServiceHandler();
        destroyed.step.reset();
        EXPECT_FALSE(service->HasHandler(gone));

        // If the destroyed step had left its handler registered, this delivery would call into an
        // object that no longer exists.
        service->Deliver(Data(kFactory, true));
        EXPECT_TRUE(released.state->reports.empty());
        EXPECT_EQ(released.context->GetFocusFactoryURI(), "");

        // This service is no LyncConferenceService, so the step has nobody to ask. The request
        // count stays at the 2 made by K1 and K2.
        auto csta = std::make_shared<FakeConferenceService>(kFactory, KDCST_CSTA, nullptr);
        Waiting other(csta, endpoint.get(), "K3");
        other.step->Execute();
        EXPECT_EQ(service->requests, 2);
        EXPECT_TRUE(other.state->reports.empty());
    });
}

}  // namespace
}  // namespace conference::fsm::test
