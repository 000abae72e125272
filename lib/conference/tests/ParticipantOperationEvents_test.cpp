// A participant operation's reports: every handler gets each one, an
// exception of one handler is logged and kept from the others, and a raise
// without a handler calls nothing.

#include "conference/fsm/AddParticipantOperation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FsmTestSupport.h"
#include "RecordingAppender.h"
#include "zor/log/Category.h"
#include "zor/log/Priority.h"

namespace conference::fsm::test {
namespace {

using events::ParticipantOperationEventHandler;
using zor::log::Priority;
using zor::log::test::RecordingAppender;

// Raises each kind of report on an operation that does no work of its own, then compares what the
// handlers journalled with what the log category recorded. A case's function calls RaiseEvent, the
// event logs the attempt and calls the handlers, and an exception from one of them ends as an
// error line in the same category. The recorder has to be attached before the raise, or those
// lines are missed. Log categories are shared by name across tests, so the fixture restores them
// when it goes. The last two tests cover a raise with a null handler and the defaults of the
// operation's base class.
class NoOperation : public AddParticipantOperation {
public:
    using AddParticipantOperation::AddParticipantOperation;
    void Execute() override {}
};

// Journals what it receives; throws after journalling when told to.
class JournalHandler : public events::ParticipantOperationEventHandlerDefaultImpl {
public:
    // The name and the journal are kept by pointer and reference, not copied, so both must outlive
    // the handler; the journal is therefore declared before the handlers that write to it.
    JournalHandler(const char* name, bool throws, Journal& journal)
        : m_name(name), m_throws(throws), m_journal(journal) {}
    void OnError(SipStatusCode::Code code) override { Note("error " + std::to_string(code)); }
    void OnResponse(SipStatusCode::Code code, const std::shared_ptr<SipResponse>&,
                    const conference::UniErrorInfo*) override {
        Note("response " + std::to_string(code));
    }
    void OnRequest(KDParticipantReasonCode reason, const std::shared_ptr<SipRequest>&,
                   const conference::UniErrorInfo*) override {
        // The reason is journalled as its number while the log writes its name, so a case expects
        // "request 2" here and KDPRC_Err_ParticipantInvitationFailed in its trace line.
        Note("request " + std::to_string(reason));
    }
    void OnOperationCompleted(const std::shared_ptr<StateContextBase>&, const std::string& id,
                              const std::shared_ptr<conference::Participant>&,
                              KDParticipantReasonCode reason) override {
        Note("completed " + id + " " + std::to_string(reason));
    }

private:
    void Note(const std::string& what) {
        // The entry goes in before the throw; otherwise a handler that was called and failed would
        // look the same as one never called.
        m_journal.push_back(std::string(m_name) + " " + what);
        if (m_throws) {
            throw std::runtime_error("handler failed");
        }
    }
    const char* m_name;
    bool m_throws;
    Journal& m_journal;
};

class ParticipantOperationEventsTest : public FsmFixture {
protected:
    // Cleaning up in the destructor also covers a test that ended early on a failed assertion.
    // Without it a recorder and the Trace priority would stay on the category for whatever runs
    // next.
    ~ParticipantOperationEventsTest() override {
        for (const char* name : {"lync::fsm::events", "lync::participantasync::events"}) {
            zor::log::Category& category = zor::log::Category::GetInstance(name);
            category.remove_all_appenders();
            category.SetPriority(Priority::NotSet);
        }
    }
    // Attaches a new recorder to the named category and returns a reference to it. The category
    // takes ownership, so the reference holds only until remove_all_appenders is called.
    RecordingAppender& Capture(const char* name) {
        zor::log::Category& category = zor::log::Category::GetInstance(name);
        auto recorder = std::make_unique<RecordingAppender>();
        // Taken before the move, which leaves the unique_ptr empty.
        RecordingAppender& result = *recorder;
        category.AddAppender(std::move(recorder));
        // The cases expect the "Try raise" lines as well as the errors, so the threshold is
        // lowered to let them through.
        category.SetPriority(Priority::Trace);
        return result;
    }
};

// Matches a whole message, not a part of one, so a changed word or code in the log text fails the
// test.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(ParticipantOperationEventsTest, EveryHandlerGetsTheReportWhenOneThrows) {
    struct Case {
        // The error event logs to a category other than that of the three other events; a recorder
        // on the wrong one would stay without the expected lines.
        const char* category;
        std::function<void(NoOperation&)> raise;
        std::string received;
        std::string trace;
        std::string failure;
    };
    const Case cases[] = {
        {"lync::fsm::events",
         [](NoOperation& op) { op.RaiseEvent(events::ErrorEvent(), 486); },
         "error 486",
         "operator(). => Try raise OnError event. Code = 486",
         "operator(): Failed to raise OnError event"},
        {"lync::participantasync::events",
         [](NoOperation& op) {
             // The null arguments are written with their full types, the ones OnResponse takes,
             // rather than as a bare nullptr.
             op.RaiseEvent(events::ResponseEvent(), 200, std::shared_ptr<SipResponse>(),
                           static_cast<const conference::UniErrorInfo*>(nullptr));
         },
         "response 200",
         "operator(). => Try raise OnResponse event. Code = 200",
         "operator(): Failed to raise OnResponse event"},
        {"lync::participantasync::events",
         [](NoOperation& op) {
             op.RaiseEvent(events::RequestEvent(), KDPRC_Err_ParticipantInvitationFailed,
                           std::shared_ptr<SipRequest>(),
                           static_cast<const conference::UniErrorInfo*>(nullptr));
         },
         "request 2",
         "operator(). => Try raise OnRequest event. Participant Reason Code = "
         "KDPRC_Err_ParticipantInvitationFailed",
         "operator(): Failed to raise OnRequest event"},
        {"lync::participantasync::events",
         [](NoOperation& op) {
             // The one report that carries the operation's context and id; KDPRC_Err reaches the
             // journal as 1, hence "completed 00000000000000ab 1".
             op.RaiseEvent(events::OperationCompletedEvent(), op.GetContext(),
                           std::string("00000000000000ab"),
                           std::shared_ptr<conference::Participant>(), KDPRC_Err);
         },
         "completed 00000000000000ab 1",
         "operator(). => Try raise OnOperationCompleted event. Operation ID = 00000000000000ab. "
         "Code = KDPRC_Err",
         "operator(): Failed to raise OnOperationCompleted event"},
    };
    for (const Case& c : cases) {
        RecordingAppender& log = Capture(c.category);
        Journal received;
        JournalHandler thrower("thrower", true, received);
        JournalHandler keeper("keeper", false, received);
        On([&] {
            // The operation is given plain pointers to the handlers. Being local to this function,
            // it is destroyed before them.
            NoOperation operation(context);
            operation.AddHandler(&thrower);
            operation.AddHandler(&keeper);
            c.raise(operation);
        });
        // Sorting takes the order in which the handlers are called out of the expectation. What
        // remains is that each was called exactly once, the throwing one included.
        std::sort(received.begin(), received.end());
        EXPECT_EQ(received, (Journal{"keeper " + c.received, "thrower " + c.received}))
            << c.failure;
        const std::vector<std::string> lines = log.Messages();
        EXPECT_TRUE(Has(lines, c.trace)) << c.trace;
        EXPECT_TRUE(Has(lines, c.failure)) << c.failure;
        int errors = 0;
        for (const auto& event : log.Events()) {
            errors += event->GetPriority() == Priority::Error ? 1 : 0;
        }
        // Exactly one error: the failing handler is logged once, and the call to the other adds
        // none.
        EXPECT_EQ(errors, 1) << c.failure;
        // Three cases share a category, so the recorder is removed before the next one is
        // attached. This ends the life of log, so its messages and events have to be read above.
        zor::log::Category::GetInstance(c.category).remove_all_appenders();
    }
}

TEST_F(ParticipantOperationEventsTest, ARaiseWithoutAHandlerCallsNothing) {
    RecordingAppender& log = Capture("lync::participantasync::events");
    // The event is called directly, without an operation, because the null handler has to be its
    // first argument.
    events::OperationCompletedEvent()(nullptr, context, "00000000000000ab", nullptr, KDPRC_Err);
    // The whole log is compared: with Trace enabled there is still no "Try raise" line, so the
    // handler is checked before the attempt is logged.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"operator(): Invalid arguments. Handler = 0"});
}

// NoOperation overrides only Execute, so these answers come from AddParticipantOperation itself,
// and a changed default there shows up here.
TEST_F(ParticipantOperationEventsTest, TheAddOperationBaseLeavesTheInviteMethodUnchosen) {
    On([&] {
        NoOperation operation(context);
        EXPECT_FALSE(operation.IsCallTransfer());
        EXPECT_EQ(operation.GetTransferredCall(), nullptr);
        EXPECT_EQ(operation.GetInviteMethod(), 4);
        EXPECT_FALSE(operation.IsWaitsForActive());
    });
}

}  // namespace
}  // namespace conference::fsm::test
