#include "endpoint/Calls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeUaCore.h"
#include "RecordingAppender.h"
#include "RegistrationTestSupport.h"
#include "endpoint/AddressFamilyMismatchException.h"
#include "endpoint/CallsEventHandler.h"
#include "endpoint/EndpointCallEventHandler.h"
#include "endpoint/EndpointCallEvents.h"
#include "endpoint/EndpointEvents.h"
#include "support/TestEndpoint.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipAuthentication.h"

namespace {

using endpoint::Calls;
using endpoint::test::TestCall;
using zor::log::Priority;
using CallPtr = std::shared_ptr<EndpointCall>;

// A call that records its resets and may act on the collection while reset.
class ResetRecordingCall : public TestCall {
public:
    using TestCall::TestCall;

    void reset(const KDTError& error) override {
        resets.push_back(error.GetCode());
        if (onReset) {
            onReset();
        }
    }
    bool setRemoteAddress(const std::string& uri, const std::string& displayName) override {
        return !refusesAddress && TestCall::setRemoteAddress(uri, displayName);
    }

    // Set before the call is made: every call's remote address is refused.
    static inline bool refusesAddress = false;
    std::vector<std::int32_t> resets;
    std::function<void()> onReset;
};

// Calls carry the Call-ID they are asked for.
class CallsEndpoint : public endpoint::test::TestEndpoint {
public:
    using TestEndpoint::CreateCallObject;
    using TestEndpoint::TestEndpoint;

    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   zor::sip::SIPSubType subType) override {
        if (giveNone) {
            return nullptr;
        }
        auto call = std::make_shared<ResetRecordingCall>(*this, id, subType);
        callObjects.push_back(call);
        return call;
    }
    void OnOutgoingCall(const std::shared_ptr<EndpointCall>& call) override {
        outgoing.push_back(call);
    }

    bool giveNone = false;
    std::vector<CallPtr> outgoing;
};

// Writes each report as "created:<id>" or "removed:<id>", with the count the
// collection had at that moment.
class JournalHandler : public endpoint::CallsEventHandlerDefaultImpl {
public:
    JournalHandler(const Calls& calls, std::vector<std::string>& journal)
        : m_calls(calls), m_journal(journal) {}

    void Release() override { ++releases; }
    void OnCallCreated(const CallPtr& call) override {
        m_journal.push_back("created:" + call->GetCallId() + "/" +
                            std::to_string(m_calls.GetCount()));
        if (throws) {
            throw std::runtime_error("handler failed");
        }
    }
    void OnCallRemoved(const CallPtr& call) override {
        m_journal.push_back("removed:" + call->GetCallId() + "/" +
                            std::to_string(m_calls.GetCount()));
    }

    bool throws = false;
    int releases = 0;

private:
    const Calls& m_calls;
    std::vector<std::string>& m_journal;
};

// Stands for a handler attached to one call.
class CallHandler : public EndpointCallEventHandlerDefaultImpl {
public:
    void AddRef() override { ++addRefs; }
    void Release() override { ++releases; }
    int addRefs = 0;
    int releases = 0;
};

using Journal = std::vector<std::string>;

class CallsTest : public ::testing::Test {
protected:
    CallsTest()
        : parts(std::make_shared<endpoint::test::TestEndpointParts>()),
          endpoint(std::make_shared<CallsEndpoint>(
              "calls", zor::base::SettingsIO::CreateDummySettingsIO("calls"), parts)),
          calls(std::make_unique<Calls>(endpoint.get())),
          first(*calls, journal),
          second(*calls, journal) {
        calls->AddHandler(&first);
        calls->AddHandler(&second);
    }
    ~CallsTest() override {
        calls.reset();
        endpoint.reset();
    }

