// The H.323 registration facade over a fake engine registration: every
// operation against every case, the setter's conversions, and identity.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/ZVMEH323RegistrationImpl.h"
#include "FacadeTestSupport.h"
#include "FacadeTraces.h"
#include "RootCapture.h"
#include "ZVME/ZVME.h"
#include "zor/base/Exception.h"
#include "zor/log/Event.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using facade::test::Describe;

// The value picks both what the fake does and which column of Row::expected applies, so the order
// here, in kCaseNames and in each row must agree. The fake itself acts on EngineFalse,
// ParameterThrows and Throws; the test loop sets up NoEngine and RootGone. kCases must stay last,
// since it sizes the arrays and ends the loop.
enum Case { Normal, NoEngine, EngineFalse, ParameterThrows, Throws, RootGone, kCases };
const char* const kCaseNames[kCases] = {"normal",          "no engine object",
                                        "engine false",    "parameter exception",
                                        "other exception", "root gone"};

// Passed in by the "every value" row and then searched for in each captured log message, so the
// text has to be one that no other log output would contain.
constexpr const char* kPassword = "h323-Secret-77";

// Keeps an absent value apart from an empty or zero one: nullopt gives "-", an empty string gives
// "''" and 0 gives "0". A bool comes out as 1 or 0.
template <class T>
std::string Text(const std::optional<T>& value) {
    if (!value) {
        return "-";
    }
    // Has to be decided at compile time: std::to_string has no overload for std::string, so a
    // plain if would not compile for texts.
    if constexpr (std::is_same_v<T, std::string>) {
        return "'" + *value + "'";
    } else {
        return std::to_string(*value);
    }
}

// Answers, answers false or throws as the case says; touched on "DefDisp"
// only.
class FakeH323Registration : public H323Registration {
public:
    explicit FakeH323Registration(Case mode) : m_mode(mode) {}

    // Touch comes first so that the call is recorded even when the answer is false. It returns
    // true or throws, so the result is that of Answer alone.
    bool Enable() override { return Touch("Enable") && Answer(); }
    bool Disable() override { return Touch("Disable") && Answer(); }
    bool RegisterNow() override { return Touch("RegisterNow") && Answer(); }
    bool SetRegistration(const std::optional<std::string>& host, std::optional<long> port,
                         const std::optional<std::string>& alias,
                         const std::optional<std::string>& extension,
                         const std::optional<std::string>& id, std::optional<bool> usePassword,
                         const std::optional<std::string>& password,
                         std::optional<bool> savePassword, std::optional<long> ttl) override {
        // All nine arguments go into one text in parameter order, so a single comparison shows a
        // swapped, lost or converted value.
        return Touch("SetRegistration " + Text(host) + " " + Text(port) + " " + Text(alias) + " " +
                     Text(extension) + " " + Text(id) + " " + Text(usePassword) + " " +
                     Text(password) + " " + Text(savePassword) + " " + Text(ttl)) &&
               Answer();
    }
    // The getters don't consult Answer, so in the table their "engine false" column equals the
    // normal one.
    bool IsEnabled() const override { return Touch("IsEnabled"); }
    KDH323RegistrationState GetState() const override {
        Touch("GetState");
        return KDH323RegistrationState(3);
    }
    KDH323RegistrationReasonCode GetReasonCode() const override {
        Touch("GetReasonCode");
        // A negative number, which shows that the sign survives the way through the facade.
        return KDH323RegistrationReasonCode(-7);
    }
    std::string GetGatekeeperHost() const override {
        Touch("GetGatekeeperHost");
        // The byte 0xFF never occurs in valid UTF-8. The row expects EF BF BD in its place, the
        // encoding of U+FFFD, so the facade must repair engine text before handing it out.
        return "gk.example\xff";
    }
    long GetGatekeeperPort() const override {
        Touch("GetGatekeeperPort");
        return 1719;
    }
    std::string GetGatekeeperAlias() const override {
        Touch("GetGatekeeperAlias");
        return "alice";
    }
    std::string GetExtension() const override {
        Touch("GetExtension");
        return "4711";
    }
    std::string GetGatekeeperID() const override {
        Touch("GetGatekeeperID");
        return "GK-1";
    }
    bool GetUsePassword() const override { return Touch("GetUsePassword"); }
    long GetTTL() const override {
        Touch("GetTTL");
        return 3600;
    }

