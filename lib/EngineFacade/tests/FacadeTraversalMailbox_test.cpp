// The firewall traversal, mailbox, message summary and Microsoft UC
// extensions facades over their engine objects: every operation against
// every case, the server and transport-type checks, and the mailbox URI rule.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/ZVMEIceFirewallTraversalImpl.h"
#include "EngineFacade/ZVMEMWIMailboxImpl.h"
#include "EngineFacade/ZVMEMessagesSummaryImpl.h"
#include "EngineFacade/ZVMEMicrosoftUCExtensionsImpl.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "FakeIceEndpoint.h"
#include "RefusingSettingsStore.h"
#include "RootCapture.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Event.h"

namespace {

using facade::test::Describe;
using zor::fwt::IceFirewallTraversal;

#define GONE "error 0 \"engine terminated\""
#define SETTER "setFirewallTraversal:turnServer:username:password:transportTypes:"
#define INVALID "error -1 ZVMEIceFirewallTraversal " SETTER

// The cases an engine object of these classes can meet. None of their
// engine operations throws: the parameter and other exception cases of the
// dispatch cannot arise here.
enum Case { Normal, NoEngine, EngineFalse, RootGone, kCases };
const char* const kCaseNames[kCases] = {"normal", "no engine object",
                                        "engine false (store refuses)", "root gone"};

template <class Object>
struct Row {
    const char* name;
    const char* traced;  // the getter's trace record, or null
    std::function<std::string(Object&)> run;
    // Null where the case does not apply.
    const char* expected[kCases];
};

// `run` writes through the pointer it is given: it runs before the value is
// read.
template <class Run>
std::string Flag(Run&& run, bool initial) {
    bool value = initial;
    const ZVMEErrorPtr error = run(&value);
    return Describe(error) + " " + std::to_string(value ? 1 : 0);
}

std::string Counts(const std::shared_ptr<ZVMEMessagesSummary>& summary) {
    if (!summary) {
        return "null";
    }
    return std::to_string(summary->newRegular()) + "/" + std::to_string(summary->newUrgent()) +
           "/" + std::to_string(summary->oldRegular()) + "/" + std::to_string(summary->oldUrgent());
}

struct TraversalMailboxTest : facade::test::ContextTest {
    zor::base::SettingsIO Store(Case c) {
        if (c == EngineFalse) {
            return zor::base::SettingsIO(std::make_unique<zor::test::RefusingSettingsStore>("r"));
        }
        return zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"));
    }
    // A firewall traversal on a fake endpoint (kept until the engine object
    // goes), ICE off so that nothing resolves, and a configuration set.
    std::shared_ptr<IceFirewallTraversal> MakeTraversal(Case c) {
        std::shared_ptr<IceFirewallTraversal> traversal;
        context->Dispatcher()->SyncCall([&] {
            auto endpoint = std::make_shared<zor::fwt::test::FakeIceEndpoint>();
            traversal = std::shared_ptr<IceFirewallTraversal>(
                new IceFirewallTraversal(*endpoint, Store(c).CreateSubkeySettingsIO("ICE")),
                [endpoint](IceFirewallTraversal* p) { delete p; });
            traversal->EnableICE(false);
            traversal->SetFirewallTraversal("192.0.2.1", "198.51.100.7", "alice", "secret", 3L);
        });
        return traversal;
    }
    // A mailbox without an endpoint: audio "2/8 (0/2)", video only one old
    // urgent message.
    std::shared_ptr<MWI::Mailbox> MakeMailbox(Case c) {
        std::shared_ptr<MWI::Mailbox> mailbox;
        context->Dispatcher()->SyncCall([&] {
            mailbox = std::make_shared<MWI::Mailbox>(
                Store(c).CreateSubkeySettingsIO(MWI::Mailbox::SETTINGS_KEY), nullptr);
            *mailbox->GetMessagesSummary(KDMBT_Audio) = {2, 0, 8, 2};
            mailbox->GetMessagesSummary(KDMBT_Video)->oldUrgentMessages = 1;
        });
        return mailbox;
    }