    ResetRecordingCall& Make(const std::string& id, zor::sip::KDCallState state,
                             zor::sip::KDCallMode mode = zor::sip::KDCallMode_Active,
                             zor::sip::SIPSubType subType = zor::sip::SIP_STANDARD) {
        CallPtr call = calls->CreateCall(id, subType);
        auto& recording = static_cast<ResetRecordingCall&>(*call);
        recording.internalSetState(state);
        recording.setMode(mode);
        return recording;
    }
    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < calls->GetCount(); ++i) {
            ids.push_back(calls->GetCall(i)->GetCallId());
        }
        return ids;
    }
    // Journal entries of one kind.
    Journal Entries(const std::string& kind) const {
        Journal entries;
        for (const std::string& entry : journal) {
            if (entry.rfind(kind, 0) == 0) {
                entries.push_back(entry);
            }
        }
        return entries;
    }

    zor::sip::test::FakeUaCore ua;
    zor::sip::test::ScopedNetworking networking;
    std::shared_ptr<endpoint::test::TestEndpointParts> parts;
    std::shared_ptr<CallsEndpoint> endpoint;
    std::unique_ptr<Calls> calls;
    Journal journal;
    JournalHandler first;
    JournalHandler second;
};

TEST_F(CallsTest, EmptyCollectionHasNothingAndRefusesEveryPosition) {
    EXPECT_EQ(calls->GetCount(), 0u);
    EXPECT_EQ(calls->CountRingingCalls(), 0u);
    EXPECT_EQ(calls->CountLocalHeldCalls(), 0u);
    EXPECT_EQ(calls->GetActiveCallsCount(), 0u);
    EXPECT_EQ(calls->GetCallById("x"), nullptr);
    EXPECT_EQ(calls->GetFirstRingingCall(), nullptr);
    EXPECT_FALSE(calls->HasItemWithKey("x"));
    EXPECT_FALSE(calls->HasActiveCall(nullptr));
    calls->TerminateCalls(KDTError::FailConnect);
    calls->CleanupCalls();
    SipStatusCode busy;
    calls->RejectRingingCalls(busy);
    EXPECT_FALSE(calls->RemoveCall("x"));
    EXPECT_TRUE(journal.empty());

    CallPtr out;
    try {
        calls->GetItem(0u, out);
        FAIL() << "position 0 of no calls was taken";
    } catch (const zor::base::InvalidIntegerParameterException& e) {
        EXPECT_EQ(e.GetCode(), 6);
        EXPECT_STREQ(e.GetDescription(), "Integer out of range");
        EXPECT_STREQ(e.GetName(), "INDEX");
        EXPECT_EQ(e.GetPosition(), 1u);
        EXPECT_EQ(e.GetValue(), 0u);
        EXPECT_EQ(e.GetMinimum(), 0u);
        EXPECT_EQ(static_cast<std::int64_t>(e.GetMaximum()), -1);
    }
}

TEST_F(CallsTest, CallsEnterInOrderAndAreAnnouncedOnce) {
    auto& category = zor::log::Category::GetInstance("calls::events");
    auto recorder = std::make_unique<zor::log::test::RecordingAppender>();
    auto* appender = recorder.get();
    category.AddAppender(std::move(recorder));
    category.SetPriority(Priority::Trace);
    first.throws = true;  // a throwing handler keeps no other from the report

    CallPtr a = calls->CreateCall("id-a", zor::sip::SIP_STANDARD);
    CallPtr b = calls->CreateCall("id-b", zor::sip::SIP_STANDARD);
    endpoint->giveNone = true;
    EXPECT_EQ(calls->CreateCall("id-c", zor::sip::SIP_STANDARD), nullptr);

    // The call is in the collection when it is announced.
    EXPECT_EQ(journal,
              (Journal{"created:id-a/1", "created:id-a/1", "created:id-b/2", "created:id-b/2"}));
    EXPECT_EQ(Ids(), (Journal{"id-a", "id-b"}));
    CallPtr out;
    calls->GetItem(1u, out);
    EXPECT_EQ(out, b);
    calls->GetItem("id-a", out);
    EXPECT_EQ(out, a);
    calls->GetItem("none", out);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(calls->GetCall(a.get()), a);
    EXPECT_EQ(calls->GetCall(std::string("id-b")), b);
    EXPECT_TRUE(calls->HasItemWithKey("id-b"));
    EXPECT_FALSE(calls->HasItemWithKey("ID-B"));     // Call-IDs compare case-sensitively
    EXPECT_EQ(parts->networking->setUp.size(), 2u);  // the endpoint set each call up

    Journal lines;
    for (const auto& event : appender->Events()) {
        lines.emplace_back(event->data(), event->size());
    }
    EXPECT_EQ(lines, (Journal{"operator(). => Try raise OnCallCreated event. Call ID = id-a",
                              "operator(): Failed to raise OnCallCreated event",
                              "operator(). => Try raise OnCallCreated event. Call ID = id-a",
                              "operator(). => Try raise OnCallCreated event. Call ID = id-b",
                              "operator(): Failed to raise OnCallCreated event",
                              "operator(). => Try raise OnCallCreated event. Call ID = id-b"}));
    category.remove_all_appenders();
    category.SetPriority(Priority::NotSet);
}

