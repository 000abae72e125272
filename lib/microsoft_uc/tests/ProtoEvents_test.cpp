// The UC protocol events: which handlers a raise reaches and in what order,
// what each functor calls and logs, and that a throwing or missing handler
// does not stop the raise.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "zor/msproto/ProtoEventHandler.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace zor::msproto {
namespace {

// Writes every callback it gets into the shared journal under its name.
class Journal : public ProtoEventHandlerDefaultImpl {
public:
    // The journal is held by reference and shared between handlers, which makes the order across
    // them visible. It has to outlive the handler.
    Journal(std::string name, std::vector<std::string>& journal)
        : m_name(std::move(name)), m_journal(journal) {}

    void OnError(long code) override { Note("error " + std::to_string(code)); }
    void OnError(const SipStatusCode& status) override {
        Note("sip error " + std::to_string(status.GetCode()));
    }
    void OnResponse(const std::shared_ptr<SipResponse>& r) override {
        // A null response is noted as such, because a raise may carry one.
        Note(std::string("sip response") + (r ? "" : " null"));
    }
    void OnResponse(const std::string& text) override { Note("text " + text); }
    void OnRequest(const std::shared_ptr<SipRequest>&) override { Note("request"); }
    void OnStateChanged() override {
        // Noted before onState runs, so the line is there even when onState throws or removes this
        // handler.
        Note("state");
        if (onState) {
            onState();
        }
    }
    void OnBeforeEvent() override { m_journal.push_back(m_name + " before"); }
    bool IsPriorityHandler() const override { return priority; }
    bool IsEventPropagationAllowed() const override { return propagate; }

    // Plain fields, so that a test can change the answers between two raises.
    bool priority = false;
    bool propagate = true;
    std::function<void()> onState;

private:
    void Note(const std::string& what) { m_journal.push_back(m_name + " " + what); }

    std::string m_name;
    std::vector<std::string>& m_journal;
};

class ProtoEventsTest : public ::testing::Test {
protected:
    // Stands before the handlers because they take a reference to it as they are built.
    std::vector<std::string> journal;
    // A source orders its handlers by address: first lies below second.
    Journal pair[2] = {{"first", journal}, {"second", journal}};
    Journal* first = &pair[0];
    Journal* second = &pair[1];
    ProtoEventSource source;
};

// The type of the argument picks the callback: a long goes to one OnError, a SipStatusCode to the
// other, and likewise for the two forms of OnResponse.
TEST_F(ProtoEventsTest, EachFunctorCallsItsCallbackAndLogsItsLine) {
    zor::net::test::LogCapture log("msproto::events", zor::log::Priority::Debug);
    Journal handler("h", journal);
    source.AddHandler(&handler);
    source.RaiseEvent(ErrorEvent(), 10003L);
    source.RaiseEvent(ErrorEvent(), SipStatusCode(404));
    // The source does not look into the pointer; a null response reaches the handler like any
    // other, and so does the null request below.
    source.RaiseEvent(ResponseEvent(), std::shared_ptr<SipResponse>());
    source.RaiseEvent(ResponseEvent(), std::string("<doc/>"));
    source.RaiseEvent(RequestEvent(), std::shared_ptr<SipRequest>());
    source.RaiseEvent(StateChangedEvent());
    source.RemoveHandler(&handler);
    // Every event is preceded by its own "before", so six raises give twelve lines.
    EXPECT_EQ(journal, (std::vector<std::string>{
                           "h before", "h error 10003", "h before", "h sip error 404", "h before",
                           "h sip response null", "h before", "h text <doc/>", "h before", "h request",
                           "h before", "h state"}));
    // Both forms of OnResponse log the same text, so the log does not tell them apart. The journal
    // does.
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "operator(). => Try raise OnError event. Error code = 10003",
                                  "operator(). => Try raise OnError event. Sip Status Code = 404",
                                  "operator(). => Try raise OnResponse event.",
                                  "operator(). => Try raise OnResponse event.",
                                  "operator(). => Try raise OnRequest event.",
                                  "operator(). => Try raise OnStateChanged event."}));
}