    // Every row against every case that applies: the result, the getters'
    // trace records on the class's category (and no other record there).
    template <class Object, class Engine, std::size_t N>
    void RunTable(const Row<Object> (&rows)[N], const char* category,
                  const std::function<std::shared_ptr<Engine>(Case)>& make) {
        for (const auto& row : rows) {
            for (int c = 0; c < kCases; ++c) {
                if (row.expected[c] == nullptr) {
                    continue;
                }
                SCOPED_TRACE(std::string(row.name) + ", " + kCaseNames[c]);
                facade::test::CaseContext each(queue);
                std::shared_ptr<Engine> engine;
                if (c != NoEngine) {
                    engine = make(static_cast<Case>(c));
                }
                auto object = std::make_shared<Object>(engine, each.context);
                if (c == RootGone) {
                    each.root.SetNotAlive();
                }
                std::vector<std::string> records;
                std::string result;
                {
                    zor::log::test::RootCapture capture("facade-traversal-mailbox");
                    result = row.run(*object);
                    for (const auto& event : capture.Events()) {
                        if (event->GetCategoryName() == category) {
                            records.emplace_back(event->data(), event->size());
                        }
                    }
                }
                EXPECT_EQ(result, row.expected[c]);
                if (row.traced) {
                    EXPECT_EQ(records, std::vector<std::string>{row.traced});
                } else {
                    EXPECT_TRUE(records.empty()) << records.front();
                }
                context->Dispatcher()->SyncCall([&] { engine.reset(); });
                object.reset();
                context->Dispatcher()->SyncCall([] {});
            }
        }
    }