enum class Outcome { Call, NetworkDown, BadUrl, FamilyMismatch };

struct NewCallCase {
    const char* name;
    bool extended;  // CreateNewCallEx
    std::string url;
    std::string localAddress;
    bool networkDown;
    KDSIPCompatibilityMode mode;
    Outcome outcome;
    std::size_t badOffset;        // for BadUrl
    std::string checkedUrl = {};  // the text the check saw, when not the URL given
};

TEST_F(CallsTest, NewCallsAreCheckedBeforeAnyCallIsMade) {
    const NewCallCase cases[] = {
        {"trailing blanks stripped", false, "sip:bob@example.com  \t\r\n", "198.18.0.1", false,
         KDCM_Standard, Outcome::Call, 0},
        {"network down", false, "sip:bob@example.com", "198.18.0.1", true, KDCM_Standard,
         Outcome::NetworkDown, 0},
        {"extended ignores the network", true, "sip:bob@example.com", "198.18.0.1", true,
         KDCM_Standard, Outcome::Call, 0},
        {"extended keeps trailing blanks", true, "sip:bob@example.com  ", "198.18.0.1", false,
         KDCM_Standard, Outcome::Call, 0},
        {"IPv4 literal, IPv4 address", false, "sip:bob@192.0.2.7", "198.18.0.1", false,
         KDCM_Standard, Outcome::Call, 0},
        {"IPv6 literal, IPv4 address", false, "sip:bob@[2001:db8::1]", "198.18.0.1", false,
         KDCM_Standard, Outcome::FamilyMismatch, 0},
        {"IPv4 literal, IPv6 address", true, "sip:bob@192.0.2.7", "2001:db8::5", false,
         KDCM_Standard, Outcome::FamilyMismatch, 0},
        {"IPv6 literal, IPv6 address", false, "sip:bob@[2001:db8::1]:5070", "2001:db8::5", false,
         KDCM_Standard, Outcome::Call, 0},
        {"host name, IPv6 address", false, "sip:bob@example.com", "2001:db8::5", false,
         KDCM_Standard, Outcome::Call, 0},
        {"no host", false, "sip:bob@", "198.18.0.1", false, KDCM_Standard, Outcome::BadUrl, 8},
        {"not a URL", false, "bob at example", "198.18.0.1", false, KDCM_Standard, Outcome::BadUrl,
         0},
        {"tel URI, standard mode", false, "tel:+15551234", "198.18.0.1", false, KDCM_Standard,
         Outcome::BadUrl, 0},
        // The conversion gives a host-less sip URI, which the check refuses.
        {"tel URI, Lync mode", false, "tel:+15551234  ", "198.18.0.1", false, KDCM_LyncServer,
         Outcome::BadUrl, 0, "sip:+15551234;user=phone"},
        {"tel URI, Lync mode, extended", true, "tel:+15551234", "198.18.0.1", false,
         KDCM_LyncServer, Outcome::BadUrl, 0, "sip:+15551234;user=phone"},
    };
    for (const NewCallCase& c : cases) {
        SCOPED_TRACE(c.name);
        networking.core().state =
            c.networkDown ? zor::sip::INetworkingCore::DOWN : zor::sip::INetworkingCore::ACTIVE;
        parts->networking->ipAddress = c.localAddress;
        parts->networking->mode = c.mode;
        const std::size_t before = calls->GetCount();
        const std::size_t announced = journal.size();
        const std::size_t outgoing = endpoint->outgoing.size();
        Outcome outcome = Outcome::Call;
        CallPtr call;
        try {
            call = c.extended ? calls->CreateNewCallEx("ex-" + std::to_string(before), c.url,
                                                       std::string("Bob"), boost::none)
                              : calls->CreateNewCall(c.url, boost::none);
        } catch (const endpoint::AddressFamilyMismatchException& e) {
            outcome = Outcome::FamilyMismatch;
            EXPECT_EQ(e.GetCode(), 80022);
            EXPECT_STREQ(e.GetDescription(), "Unable to call due to mismatch of address family");
        } catch (const zor::base::InvalidOperationException& e) {
            outcome = Outcome::NetworkDown;
            EXPECT_EQ(e.GetCode(), 50001);
            EXPECT_STREQ(e.GetDescription(), "Unable to create a new call: network is down");
        } catch (const zor::base::InvalidStringParameterException& e) {
            outcome = Outcome::BadUrl;
            EXPECT_EQ(e.GetCode(), 2);
            EXPECT_STREQ(e.GetDescription(), "Invalid syntax");
            EXPECT_STREQ(e.GetName(), "remoteURL");
            EXPECT_EQ(e.GetPosition(), 1u);
            EXPECT_EQ(e.GetValue(), c.checkedUrl.empty() ? c.url : c.checkedUrl);
            EXPECT_EQ(e.GetMaxLength(),
                      zor::base::InvalidStringParameterException::NoMaximumLength);
            EXPECT_TRUE(e.MustNotBeEmpty());
            if (c.badOffset != 0) {
                EXPECT_EQ(e.GetValuePosition(), c.badOffset);
            }
        }
        EXPECT_EQ(outcome, c.outcome);
        if (c.outcome == Outcome::Call) {
            ASSERT_NE(call, nullptr);
            EXPECT_EQ(calls->GetCount(), before + 1);
            EXPECT_EQ(journal.size(), announced + 2);
            // Announced once as outgoing.
            ASSERT_EQ(endpoint->outgoing.size(), outgoing + 1);
            EXPECT_EQ(endpoint->outgoing.back(), call);
            EXPECT_TRUE(call->GetCallInfo().outbound);
            if (c.extended) {
                EXPECT_EQ(call->GetCallId(), "ex-" + std::to_string(before));
            }
        } else {
            EXPECT_EQ(calls->GetCount(), before);
            EXPECT_EQ(journal.size(), announced);
            EXPECT_EQ(endpoint->outgoing.size(), outgoing);
        }
    }
}

