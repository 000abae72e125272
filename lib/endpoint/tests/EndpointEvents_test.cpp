#include "endpoint/EndpointEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "RecordingAppender.h"
#include "zor/base/EventSource.h"
#include "zor/fwt/IceEndpoint.h"
#include "zor/log/Category.h"
#include "zor/log/Priority.h"

namespace {

using zor::log::Priority;
using zor::log::test::RecordingAppender;

// Records what reaches it under its name into a shared journal.
class JournalHandler : public EndpointEventHandlerDefaultImpl {
public:
    explicit JournalHandler(std::vector<std::string>& journal) : m_journal(journal) {}

    void AddRef() override { ++addRefs; }
    void Release() override { ++releases; }
    void OnBeforeEvent() override { m_journal.push_back(name + ":before"); }
    bool IsEventPropagationAllowed() const override { return propagate; }
    bool IsPriorityHandler() const override { return priority; }

    void OnIceStateChanged(zor::fwt::KDIceState state) override {
        m_journal.push_back(name + ":ice=" + std::to_string(static_cast<int>(state)));
        if (onEvent) {
            onEvent();
        }
        if (throws) {
            throw std::runtime_error("handler failed");
        }
    }
    void OnRedial() override {
        m_journal.push_back(name + ":redial");
        throw 7;  // not even an exception class
    }