    zor::test::TempDir dir;
};

using Traversal = ZVMEIceFirewallTraversalImpl;
const Row<Traversal> kTraversalRows[] = {
    {"isIceEnabled:",
     nullptr,
     [](Traversal& o) { return Flag([&](bool* b) { return o.isIceEnabled(b); }, true); },
     {"ok 0", "error 0 1", "ok 0", GONE " 1"}},
    {"isIceEnabled: without a pointer",
     nullptr,
     [](Traversal& o) { return Describe(o.isIceEnabled(nullptr)); },
     {"error 0", "error 0", "error 0", "error 0"}},
    {"enableICE:",
     nullptr,
     [](Traversal& o) { return Describe(o.enableICE(false)); },
     {"ok", "error 0", "error 0", GONE}},
    {"configuredStunServer",
     "-[ZVMEIceFirewallTraversalImpl configuredStunServer]",
     [](Traversal& o) { return o.configuredStunServer(); },
     {"192.0.2.1", "", "192.0.2.1", ""}},
    {"configuredTurnServer",
     "-[ZVMEIceFirewallTraversalImpl configuredTurnServer]",
     [](Traversal& o) { return o.configuredTurnServer(); },
     {"198.51.100.7", "", "198.51.100.7", ""}},
    {"username",
     "-[ZVMEIceFirewallTraversalImpl username]",
     [](Traversal& o) { return o.username(); },
     {"alice", "", "alice", ""}},
    {"password",
     "-[ZVMEIceFirewallTraversalImpl password]",
     [](Traversal& o) { return o.password(); },
     {"******", "", "******", ""}},
    {"transportTypes",
     "-[ZVMEIceFirewallTraversalImpl transportTypes]",
     [](Traversal& o) { return std::to_string(o.transportTypes()); },
     {"3", "0", "3", "0"}},
    {"setFirewallTraversal:…",
     nullptr,
     [](Traversal& o) {
         return Describe(o.setFirewallTraversal("203.0.113.5", "turn.example.com", "bob", "pw", 9));
     },
     {"ok", "error 0", "ok", GONE}},
    {"setFirewallTraversal:… nothing given",
     nullptr,
     [](Traversal& o) {
         return Describe(o.setFirewallTraversal(std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt));
     },
     {"ok", "error 0", "ok", GONE}},
    {"setFirewallTraversal:… refused",
     nullptr,
     [](Traversal& o) {
         return Describe(o.setFirewallTraversal("a.example,b.example", std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt));
     },
     {INVALID " [1 stunServer 2 \"b.example\" at 10]", "error 0",
      INVALID " [1 stunServer 2 \"b.example\" at 10]", GONE}},
};

using MailboxImpl = ZVMEMWIMailboxImpl;
const Row<MailboxImpl> kMailboxRows[] = {
    {"enabled",
     "-[ZVMEMWIMailboxImpl enabled]",
     [](MailboxImpl& o) { return std::to_string(o.enabled()); },
     {"1", "0", "1", "0"}},
    {"preferredMailboxURI",
     "-[ZVMEMWIMailboxImpl preferredMailboxURI]",
     [](MailboxImpl& o) { return o.preferredMailboxURI(); },
     {"sip:123@localhost", "", "sip:123@localhost", ""}},
    {"mailboxURI",
     "-[ZVMEMWIMailboxImpl mailboxURI]",
     [](MailboxImpl& o) { return o.mailboxURI(); },
     {"sip:123@localhost", "", "sip:123@localhost", ""}},
    {"state",
     "-[ZVMEMWIMailboxImpl state]",
     [](MailboxImpl& o) { return std::to_string(o.state()); },
     {"3", "0", "3", "0"}},
    {"stateReason",
     "-[ZVMEMWIMailboxImpl stateReason]",
     [](MailboxImpl& o) { return std::to_string(o.stateReason()); },
     {"1", "0", "1", "0"}},
    {"setMailboxSettings:preferredMailboxURI:",
     nullptr,
     [](MailboxImpl& o) { return Describe(o.setMailboxSettings(true, "sip:vm@pbx.example")); },
     {"ok", "error 0", "error 0", GONE}},
    {"setMailboxSettings:preferredMailboxURI: nothing given",
     nullptr,
     [](MailboxImpl& o) { return Describe(o.setMailboxSettings(true, std::nullopt)); },
     {"ok", "error 0", "error 0", GONE}},
    {"setMailboxSettings:preferredMailboxURI: no SIP URI",
     nullptr,
     [](MailboxImpl& o) { return Describe(o.setMailboxSettings(false, "not a uri")); },
     {"error 0", "error 0", "error 0", GONE}},
    {"isMessageWaiting:error: only old urgent",
     nullptr,
     [](MailboxImpl& o) {
         ZVMEErrorPtr error;
         const bool waiting = o.isMessageWaiting(KDMBT_Video, &error);
         return Describe(error) + " " + std::to_string(waiting);
     },
     {"ok 1", "error 0 0", "ok 1", GONE " 0"}},
    {"isMessageWaiting:error: nothing waiting, no error pointer",
     nullptr,
     [](MailboxImpl& o) { return std::to_string(o.isMessageWaiting(KDMBT_Fax, nullptr)); },
     {"0", "0", "0", "0"}},
    {"isMessageWaiting:error: no such type",
     nullptr,
     [](MailboxImpl& o) {
         ZVMEErrorPtr error;
         const bool waiting = o.isMessageWaiting(4, &error);
         return Describe(error) + " " + std::to_string(waiting);
     },
     {"ok 0", "error 0 0", "ok 0", GONE " 0"}},
    {"getMessagesSummary:error:",
     nullptr,
     [](MailboxImpl& o) {
         ZVMEErrorPtr error;
         const auto summary = o.getMessagesSummary(KDMBT_Audio, &error);
         return Describe(error) + " " + Counts(summary);
     },
     {"ok 2/0/8/2", "error 0 null", "ok 2/0/8/2", GONE " null"}},
    {"getMessagesSummary:error: no such type",
     nullptr,
     [](MailboxImpl& o) {
         ZVMEErrorPtr error;
         const auto summary = o.getMessagesSummary(-1, &error);
         return Describe(error) + " " + Counts(summary);
     },
     {"ok null", "error 0 null", "ok null", GONE " null"}},
};

using Summary = ZVMEMessagesSummaryImpl;
// A summary has no operation that can fail in the engine.
const Row<Summary> kSummaryRows[] = {
    {"newRegular",
     "-[ZVMEMessagesSummaryImpl newRegular]",
     [](Summary& o) { return std::to_string(o.newRegular()); },
     {"2", "0", nullptr, "0"}},
    {"newUrgent",
     "-[ZVMEMessagesSummaryImpl newUrgent]",
     [](Summary& o) { return std::to_string(o.newUrgent()); },
     {"1", "0", nullptr, "0"}},
    {"oldRegular",
     "-[ZVMEMessagesSummaryImpl oldRegular]",
     [](Summary& o) { return std::to_string(o.oldRegular()); },
     {"8", "0", nullptr, "0"}},
    {"oldUrgent",
     "-[ZVMEMessagesSummaryImpl oldUrgent]",
     [](Summary& o) { return std::to_string(o.oldUrgent()); },
     {"3", "0", nullptr, "0"}},
};

TEST_F(TraversalMailboxTest, FirewallTraversalOperationsAnswerEveryCase) {
    RunTable<Traversal, IceFirewallTraversal>(kTraversalRows, "IceFirewallTraversal",
                                              [this](Case c) { return MakeTraversal(c); });
}

TEST_F(TraversalMailboxTest, MailboxOperationsAnswerEveryCase) {
    RunTable<MailboxImpl, MWI::Mailbox>(kMailboxRows, "MWI::Mailbox",
                                        [this](Case c) { return MakeMailbox(c); });
}

TEST_F(TraversalMailboxTest, SummaryOperationsAnswerEveryCase) {
    RunTable<Summary, MWI::MessagesSummary>(kSummaryRows, "MWI::MessagesSummary", [](Case) {
        return std::make_shared<MWI::MessagesSummary>(MWI::MessagesSummary{2, 1, 8, 3});
    });
}

// The worked server texts: the one rule (one host name or dotted IPv4
// address, optional port) decides in the facade, with the offending text
// and where it stands.
TEST_F(TraversalMailboxTest, ServerTextsFollowTheEnginesRuleWithTheirPosition) {
    struct ServerRow {
        std::optional<std::string> stun;
        std::optional<std::string> turn;
        const char* result;
        const char* stored;  // stun, turn afterwards
    };
    const ServerRow rows[] = {
        // A list passes no more to be refused by the engine (was code 0).
        {"stun.example.com, 192.0.2.1", std::nullopt,
         INVALID " [1 stunServer 2 \"192.0.2.1\" at 18]", "192.0.2.1 198.51.100.7"},
        {"stun.example.com", std::nullopt, "ok", "stun.example.com 198.51.100.7"},
        {"203.0.113.9", std::nullopt, "ok", "203.0.113.9 198.51.100.7"},
        // A port is taken (was refused by the facade alone).
        {"stun.example.com:3478", std::nullopt, "ok", "stun.example.com:3478 198.51.100.7"},
        {"stun.example.com, host.", std::nullopt, INVALID " [1 stunServer 2 \"host.\" at 18]",
         "192.0.2.1 198.51.100.7"},
        // Only separators (was code 0 from the engine).
        {" , , ", std::nullopt, INVALID " [1 stunServer 2 \" , , \" at 0]",
         "192.0.2.1 198.51.100.7"},
        {" stun.example.com", std::nullopt, INVALID " [1 stunServer 2 \" stun.example.com\" at 0]",
         "192.0.2.1 198.51.100.7"},
        // Schemes (were taken by the facade, refused by the engine).
        {"https://stun.example.com", std::nullopt,
         INVALID " [1 stunServer 2 \"https://stun.example.com\" at 0]", "192.0.2.1 198.51.100.7"},
        {"stun_1.example.com", std::nullopt,
         INVALID " [1 stunServer 2 \"stun_1.example.com\" at 0]", "192.0.2.1 198.51.100.7"},
        // IPv6 stays refused.
        {"[2001:db8::1]:3478", std::nullopt,
         INVALID " [1 stunServer 2 \"[2001:db8::1]:3478\" at 0]", "192.0.2.1 198.51.100.7"},
        {"2001:db8::1", std::nullopt, INVALID " [1 stunServer 2 \"2001:db8::1\" at 0]",
         "192.0.2.1 198.51.100.7"},
        {"192.0.2.300", std::nullopt, INVALID " [1 stunServer 2 \"192.0.2.300\" at 0]",
         "192.0.2.1 198.51.100.7"},
        {std::nullopt, "turn.example.com, 10.0.0.1:443",
         INVALID " [2 turnServer 2 \"10.0.0.1:443\" at 18]", "192.0.2.1 198.51.100.7"},
        {"", "", "ok", " "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stun.value_or("(none)") + " / " + row.turn.value_or("(none)"));
        auto engine = MakeTraversal(Normal);
        {
            ZVMEIceFirewallTraversalImpl object(engine, context);
            EXPECT_EQ(Describe(object.setFirewallTraversal(row.stun, row.turn, std::nullopt,
                                                           std::nullopt, std::nullopt)),
                      row.result);
            const std::string stun = object.configuredStunServer();
            EXPECT_EQ(stun + " " + object.configuredTurnServer(), row.stored);
        }
        context->Dispatcher()->SyncCall([&] { engine.reset(); });
    }
}

TEST_F(TraversalMailboxTest, TransportTypesPassOnlyWithoutTheFlag4BelowFifteen) {
    auto engine = MakeTraversal(Normal);
    ZVMEIceFirewallTraversalImpl object(engine, context);
    for (int types = -1; types <= 16; ++types) {
        SCOPED_TRACE(types);
        const bool valid = types >= 0 && types <= 14 && (types & 4) == 0;
        const int before = object.transportTypes();
        std::vector<std::string> errors;
        std::string result;
        {
            zor::log::test::RootCapture capture("facade-transport-types");
            result = Describe(object.setFirewallTraversal(std::nullopt, std::nullopt, std::nullopt,
                                                          std::nullopt, types));
            for (const auto& event : capture.Events()) {
                if (event->GetCategoryName() == std::string("IceFirewallTraversal") &&
                    event->GetPriority() == zor::log::Priority::Error) {
                    errors.emplace_back(event->data(), event->size());
                }
            }
        }
        if (valid) {
            EXPECT_EQ(result, "ok");
            EXPECT_TRUE(errors.empty());
            // 0 leaves them as they were.
            EXPECT_EQ(object.transportTypes(), types == 0 ? before : types);
        } else {
            EXPECT_EQ(result, INVALID " [5 transportTypes 7]");
            EXPECT_EQ(errors, std::vector<std::string>{"-[ZVMEIceFirewallTraversalImpl " SETTER
                                                       "]: invalid transportTypes argument"});
            EXPECT_EQ(object.transportTypes(), before);
        }
    }
    for (int types : {4, 5, 12, 15}) {
        EXPECT_EQ(Describe(object.setFirewallTraversal(std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt, types)),
                  INVALID " [5 transportTypes 7]");
    }
    context->Dispatcher()->SyncCall([&] { engine.reset(); });
}

TEST_F(TraversalMailboxTest, ThreeBadArgumentsGiveOneErrorWithThreeEntriesAndChangeNothing) {
    auto engine = MakeTraversal(Normal);
    ZVMEIceFirewallTraversalImpl object(engine, context);
    const ZVMEErrorPtr error = object.setFirewallTraversal(
        "stun.example.com:99999", "https://turn.example.com", "carol", "other", 12);
    EXPECT_EQ(Describe(error), INVALID
              " [1 stunServer 2 \"stun.example.com:99999\" at 0]"
              " [2 turnServer 2 \"https://turn.example.com\" at 0]"
              " [5 transportTypes 7]");
    ASSERT_NE(error, nullptr);
    const auto entries = error->validationErrors()->allObjects();
    ASSERT_EQ(entries.size(), 3u);
    for (int i : {0, 1}) {
        auto text = std::dynamic_pointer_cast<ZVMEStringValidationError>(entries[i]);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->errorDescription(), "Invalid syntax");
        EXPECT_EQ(text->maxLength(), -1);
        EXPECT_TRUE(text->mustBeNonEmpty());
    }
    EXPECT_EQ(entries[2]->errorDescription(), "Enumeration out of range");
    EXPECT_EQ(error->validationErrors()->interfaceID(), "CB3D3161-1B4B-4A35-AB2F-6EB29E285FFD");
    EXPECT_EQ(object.configuredStunServer(), "192.0.2.1");
    EXPECT_EQ(object.configuredTurnServer(), "198.51.100.7");
    EXPECT_EQ(object.username(), "alice");
    EXPECT_EQ(object.transportTypes(), 3);
    context->Dispatcher()->SyncCall([&] { engine.reset(); });
}