    // Mutable because the const getters record too. There is no lock: the test reads both fields
    // inside a SyncCall on the dispatcher whose thread writes them.
    mutable std::vector<std::string> calls;
    mutable std::thread::id thread;

private:
    // Records before it throws, so a call that ends in an exception still counts as having reached
    // the engine, which the test loop checks.
    bool Touch(std::string call) const {
        calls.push_back(std::move(call));
        thread = std::this_thread::get_id();
        if (m_mode == ParameterThrows) {
            throw zor::base::InvalidParameterException(
                zor::base::InvalidParameterException::InvalidValue, 2, "PORT");
        }
        if (m_mode == Throws) {
            // The text and the code 42 both reappear in BUSY; change them together.
            throw zor::base::InvalidOperationException("no gatekeeper", 42);
        }
        return true;
    }
    // Not reached in the throwing cases, as Touch has already left by exception.
    bool Answer() const { return m_mode != EngineFalse; }

    const Case m_mode;
};

// Macros rather than constants because adjacent literals are joined at compile time:
// PARAM("enable") becomes "error -1  enable [2 PORT 9]". The argument must therefore be a literal
// itself. The 2 and PORT come from the exception thrown in Touch.
#define PARAM(sel) "error -1  " sel " [2 PORT 9]"
#define BUSY "error 0 engine 42 \"no gatekeeper\""
#define GONE "error 0 \"engine terminated\""
#define SET_SEL "setH323Registration:port:alias:extension:ID:usePassword:password:savePassword:TTL:"

struct Row {
    const char* name;
    const char* traced;  // the getter's trace record, or null
    // A plain function pointer, so the lambdas in the table can't capture; each holds its own
    // inputs.
    std::string (*run)(ZVMEH323RegistrationImpl&);
    // Indexed by Case. A row must give all six texts, as a missing one would be a null pointer in
    // the comparison.
    const char* expected[kCases];
    // The loop expects exactly this one call in the engine false and throwing cases as well.
    const char* engineCall;  // what the engine got in the normal case
};