TEST_F(ProtoEventsTest, ASourceWithoutHandlersDoesNothingAndLogsNothing) {
    // Captured from Trace upwards, so that even a line of low priority would be noticed.
    zor::net::test::LogCapture log("msproto::events", zor::log::Priority::Trace);
    source.RaiseEvent(ErrorEvent(), 10003L);
    source.RaiseEvent(StateChangedEvent());
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(ProtoEventsTest, ANullHandlerIsLoggedAndNotCalled) {
    zor::net::test::LogCapture log("msproto::events", zor::log::Priority::Error);
    // The functors are called directly here, without a source, to hand them a null handler. They
    // log an error and return, and no callback is made.
    ErrorEvent()(nullptr, 10003L);
    StateChangedEvent()(nullptr);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"operator(): Invalid arguments. Handler = 0",
                                                        "operator(): Invalid arguments. Handler = 0"}));
}

TEST_F(ProtoEventsTest, APriorityHandlerComesFirstAndMayKeepTheEventFromTheOthers) {
    // By address the first would be called first, so only its priority can move the second to the
    // front.
    second->priority = true;
    source.AddHandler(first);
    source.AddHandler(second);
    source.RaiseEvent(StateChangedEvent());
    EXPECT_EQ(journal, (std::vector<std::string>{"second before", "second state", "first before",
                                                 "first state"}));
    journal.clear();
    // The second still gets the event itself, but it now ends the raise there, and the first does
    // not even get its "before".
    second->propagate = false;
    source.RaiseEvent(StateChangedEvent());
    EXPECT_EQ(journal, (std::vector<std::string>{"second before", "second state"}));
    source.RemoveAllHandlers();
}

// The handlers change while the raise is going through them. The source must not call one that is
// gone, as its owner may already have destroyed it.
TEST_F(ProtoEventsTest, AHandlerRemovedDuringARaiseGetsNothingMoreOfIt) {
    source.AddHandler(first);
    source.AddHandler(second);
    // The first removes both: itself, and the second before its turn.
    first->onState = [&] {
        source.RemoveHandler(first);
        source.RemoveHandler(second);
    };
    source.RaiseEvent(StateChangedEvent());
    // The second is missing altogether, without a "before", since it was removed before its turn
    // came.
    EXPECT_EQ(journal, (std::vector<std::string>{"first before", "first state"}));
    journal.clear();
    // Removing only itself leaves the event to the others.
    source.AddHandler(first);
    source.AddHandler(second);
    // Replaces the callback from above, so this time the second stays registered.
    first->onState = [&] { source.RemoveHandler(first); };
    source.RaiseEvent(StateChangedEvent());
    source.RaiseEvent(StateChangedEvent());
    // The first raise reaches both handlers. The second raise reaches only the second, because the
    // first took itself out during the one before.
    EXPECT_EQ(journal, (std::vector<std::string>{"first before", "first state", "second before",
                                                 "second state", "second before", "second state"}));
    source.RemoveAllHandlers();
}

TEST_F(ProtoEventsTest, TheDefaultHandlerAcceptsWhatItDoesNotOverride) {
    // Overriding one OnError would hide the other overload of that name in this struct; the using
    // line keeps both visible.
    struct OnlySipErrors : ProtoEventHandlerDefaultImpl {
        using ProtoEventHandlerDefaultImpl::OnError;
        void OnError(const SipStatusCode& status) override { codes.push_back(status.GetCode()); }
        std::vector<int> codes;
    } handler;
    EXPECT_FALSE(handler.IsPriorityHandler());
    EXPECT_TRUE(handler.IsEventPropagationAllowed());
    source.AddHandler(&handler);
    source.RaiseEvent(ResponseEvent(), std::string("ignored"));
    source.RaiseEvent(ErrorEvent(), 10003L);
    source.RaiseEvent(ErrorEvent(), SipStatusCode(486));
    // Text and plain error code end in the empty defaults, so only the 486 is collected.
    EXPECT_EQ(handler.codes, (std::vector<int>{486}));
    source.RemoveHandler(&handler);
}

// An exception from one handler is caught for that handler alone: the raise goes on to the next
// one, and the caller sees nothing of it.
TEST_F(ProtoEventsTest, AThrowingCallbackIsLoggedAndTheOthersStillHearTheEvent) {
    zor::net::test::LogCapture log("msproto::events", zor::log::Priority::Error);
    first->onState = [] { throw std::runtime_error("owner failed"); };
    source.AddHandler(first);
    source.AddHandler(second);
    EXPECT_NO_THROW(source.RaiseEvent(StateChangedEvent()));
    EXPECT_EQ(journal, (std::vector<std::string>{"first before", "first state", "second before",
                                                 "second state"}));
    // The log is captured from Error upwards, so the "Try raise" lines are left out and the one
    // failure remains.
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{"operator(): Failed to raise OnStateChanged event"}));
    source.RemoveAllHandlers();
}

}  // namespace
}  // namespace zor::msproto