// A call whose remote contact is refused leaves the collection again,
// announced, and is not told to the endpoint as outgoing.
TEST_F(CallsTest, ACallWhoseContactIsRefusedLeavesAgain) {
    networking.core().state = zor::sip::INetworkingCore::ACTIVE;
    CallPtr kept = calls->CreateNewCallEx("kept", "sip:bob@example.com", boost::none, boost::none);
    ASSERT_NE(kept, nullptr);
    journal.clear();
    EXPECT_EQ(calls->CreateNewCallEx("kept", "sip:bob@example.com", boost::none,
                                     std::string("not a contact")),
              nullptr);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(calls->GetCall(std::size_t{0}), kept);  // the other call of that Call-ID stays
    EXPECT_EQ(journal, (Journal{"created:kept/2", "created:kept/2", "removed:kept/1",
                                "removed:kept/1"}));
    EXPECT_EQ(endpoint->outgoing.size(), 1u);
}

// A call whose remote address the call refuses, made either way, leaves the
// collection again, announced, and is not told to the endpoint as outgoing.
TEST_F(CallsTest, ACallWhoseRemoteAddressIsRefusedLeavesAgain) {
    networking.core().state = zor::sip::INetworkingCore::ACTIVE;
    CallPtr kept = calls->CreateNewCallEx("kept", "sip:bob@example.com", boost::none, boost::none);
    ASSERT_NE(kept, nullptr);
    struct Refuses {
        ~Refuses() { ResetRecordingCall::refusesAddress = false; }
    } refuses;
    ResetRecordingCall::refusesAddress = true;
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended);
        journal.clear();
        const CallPtr made = extended
                                 ? calls->CreateNewCallEx("kept", "sip:carol@example.com",
                                                          std::string("C"), boost::none)
                                 : calls->CreateNewCall("sip:carol@example.com", std::string("C"));
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(Ids(), (std::vector<std::string>{"kept"}));
        ASSERT_FALSE(journal.empty());
        // The generated Call-ID of the first report.
        const std::string id = journal[0].substr(8, journal[0].rfind('/') - 8);
        EXPECT_FALSE(id.empty());
        EXPECT_EQ(journal, (Journal{"created:" + id + "/2", "created:" + id + "/2",
                                    "removed:" + id + "/1", "removed:" + id + "/1"}));
        EXPECT_EQ(endpoint->outgoing.size(), 1u);
    }
}