// Threads calling the setter on one object at once never mix their entries:
// each error holds exactly the entries of its own arguments.
TEST_F(TraversalMailboxTest, ConcurrentSettersKeepTheirOwnEntries) {
    auto engine = MakeTraversal(Normal);
    auto object = std::make_shared<ZVMEIceFirewallTraversalImpl>(engine, context);
    constexpr int kThreads = 6;
    constexpr int kCalls = 40;
    std::atomic<int> finished{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                const std::string host = "h" + std::to_string(t) + "-" + std::to_string(i);
                // Even threads: a bad STUN server; odd ones: bad TURN server and
                // transport types; every third call is valid.
                ZVMEErrorPtr error;
                std::string expected;
                if (i % 3 == 0) {
                    error = object->setFirewallTraversal(std::nullopt, std::nullopt, host,
                                                         std::nullopt, std::nullopt);
                    expected = "ok";
                } else if (t % 2 == 0) {
                    error = object->setFirewallTraversal(host + ".example:x", std::nullopt,
                                                         std::nullopt, std::nullopt, std::nullopt);
                    expected = INVALID " [1 stunServer 2 \"" + host + ".example:x\" at 0]";
                } else {
                    error = object->setFirewallTraversal(std::nullopt, "a," + host, std::nullopt,
                                                         std::nullopt, 4 + 8 * (i % 2));
                    expected = INVALID " [2 turnServer 2 \"" + host +
                               "\" at 2]"
                               " [5 transportTypes 7]";
                }
                if (Describe(error) != expected) {
                    ++wrong;
                }
            }
            ++finished;
        });
    }
    EXPECT_TRUE(facade::test::RunUntilFinished(*queue, finished, kThreads, threads,
                                               std::chrono::seconds(60)));
    EXPECT_EQ(wrong.load(), 0);
    object.reset();
    context->Dispatcher()->SyncCall([&] { engine.reset(); });
}