// Operations answer "error 0" both without an engine object and when the engine says false.
// Getters have no error to return: they fall back to 0 or an empty text without an engine, after
// an exception and once the root is gone.
const Row kRows[] = {
    {"enable",
     nullptr,
     [](ZVMEH323RegistrationImpl& o) { return Describe(o.enable()); },
     {"ok", "error 0", "error 0", PARAM("enable"), BUSY, GONE},
     "Enable"},
    {"disable",
     nullptr,
     [](ZVMEH323RegistrationImpl& o) { return Describe(o.disable()); },
     {"ok", "error 0", "error 0", PARAM("disable"), BUSY, GONE},
     "Disable"},
    {"registerNow",
     nullptr,
     [](ZVMEH323RegistrationImpl& o) { return Describe(o.registerNow()); },
     {"ok", "error 0", "error 0", PARAM("registerNow"), BUSY, GONE},
     "RegisterNow"},
    {"setter, every value",
     nullptr,
     [](ZVMEH323RegistrationImpl& o) {
         // The two flags differ, true and false, so exchanging them would show as 0 and 1 changing
         // places in the recorded call.
         return Describe(o.setH323Registration("gk.example", 1719, "alice", "4711", "GK-1", true,
                                               kPassword, false, 300));
     },
     {"ok", "error 0", "error 0", PARAM(SET_SEL), BUSY, GONE},
     "SetRegistration 'gk.example' 1719 'alice' '4711' 'GK-1' 1 'h323-Secret-77' 0 300"},
    {"setter, nothing given",
     nullptr,
     [](ZVMEH323RegistrationImpl& o) {
         // Absent values must reach the engine as absent, hence nine dashes and no empty texts or
         // zeros.
         return Describe(o.setH323Registration(std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt));
     },
     {"ok", "error 0", "error 0", PARAM(SET_SEL), BUSY, GONE},
     "SetRegistration - - - - - - - - -"},
    {"setter, empty texts and zeros",
     nullptr,
     [](ZVMEH323RegistrationImpl& o) {
         // The counterpart of the row above: empty texts, false and 0 are given values and must
         // not turn into absent ones.
         return Describe(o.setH323Registration("", 0, "", "", "", false, "", false, 0));
     },
     {"ok", "error 0", "error 0", PARAM(SET_SEL), BUSY, GONE},
     "SetRegistration '' 0 '' '' '' 0 '' 0 0"},
    {"state",
     "-[ZVMEH323RegistrationImpl state]",
     [](ZVMEH323RegistrationImpl& o) { return std::to_string(o.state()); },
     {"3", "0", "3", "0", "0", "0"},
     "GetState"},
    {"reasonCode",
     "-[ZVMEH323RegistrationImpl reasonCode]",
     [](ZVMEH323RegistrationImpl& o) { return std::to_string(o.reasonCode()); },
     {"-7", "0", "-7", "0", "0", "0"},
     "GetReasonCode"},
    {"enabled",
     "-[ZVMEH323RegistrationImpl enabled]",
     [](ZVMEH323RegistrationImpl& o) { return std::to_string(o.enabled()); },
     {"1", "0", "1", "0", "0", "0"},
     "IsEnabled"},
    {"gatekeeperHost",
     "-[ZVMEH323RegistrationImpl gatekeeperHost]",
     [](ZVMEH323RegistrationImpl& o) { return o.gatekeeperHost(); },
     {"gk.example\xEF\xBF\xBD", "", "gk.example\xEF\xBF\xBD", "", "", ""},
     "GetGatekeeperHost"},
    {"gatekeeperPort",
     "-[ZVMEH323RegistrationImpl gatekeeperPort]",
     [](ZVMEH323RegistrationImpl& o) { return std::to_string(o.gatekeeperPort()); },
     {"1719", "0", "1719", "0", "0", "0"},
     "GetGatekeeperPort"},
    {"gatekeeperAlias",
     "-[ZVMEH323RegistrationImpl gatekeeperAlias]",
     [](ZVMEH323RegistrationImpl& o) { return o.gatekeeperAlias(); },
     {"alice", "", "alice", "", "", ""},
     "GetGatekeeperAlias"},
    {"extension",
     "-[ZVMEH323RegistrationImpl extension]",
     [](ZVMEH323RegistrationImpl& o) { return o.extension(); },
     {"4711", "", "4711", "", "", ""},
     "GetExtension"},
    {"gatekeeperID",
     "-[ZVMEH323RegistrationImpl gatekeeperID]",
     [](ZVMEH323RegistrationImpl& o) { return o.gatekeeperID(); },
     {"GK-1", "", "GK-1", "", "", ""},
     "GetGatekeeperID"},
    {"usePassword",
     "-[ZVMEH323RegistrationImpl usePassword]",
     [](ZVMEH323RegistrationImpl& o) { return std::to_string(o.usePassword()); },
     {"1", "0", "1", "0", "0", "0"},
     "GetUsePassword"},
    {"TTL",
     "-[ZVMEH323RegistrationImpl TTL]",
     [](ZVMEH323RegistrationImpl& o) { return std::to_string(o.TTL()); },
     {"3600", "0", "3600", "0", "0", "0"},
     "GetTTL"},
};

#undef PARAM
#undef BUSY
#undef GONE
#undef SET_SEL

struct H323RegistrationFacadeTest : facade::test::ContextTest {};