TEST_F(CallsTest, CallToSelfIsRecognisedByTheExactInstance) {
    const std::string ours = endpoint->GetInstanceUUID();
    ASSERT_EQ(ours.rfind("urn:uuid:", 0), 0u);
    const std::string uuid = ours.substr(9);
    std::string lower = uuid;
    for (char& ch : lower) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    struct Case {
        const char* name;
        std::optional<std::string> instance;  // the remote Contact's "+sip.instance"
        bool toSelf;
    };
    const Case cases[] = {
        {"our instance", "<urn:uuid:" + uuid + ">", true},
        {"our instance in lower case", "<urn:uuid:" + lower + ">", true},
        {"our instance inside a longer value", "<urn:uuid:" + uuid + "-0>", false},
        {"a part of our instance", "<urn:uuid:" + uuid.substr(0, 8) + ">", false},
        {"another instance", "<urn:uuid:00000000-0000-0000-0000-000000000000>", false},
        {"an empty instance", std::string(), false},
        {"no instance", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRecordingCall& call = Make(std::string("in-") + c.name, zor::sip::RECV_RINGING);
        if (c.instance) {
            call.remoteContact.AddGenericParam("+sip.instance=\"" + *c.instance + "\"");
        }
        EXPECT_EQ(calls->IsCallToSelf(&call), c.toSelf);
    }
    EXPECT_FALSE(calls->IsCallToSelf(nullptr));
}

TEST_F(CallsTest, CleanupRemovesFinishedCallsInOrderAndLetsTheirHandlersGo) {
    Make("c0", zor::sip::FINISHED);
    Make("c1", zor::sip::ESTABLISHED);
    ResetRecordingCall& c2 = Make("c2", zor::sip::FINISHED);
    Make("c3", zor::sip::CALL_INVITING);
    CallHandler attached;
    c2.AddHandler(&attached);
    journal.clear();

    EXPECT_TRUE(calls->RemoveTerminatedCalls());
    EXPECT_EQ(Ids(), (Journal{"c1", "c3"}));
    // Both removals are announced after the list was closed up.
    EXPECT_EQ(journal, (Journal{"removed:c0/2", "removed:c0/2", "removed:c2/2", "removed:c2/2"}));
    EXPECT_EQ(attached.addRefs, 1);
    EXPECT_EQ(attached.releases, 1);

    journal.clear();
    EXPECT_FALSE(calls->RemoveCall("c9"));
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(calls->RemoveCall("c3"));  // finished or not
    EXPECT_EQ(journal, (Journal{"removed:c3/1", "removed:c3/1"}));
    EXPECT_EQ(Ids(), (Journal{"c1"}));
}

TEST_F(CallsTest, WalksGoOverTheCallsAsTheyWereWhenTheWalkBegan) {
    ResetRecordingCall& c0 = Make("c0", zor::sip::ESTABLISHED);
    ResetRecordingCall& c1 = Make("c1", zor::sip::CALL_RINGING);
    ResetRecordingCall& c2 = Make("c2", zor::sip::FINISHED);
    ResetRecordingCall& c3 = Make("c3", zor::sip::RECV_RINGING);
    // Resetting the first call takes the second and the finished one out.
    c0.onReset = [this] {
        calls->RemoveCall("c1");
        calls->RemoveCall("c2");
    };
    CallPtr keep1 = calls->GetCallById("c1");

    calls->TerminateCalls(KDTError::MediaEngineShutdown);
    EXPECT_EQ(c0.resets, (std::vector<std::int32_t>{80009}));
    EXPECT_EQ(c1.resets, (std::vector<std::int32_t>{80009}));  // visited though removed
    EXPECT_TRUE(c2.resets.empty());                            // finished: not reset
    EXPECT_EQ(c3.resets, (std::vector<std::int32_t>{80009}));
    EXPECT_EQ(Ids(), (Journal{"c0", "c3"}));

    calls->TerminateAllCalls(KDTError(50001));
    EXPECT_EQ(c3.resets, (std::vector<std::int32_t>{80009, 50001}));
}

TEST_F(CallsTest, NewCredentialsReachOnlyLiveCalls) {
    ResetRecordingCall& finished = Make("f", zor::sip::FINISHED);
    ResetRecordingCall& invalid = Make("i", zor::sip::INVALID);
    ResetRecordingCall& established = Make("e", zor::sip::ESTABLISHED);
    ResetRecordingCall& ringing = Make("r", zor::sip::RECV_RINGING);
    auto credentials = std::make_shared<SipAuthentication>();

    calls->UpdateAuthentication(credentials);
    EXPECT_EQ(finished.authentication, nullptr);
    EXPECT_EQ(invalid.authentication, nullptr);
    EXPECT_EQ(established.authentication, credentials);
    EXPECT_EQ(ringing.authentication, credentials);
}

TEST_F(CallsTest, ActivityRingingAndHoldFollowStateAndMode) {
    struct Case {
        zor::sip::KDCallState state;
        zor::sip::KDCallMode mode;
        bool active;
        bool ringing;
        bool locallyHeld;
    };
    const Case cases[] = {
        {zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold, false, false, true},
        {zor::sip::ESTABLISHED, zor::sip::KDCallMode_RemoteHold, true, false, false},
        {zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active, true, false, false},
        {zor::sip::MODE_OFFERING, zor::sip::KDCallMode_LocalHold, true, false, false},
        {zor::sip::RECV_RINGING, zor::sip::KDCallMode_Idle, false, true, false},
        {zor::sip::CALL_INVITING, zor::sip::KDCallMode_Idle, true, false, false},
        {zor::sip::IDLE, zor::sip::KDCallMode_Idle, false, false, false},
        {zor::sip::INVALID, zor::sip::KDCallMode_Invalid, false, false, false},
        {zor::sip::FINISHED, zor::sip::KDCallMode_Idle, false, false, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        ResetRecordingCall& call = Make("s" + std::to_string(index++), c.state, c.mode);
        CallPtr shared = calls->GetCall(&call);
        EXPECT_EQ(Calls::IsActiveCall(shared), c.active);
        EXPECT_EQ(calls->GetFirstRingingCall() == shared, c.ringing);
        EXPECT_EQ(calls->GetFirstLocalHeldCall() == shared, c.locallyHeld);
        // Alone in the collection, the call is the only candidate.
        EXPECT_EQ(calls->HasActiveCall(nullptr), c.active);
        EXPECT_FALSE(calls->HasActiveCall(&call));
        ASSERT_TRUE(calls->RemoveCall(call.GetCallId()));
    }

    Make("rdp", zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active, zor::sip::SIP_RDP);
    ResetRecordingCall& plain = Make("plain", zor::sip::ESTABLISHED);
    Make("ring1", zor::sip::RECV_RINGING);
    Make("ring2", zor::sip::RECV_RINGING);
    Make("held", zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold);
    EXPECT_EQ(calls->GetActiveCallsCount(), 2u);
    EXPECT_EQ(calls->CountRingingCalls(), 2u);
    EXPECT_EQ(calls->CountLocalHeldCalls(), 1u);
    EXPECT_EQ(calls->GetFirstRingingCall()->GetCallId(), "ring1");
    EXPECT_TRUE(calls->HasActiveRDPCall(&plain));
    EXPECT_FALSE(calls->HasActiveRDPCall(calls->GetCallById("rdp").get()));
}

}  // namespace

namespace {

// Records the call reports it gets.
class CallReports : public EndpointCallEventHandlerDefaultImpl {
public:
    void OnCallState(const CallPtr& call, zor::sip::KDCallState state, zor::sip::KDCallMode mode,
                     zor::sip::KDCallMode next, KDCallReasonCode reason, long code) override {
        got.push_back(call->GetCallId() + ":state " + std::to_string(state) + " " +
                      std::to_string(mode) + " " + std::to_string(next) + " " +
                      std::to_string(static_cast<int>(reason)) + " " + std::to_string(code));
    }
    void OnTransferOffered(const CallPtr& call, const std::string& url,
                           const std::string& name) override {
        got.push_back(call->GetCallId() + ":transfer " + url + " " + name);
    }
    void OnOutgoingPresentationState(const CallPtr& call, KDPresentationState state,
                                     KDPresentationReasonCode reason) override {
        got.push_back(call->GetCallId() + ":presentation " +
                      std::to_string(static_cast<int>(state)) + " " +
                      std::to_string(static_cast<int>(reason)));
    }
    Journal got;
};

class Reports : public EndpointEventHandlerDefaultImpl {
public:
    void OnOutgoingCall(const CallPtr& call) override { got.push_back(call->GetCallId()); }
    Journal got;
};

TEST_F(CallsTest, CallReportsReachTheCallsHandlersWithTheCallId) {
    auto& category = zor::log::Category::GetInstance("endpointcall::events");
    auto recorder = std::make_unique<zor::log::test::RecordingAppender>();
    auto* appender = recorder.get();
    category.AddAppender(std::move(recorder));
    category.SetPriority(Priority::Trace);

    CallPtr call = calls->CreateCall("cid-7", zor::sip::SIP_STANDARD);
    CallReports reports;
    call->AddHandler(&reports);
    call->RaiseEvent(endpointcall::events::CallStateChangedEvent(), call, zor::sip::ESTABLISHED,
                     zor::sip::KDCallMode_Active, zor::sip::KDCallMode_LocalHold,
                     static_cast<KDCallReasonCode>(4), 200L);
    call->RaiseEvent(endpointcall::events::TransferOfferedEvent(), call,
                     std::string("sip:carol@example.com"), std::string("Carol"));
    call->RaiseEvent(endpointcall::events::OutgoingPresentationStateChangedEvent(), call,
                     static_cast<KDPresentationState>(3), static_cast<KDPresentationReasonCode>(0));
    // No call: nothing reaches the handler.
    call->RaiseEvent(endpointcall::events::FECCStateUpdatedEvent(), CallPtr());

    EXPECT_EQ(reports.got,
              (Journal{"cid-7:state 10 2 3 4 200", "cid-7:transfer sip:carol@example.com Carol",
                       "cid-7:presentation 3 0"}));
    Journal lines;
    for (const auto& event : appender->Events()) {
        lines.emplace_back(event->data(), event->size());
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "operator(). => Try raise OnCallState event. Call ID = cid-7");
    EXPECT_EQ(lines[1],
              "operator(). => Try raise OnTransferOffered event. Call ID = cid-7. Target URI = "
              "sip:carol@example.com. Target DisplName = Carol");
    EXPECT_EQ(lines[2],
              "operator(). => Try raise OnOutgoingPresentationState event. Call ID = cid-7. "
              "Presentation State = 3. Reason = 0");
    EXPECT_EQ(lines[3].rfind("operator(): Invalid arguments. Handler = ", 0), 0u);
    EXPECT_EQ(lines[3].substr(lines[3].size() - 10), ". Call = 0");
    call->RemoveHandler(&reports);

    // The endpoint's own source takes the endpoint's event classes.
    Reports endpointReports;
    endpoint->EndpointBase::EndpointEvents::AddHandler(&endpointReports);
    endpoint->EndpointBase::EndpointEvents::RaiseEvent(endpoint::events::OutgoingCallEvent(), call);
    EXPECT_EQ(endpointReports.got, (Journal{"cid-7"}));
    endpoint->EndpointBase::EndpointEvents::RemoveHandler(&endpointReports);

    category.remove_all_appenders();
    category.SetPriority(Priority::NotSet);
}

// A call handler that may come first, keep the report from the others, or throw.
class RankedCallHandler : public EndpointCallEventHandlerDefaultImpl {
public:
    RankedCallHandler(std::string name, Journal& journal)
        : m_name(std::move(name)), m_journal(journal) {}

    bool IsPriorityHandler() const override { return priority; }
    bool IsEventPropagationAllowed() const override { return propagate; }
    void OnTransferNegativeResponse(const CallPtr& call) override {
        Got("refused " + call->GetCallId());
    }
    void OnUpdatedFECCState(const CallPtr& call) override { Got("fecc " + call->GetCallId()); }

    bool priority = false;
    bool propagate = true;
    bool throws = false;

private:
    void Got(const std::string& what) {
        m_journal.push_back(m_name + ":" + what);
        if (throws) {
            throw std::runtime_error("handler failed");
        }
    }

    std::string m_name;
    Journal& m_journal;
};

TEST_F(CallsTest, CallReportsOutliveAThrowingHandlerStopAtAPriorityHandlerAndNeedAHandler) {
    auto& category = zor::log::Category::GetInstance("endpointcall::events");
    auto recorder = std::make_unique<zor::log::test::RecordingAppender>();
    auto* appender = recorder.get();
    category.AddAppender(std::move(recorder));
    category.SetPriority(Priority::Trace);
    auto lines = [&] {
        Journal got;
        for (const auto& event : appender->Events()) {
            got.emplace_back(event->data(), event->size());
        }
        return got;
    };
    Journal reached;
    RankedCallHandler first("first", reached);
    RankedCallHandler other("other", reached);
    first.priority = true;
    first.throws = true;
    CallPtr call = calls->CreateCall("cid-8", zor::sip::SIP_STANDARD);
    call->AddHandler(&first);
    call->AddHandler(&other);

    // The throw is logged under the handler method's name and the next handler still gets the
    // report.
    call->RaiseEvent(endpointcall::events::TransferNegativeResponseEvent(), call);
    EXPECT_EQ(reached, (Journal{"first:refused cid-8", "other:refused cid-8"}));
    EXPECT_EQ(
        lines(),
        (Journal{"operator(). => Try raise TransferNegativeResponseEvent event. Call ID = cid-8",
                 "operator(): Failed to raise OnTransferNegativeResponse event",
                 "operator(). => Try raise TransferNegativeResponseEvent event. Call ID = cid-8"}));

    // A priority handler that stops the report keeps it from the others.
    reached.clear();
    first.throws = false;
    first.propagate = false;
    call->RaiseEvent(endpointcall::events::FECCStateUpdatedEvent(), call);
    EXPECT_EQ(reached, (Journal{"first:fecc cid-8"}));
    EXPECT_EQ(lines().size(), 4u);

    // Without a handler only the error line is written, naming the call.
    char callBits[16];
    std::snprintf(callBits, sizeof callBits, "%x",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(call.get())));
    endpointcall::events::FECCStateUpdatedEvent()(nullptr, call);
    EXPECT_EQ(lines().back(),
              std::string("operator(): Invalid arguments. Handler = 0. Call = ") + callBits);
    EXPECT_EQ(lines().size(), 5u);
    EXPECT_EQ(reached, (Journal{"first:fecc cid-8"}));

    call->RemoveHandler(&other);
    call->RemoveHandler(&first);
    category.remove_all_appenders();
    category.SetPriority(Priority::NotSet);
}

}  // namespace