TEST_F(TraversalMailboxTest, ThePasswordAnswersOnlyWhetherOneIsSet) {
    auto engine = MakeTraversal(Normal);
    ZVMEIceFirewallTraversalImpl object(engine, context);
    EXPECT_EQ(object.password(), "******");
    ASSERT_EQ(object.setFirewallTraversal(std::nullopt, std::nullopt, std::nullopt, "", 0),
              nullptr);
    EXPECT_EQ(object.password(), "");
    ASSERT_EQ(object.setFirewallTraversal(std::nullopt, std::nullopt, std::nullopt, "n3w", 0),
              nullptr);
    EXPECT_EQ(object.password(), "******");
    std::string stored;
    context->Dispatcher()->SyncCall([&] {
        stored = engine->GetPassword();
        engine.reset();
    });
    EXPECT_EQ(stored, "n3w");
}

// A text that is no SIP URI is refused before the mailbox stores it (the
// engine would keep the text and use an empty URI); the empty text clears.
TEST_F(TraversalMailboxTest, AMailboxURIThatIsNoSIPURIChangesNothing) {
    auto engine = MakeMailbox(Normal);
    ZVMEMWIMailboxImpl object(engine, context);
    ASSERT_EQ(object.setMailboxSettings(true, "sip:vm@pbx.example"), nullptr);
    const auto summary = object.getMessagesSummary(KDMBT_Audio, nullptr);
    EXPECT_EQ(Describe(object.setMailboxSettings(false, "not a uri")), "error 0");
    EXPECT_TRUE(object.enabled());
    EXPECT_EQ(object.preferredMailboxURI(), "sip:vm@pbx.example");
    EXPECT_EQ(object.mailboxURI(), "sip:vm@pbx.example");
    EXPECT_EQ(object.state(), KDMBS_Inactive);
    EXPECT_EQ(Counts(summary), "2/0/8/2");
    std::string written;
    context->Dispatcher()->SyncCall([&] {
        written = Store(Normal)
                      .CreateSubkeySettingsIO(MWI::Mailbox::SETTINGS_KEY)
                      .ReadString(MWI::Mailbox::MWI_PREFERED_MAILBOXURI);
    });
    EXPECT_EQ(written, "sip:vm@pbx.example");
    // Switched off: every count reads 0, through the objects made before.
    ASSERT_EQ(object.setMailboxSettings(false, std::nullopt), nullptr);
    EXPECT_FALSE(object.enabled());
    EXPECT_EQ(object.mailboxURI(), "");
    EXPECT_EQ(Counts(summary), "0/0/0/0");
    EXPECT_EQ(Counts(object.getMessagesSummary(KDMBT_Audio, nullptr)), "0/0/0/0");
    context->Dispatcher()->SyncCall([&] { engine.reset(); });
}