TEST_F(H323RegistrationFacadeTest, EveryOperationAnswersEveryCase) {
    for (const Row& row : kRows) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(row.name) + ", " + kCaseNames[c]);
            // A context for each case, because SetNotAlive in the last case must not carry over
            // into the next row.
            facade::test::CaseContext each(queue);
            std::shared_ptr<FakeH323Registration> fake;
            if (c != NoEngine) {
                fake = std::make_shared<FakeH323Registration>(static_cast<Case>(c));
            }
            FakeH323Registration* engine = fake.get();
            // Built by the constructor, since the factory returns null for a null engine object
            // and the NoEngine case needs a facade without one.
            auto object = std::make_shared<ZVMEH323RegistrationImpl>(fake, each.context);
            // Only after construction, so the object starts with a live root and has to notice the
            // change at the call.
            if (c == RootGone) {
                each.root.SetNotAlive();
            }
            std::vector<std::string> traces;
            std::vector<std::string> messages;
            std::string result;
            {
                // The capture covers the facade call alone and ends before the test's own
                // dispatches below.
                zor::log::test::RootCapture capture("facade-h323");
                result = row.run(*object);
                for (const auto& event : capture.Events()) {
                    std::string message(event->data(), event->size());
                    // The trace check looks at this category and priority only, while messages
                    // keeps every record for the password search.
                    if (event->GetCategoryName() == "H323Registration" &&
                        event->GetPriority() == zor::log::Priority::Trace) {
                        traces.push_back(message);
                    }
                    messages.push_back(std::move(message));
                }
            }
            EXPECT_EQ(result, row.expected[c]);
            facade::test::ExpectTraced(traces, row.traced);
            // Runs for every row and case, so a password in an error record would be found too.
            for (const std::string& message : messages) {
                EXPECT_EQ(message.find(kPassword), std::string::npos) << message;
            }
            if (engine) {
                std::vector<std::string> calls;
                std::thread::id thread;
                std::thread::id defDisp;
                // Read on the dispatcher's thread, which orders the reads after the fake's writes
                // and also yields the thread id to compare with.
                context->Dispatcher()->SyncCall([&] {
                    calls = engine->calls;
                    thread = engine->thread;
                    defDisp = std::this_thread::get_id();
                });
                if (c == RootGone) {
                    EXPECT_TRUE(calls.empty());
                } else {
                    EXPECT_EQ(calls, std::vector<std::string>{row.engineCall});
                    EXPECT_EQ(thread, defDisp);
                }
            }
            // The facade goes before the fake, and the empty SyncCall then waits for work already
            // queued, so no release runs on into the next case.
            object.reset();
            fake.reset();
            context->Dispatcher()->SyncCall([] {});
        }
    }
}

TEST_F(H323RegistrationFacadeTest, IdentityAndTheFactory) {
    auto registration = std::make_shared<FakeH323Registration>(Normal);
    EXPECT_EQ(ZVMEH323RegistrationImpl::CreateFromH323Registration(nullptr, context), nullptr);
    auto first = ZVMEH323RegistrationImpl::CreateFromH323Registration(registration, context);
    auto second = ZVMEH323RegistrationImpl::CreateFromH323Registration(registration, context);
    ASSERT_NE(first, nullptr);
    // The factory makes a new facade at each call; that two of them stand for the same engine
    // object shows only through isImplementedBy.
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isImplementedBy(registration.get()));
    EXPECT_TRUE(second->isImplementedBy(registration.get()));
    EXPECT_FALSE(first->isImplementedBy(nullptr));
    // The comparison is with the engine object's address, so the facade's own address doesn't
    // match.
    EXPECT_FALSE(first->isImplementedBy(first.get()));
    EXPECT_EQ(first->Errors(), nullptr);  // no validation collector
    char address[32];
    // The text that %p gives depends on the platform, so the expected address is formatted here
    // instead of assuming a notation.
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(registration.get()));
    EXPECT_EQ(first->description(),
              std::string("Class: ZVMEH323RegistrationImpl, Superclass: ZVMEObject, Implementor: "
                          "name=H323Registration, ptr=") +
                  address);
}

}  // namespace