    bool priority = false;
    bool propagate = true;
    bool throws = false;
    std::function<void()> onEvent;
    std::string name;
    int addRefs = 0;
    int releases = 0;

private:
    std::vector<std::string>& m_journal;
};

// What the lines print for an address: the low 32 bits in lower-case hex.
std::string Hex(const void* pointer) {
    char text[16];
    std::snprintf(text, sizeof text, "%x",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text;
}

class EndpointEventsTest : public ::testing::Test {
protected:
    EndpointEventsTest() : category(zor::log::Category::GetInstance("endpoint::events")) {
        auto recorder = std::make_unique<RecordingAppender>();
        appender = recorder.get();
        category.AddAppender(std::move(recorder));
        category.SetPriority(Priority::Trace);
        // The source orders its handlers by address: name them in that order.
        for (int i = 0; i < 3; ++i) {
            owned.push_back(std::make_unique<JournalHandler>(journal));
        }
        std::sort(owned.begin(), owned.end());
        for (std::size_t i = 0; i < owned.size(); ++i) {
            owned[i]->name = std::string(1, static_cast<char>('a' + i));
        }
    }
    ~EndpointEventsTest() override {
        category.remove_all_appenders();
        category.SetPriority(Priority::NotSet);
    }

    // The lines of that priority written since the appender held `since` events.
    std::vector<std::string> Lines(Priority priority, std::size_t since = 0) const {
        std::vector<std::string> lines;
        const auto events = appender->Events();
        for (std::size_t i = since; i < events.size(); ++i) {
            const auto& event = events[i];
            if (event->GetPriority() == priority) {
                lines.emplace_back(event->data(), event->size());
            }
        }
        return lines;
    }
    void AddAll() {
        for (auto& handler : owned) {
            source.AddHandler(handler.get());
        }
    }
    JournalHandler& a() { return *owned[0]; }
    JournalHandler& b() { return *owned[1]; }
    JournalHandler& c() { return *owned[2]; }
    void RaiseIce(int state) {
        source.RaiseEvent(endpoint::events::IceStateChangedEvent(),
                          static_cast<zor::fwt::KDIceState>(state));
    }

    zor::log::Category& category;
    RecordingAppender* appender = nullptr;
    std::vector<std::string> journal;
    std::vector<std::unique_ptr<JournalHandler>> owned;
    events::EventSource<EndpointEventHandler*> source;
};

using Journal = std::vector<std::string>;

TEST_F(EndpointEventsTest, PriorityHandlerComesFirstAndMayStopTheRaise) {
    c().priority = true;
    AddAll();

    RaiseIce(3);
    EXPECT_EQ(journal,
              (Journal{"c:before", "c:ice=3", "a:before", "a:ice=3", "b:before", "b:ice=3"}));

    journal.clear();
    c().propagate = false;
    RaiseIce(4);
    EXPECT_EQ(journal, (Journal{"c:before", "c:ice=4"}));
}

TEST_F(EndpointEventsTest, ThrowingHandlerIsLoggedAndTheOthersStillGetTheEvent) {
    AddAll();
    a().throws = true;
    b().throws = true;

    RaiseIce(2);
    EXPECT_EQ(journal,
              (Journal{"a:before", "a:ice=2", "b:before", "b:ice=2", "c:before", "c:ice=2"}));
    EXPECT_EQ(Lines(Priority::Error),
              (Journal{"operator(): Failed to raise IceStreamStateChanged event",
                       "operator(): Failed to raise IceStreamStateChanged event"}));
    EXPECT_EQ(Lines(Priority::Trace).size(), 3u);
    EXPECT_EQ(Lines(Priority::Trace).front(),
              "IceStateChangedEvent::operator(). => Try raise IceStreamStateChanged event. New "
              "State = 2. ");

    // Anything thrown is caught, not only exception classes; the whole-line failure form.
    journal.clear();
    source.RemoveHandler(&b());
    source.RemoveHandler(&c());
    source.RaiseEvent(endpoint::events::RedialEvent());
    EXPECT_EQ(journal, (Journal{"a:before", "a:redial"}));
    EXPECT_EQ(Lines(Priority::Error).back(), "operator(): Failed to raise RedialEvent");
}

TEST_F(EndpointEventsTest, HandlerRemovedDuringTheRaiseIsSkipped) {
    AddAll();
    // a removes c before c's turn, and b removes itself while it handles the event.
    a().onEvent = [this] { source.RemoveHandler(&c()); };
    b().onEvent = [this] { source.RemoveHandler(&b()); };

    RaiseIce(1);
    EXPECT_EQ(journal, (Journal{"a:before", "a:ice=1", "b:before", "b:ice=1"}));
    EXPECT_EQ(c().releases, 1);
    EXPECT_EQ(b().releases, 1);

    // A handler added during a raise waits for the next one.
    journal.clear();
    a().onEvent = [this] { source.AddHandler(&c()); };
    RaiseIce(5);
    EXPECT_EQ(journal, (Journal{"a:before", "a:ice=5"}));
    a().onEvent = nullptr;
    journal.clear();
    RaiseIce(6);
    EXPECT_EQ(journal, (Journal{"a:before", "a:ice=6", "c:before", "c:ice=6"}));
}

TEST_F(EndpointEventsTest, EveryAddRefIsPairedWithOneRelease) {
    a().priority = true;
    b().priority = true;  // a second priority handler is refused
    {
        events::EventSource<EndpointEventHandler*> local;
        local.AddHandler(nullptr);
        for (auto& handler : owned) {
            local.AddHandler(handler.get());
            local.AddHandler(handler.get());  // twice: ignored
        }
        EXPECT_EQ(local.HandlerCount(), 2u);
        EXPECT_EQ(a().addRefs, 1);
        EXPECT_EQ(b().addRefs, 0);
        EXPECT_EQ(c().addRefs, 1);

        local.RemoveHandler(&c());
        local.RemoveHandler(&c());  // no longer there: no second release
        EXPECT_EQ(c().releases, 1);
        EXPECT_EQ(a().releases, 0);
    }
    // The source's end releases what it still holds.
    for (auto& handler : owned) {
        EXPECT_EQ(handler->addRefs, handler->releases) << handler->name;
    }
}

// Invalid-argument lines by check kind; none calls a handler.
TEST_F(EndpointEventsTest, InvalidArgumentsAreLoggedAndNothingIsCalled) {
    using namespace endpoint::events;
    std::shared_ptr<EndpointCall> noCall;
    std::shared_ptr<EndpointCSTASession> noSession;
    EndpointEventHandler* none = nullptr;
    const std::string handlerLine = "operator(): Invalid arguments. Handler = 0";
    struct Case {
        std::function<void()> raise;
        std::string line;  // empty: nothing is written
    };
    const Case cases[] = {
        {[&] { IceStateChangedEvent()(none, static_cast<zor::fwt::KDIceState>(1)); }, handlerLine},
        {[&] { DeviceAvailabilityChangedEvent()(none); }, handlerLine},
        {[&] { NetworkingStateEvent()(none, {}, {}, "", "", "", "", 0); }, handlerLine},
        {[&] { IncomingCallEvent()(&a(), noCall); },
         "operator(): Invalid arguments. Handler = " + Hex(&a()) + ". Call = 0"},
        {[&] { OutgoingCallEvent()(none, noCall); },
         "operator(): Invalid arguments. Handler = 0. Call = 0"},
        {[&] { IncomingCSTASessionEvent()(&a(), noSession); },
         "operator(): Invalid arguments. Handler = " + Hex(&a()) + ". Session = 0"},
        {[&] {
             CallLogRecordsDeletedEvent()(none, {1, 2});
         },
         handlerLine + "."},
        {[&] { OffHookEvent()(none, "123"); }, "operator(): Invalid arguments. Handler = NULL"},
        {[&] { CallTransferAcceptedEvent()(none, noCall); },
         "operator(): Invalid arguments. Handler = NULL"},
        {[&] { RedialEvent()(none); }, ""},
    };
    for (const Case& c : cases) {
        const std::size_t mark = appender->Count();
        c.raise();
        std::vector<std::string> expected;
        if (!c.line.empty()) {
            expected.push_back(c.line);
        }
        EXPECT_EQ(Lines(Priority::Error, mark), expected);
        EXPECT_TRUE(Lines(Priority::Trace, mark).empty());
    }
    EXPECT_TRUE(journal.empty());
}

TEST_F(EndpointEventsTest, CertificateRetrievalTraceNamesNoSecret) {
    struct KeyCatcher : EndpointEventHandlerDefaultImpl {
        void OnCertificateRetrievalState(KDCertificateRetrievalState state,
                                         KDCertificateRetrievalReasonCode reason,
                                         const std::string& key,
                                         const std::string& certificate) override {
            got = std::to_string(static_cast<int>(state)) + "/" +
                  std::to_string(static_cast<int>(reason)) + "/" + key + "/" + certificate;
        }
        std::string got;
    } handler;
    const std::string key = "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n";

    endpoint::events::CertificateRetrievalStateEvent()(
        &handler, static_cast<KDCertificateRetrievalState>(2),
        static_cast<KDCertificateRetrievalReasonCode>(0), key, "");

    EXPECT_EQ(handler.got, "2/0/" + key + "/");
    EXPECT_EQ(Lines(Priority::Trace),
              (Journal{"operator(). => Try raise OnCertificateRetrievalState event. New State = 2. "
                       "Reason Code = 0. Private Key = not empty. Client Certificate = empty"}));
    for (const std::string& line : appender->Messages()) {
        EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos) << line;
        EXPECT_EQ(line.find("MIIE"), std::string::npos) << line;
    }
}

TEST_F(EndpointEventsTest, ArgumentsReachTheHandlerUnchanged) {
    struct Catcher : EndpointEventHandlerDefaultImpl {
        void OnSIPRegistrationState(zor::sip::KDSIPRegistrationState state,
                                    zor::sip::KDSIPRegistrationReasonCode reason, long code,
                                    const std::shared_ptr<zor::net::CertificateWrapper>& cert,
                                    const std::string& sts) override {
            got = std::to_string(state) + "/" + std::to_string(reason) + "/" +
                  std::to_string(code) + "/" + (cert ? "cert" : "none") + "/" + sts;
        }
        void OnCallLogRecordsDeleted(const std::vector<long long>& ids) override {
            got = std::to_string(ids.size()) + ":" + std::to_string(ids.back());
        }
        void OnNewHardwareState(HardwareHandler::State state) override {
            got = std::to_string(static_cast<int>(state));
        }
        std::string got;
    } handler;
    events::EventSource<EndpointEventHandler*> local;
    local.AddHandler(&handler);

    local.RaiseEvent(endpoint::events::SIPRegistrationStateEvent(), zor::sip::KD_Registered,
                     zor::sip::KDSR_Success, 200L, std::shared_ptr<zor::net::CertificateWrapper>(),
                     std::string("sts:uri"));
    EXPECT_EQ(handler.got, "3/0/200/none/sts:uri");
    EXPECT_EQ(Lines(Priority::Trace).back(),
              "SIPRegistrationStateEvent::operator(). => Try raise OnSIPRegistrationState event. "
              "New State = 3. Reason Code = 0.SIP code = 200 STS-URI = sts:uri");

    local.RaiseEvent(endpoint::events::CallLogRecordsDeletedEvent(), std::vector<long long>{4, 9});
    EXPECT_EQ(handler.got, "2:9");
    local.RaiseEvent(endpoint::events::NewHardwareStateEvent(), HardwareHandler::State::MediaReady);
    EXPECT_EQ(handler.got, "5");
}

}  // namespace