TEST_F(TraversalMailboxTest, EachSummaryCallMakesANewObjectOverTheOneRecord) {
    auto engine = MakeMailbox(Normal);
    ZVMEMWIMailboxImpl object(engine, context);
    const auto first = object.getMessagesSummary(KDMBT_Audio, nullptr);
    const auto second = object.getMessagesSummary(KDMBT_Audio, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    MWI::MessagesSummary* record = nullptr;
    context->Dispatcher()->SyncCall([&] {
        record = engine->GetMessagesSummary(KDMBT_Audio).get();
        record->newUrgentMessages = 5;
    });
    EXPECT_TRUE(first->isImplementedBy(record));
    EXPECT_TRUE(second->isImplementedBy(record));
    EXPECT_EQ(Counts(first), "2/5/8/2");
    EXPECT_EQ(Counts(second), "2/5/8/2");
    EXPECT_EQ(first->description().rfind("Class: ZVMEMessagesSummaryImpl, Superclass: ZVMEObject, "
                                         "Implementor: name=MWI::MessagesSummary, ptr=",
                                         0),
              0u);
    EXPECT_EQ(object.description().rfind("Class: ZVMEMWIMailboxImpl, Superclass: ZVMEObject, "
                                         "Implementor: name=MWI::Mailbox, ptr=",
                                         0),
              0u);
    context->Dispatcher()->SyncCall([&] { engine.reset(); });
}

TEST_F(TraversalMailboxTest, FactoriesAndIdentities) {
    EXPECT_EQ(ZVMEIceFirewallTraversalImpl::CreateFromIceFirewallTraversal(nullptr, context),
              nullptr);
    EXPECT_EQ(ZVMEMWIMailboxImpl::CreateFromMWIMailbox(nullptr, context), nullptr);
    EXPECT_EQ(ZVMEMessagesSummaryImpl::CreateFromMessagesSummary(nullptr, context), nullptr);
    EXPECT_EQ(ZVMEMicrosoftUCExtensionsImpl::CreateFromMicrosoftUCExtensions(nullptr, context),
              nullptr);
    auto engine = MakeTraversal(Normal);
    auto object = ZVMEIceFirewallTraversalImpl::CreateFromIceFirewallTraversal(engine, context);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->isImplementedBy(engine.get()));
    EXPECT_EQ(object->description().rfind("Class: ZVMEIceFirewallTraversalImpl, Superclass: "
                                          "ZVMEObject, Implementor: name=IceFirewallTraversal, "
                                          "ptr=",
                                          0),
              0u);
    ASSERT_NE(object->Errors(), nullptr);
    EXPECT_EQ(object->Errors()->InterfaceName(), "ZVMEIceFirewallTraversal");
    object.reset();
    context->Dispatcher()->SyncCall([&] { engine.reset(); });
}

// The UC extensions over the engine's own object of a started root, without
// Microsoft provisioning data.
struct UCExtensionsTest : TraversalMailboxTest {
    void SetUp() override {
        ASSERT_NE(engineRoot, nullptr);
        ASSERT_EQ(engineRoot->initialize("FacadeUCExtensions"), nullptr);
        auto endpoint = engineRoot->endpoint();
        ASSERT_NE(endpoint, nullptr);
        auto extensions = endpoint->microsoftUCExtensions();
        auto impl = std::dynamic_pointer_cast<ZVMEMicrosoftUCExtensionsImpl>(extensions);
        ASSERT_NE(impl, nullptr);
        uc = impl->Impl();
    }
    void TearDown() override {
        uc.reset();
        engineRoot.reset();
        queue->RunPending();
        TraversalMailboxTest::TearDown();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(std::chrono::seconds(20)));
    }
    std::shared_ptr<ZVMEMediaEngine> engineRoot = newZVMEMediaEngine(queue);
    std::shared_ptr<MicrosoftUCExtensions> uc;
};

using UC = ZVMEMicrosoftUCExtensionsImpl;
// Without provisioning data nothing of the engine says false or fails.
const Row<UC> kUCRows[] = {
    {"telephonyEnabled:",
     nullptr,
     [](UC& o) { return Flag([&](bool* b) { return o.telephonyEnabled(b); }, true); },
     {"ok 0", "error 0 1", nullptr, GONE " 1"}},
    {"telephonyEnabled: without a pointer",
     nullptr,
     [](UC& o) { return Describe(o.telephonyEnabled(nullptr)); },
     {"error 0", "error 0", nullptr, "error 0"}},
    {"isAudioVideoEnabled:",
     nullptr,
     [](UC& o) { return Flag([&](bool* b) { return o.isAudioVideoEnabled(b); }, false); },
     {"ok 1", "error 0 0", nullptr, GONE " 0"}},
    {"normalizeDialString:error:",
     nullptr,
     [](UC& o) {
         ZVMEErrorPtr error;
         const std::string text = o.normalizeDialString("+1 555 0100", &error);
         return Describe(error) + " " + text;
     },
     {"ok tel:+1 555 0100", "error 0 ", nullptr, GONE " "}},
    {"normalizeDialString:error: nothing given, no error pointer",
     nullptr,
     [](UC& o) { return o.normalizeDialString(std::nullopt, nullptr); },
     {"tel:", "", nullptr, ""}},
    {"isEmergencyDialString:error:",
     nullptr,
     [](UC& o) {
         ZVMEErrorPtr error;
         const bool emergency = o.isEmergencyDialString("911", &error);
         return Describe(error) + " " + std::to_string(emergency);
     },
     {"ok 0", "error 0 0", nullptr, GONE " 0"}},
};

TEST_F(UCExtensionsTest, OperationsAnswerEveryCase) {
    RunTable<UC, MicrosoftUCExtensions>(kUCRows, "MicrosoftUCExtensions",
                                        [this](Case) { return uc; });
}

#undef GONE
#undef SETTER
#undef INVALID

}  // namespace
