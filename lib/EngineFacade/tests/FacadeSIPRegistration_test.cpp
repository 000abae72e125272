// The SIP registration facade over the engine's registration on a store of
// its own: every operation against each case, the setter's checks with their
// worked values, and the start timer on the simulated clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/ZVMESIPRegistrationImpl.h"
#include "FacadeTestSupport.h"
#include "RegistrationTestSupport.h"
#include "RootCapture.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "zor/base/Exception.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Event.h"
#include "zor/net/Certificate.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SecureSettingsIO.h"

namespace {

using facade::test::Describe;
using zor::sip::SIPRegistration;

enum Case { Normal, NoEngine, EngineFalse, ParameterThrows, Throws, RootGone, kCases };
const char* const kCaseNames[kCases] = {"normal",          "no engine object",
                                        "engine false",    "parameter exception",
                                        "other exception", "root gone"};

#define BUSY "error 0 engine 42 \"busy\""
#define GONE "error 0 \"engine terminated\""
#define STORE "error -1 ZVMESIPRegistration "
#define ENTRY " [1 store 9]"

// Forwards to the file store; once `mode` says so, writes fail
// (EngineFalse) or every read and write throws.
class ModeSettings : public zor::base::SettingsIOImpl {
public:
    ModeSettings(std::shared_ptr<zor::base::SettingsIO> inner, std::shared_ptr<Case> mode)
        : SettingsIOImpl(inner->GetImpl().GetKey()), m_inner(std::move(inner)), m_mode(mode) {}
    std::unique_ptr<SettingsIOImpl> Clone() const override {
        return std::make_unique<ModeSettings>(m_inner, m_mode);
    }
    std::unique_ptr<SettingsIOImpl> CloneWithSubkey(const std::string& subkey) const override {
        return std::make_unique<ModeSettings>(
            std::make_shared<zor::base::SettingsIO>(m_inner->CreateSubkeySettingsIO(subkey)),
            m_mode);
    }
    long EnumSubkeys(std::vector<std::string>& names) const override {
        return Read().EnumSubkeys(names);
    }
    long EnumValues(std::vector<std::string>& names) const override {
        return Read().EnumValues(names);
    }
    long EnumValues(zor::base::json::Object& values) const override {
        return Read().EnumValues(values);
    }
    long DeleteSubkey(const std::string& key) override {
        long error = 0;
        return Write(error) ? m_inner->GetImpl().DeleteSubkey(key) : -1;
    }
    long ReadLong(const std::string& key, long minimum, long maximum,
                  long defaultValue) const override {
        return Read().ReadLong(key, minimum, maximum, defaultValue);
    }
    long ReadLong(const std::string& key, long defaultValue) const override {
        return Read().ReadLong(key, defaultValue);
    }
    bool WriteLong(const std::string& key, long value, long& error) override {
        return Write(error) && m_inner->GetImpl().WriteLong(key, value, error);
    }
    std::string ReadString(const std::string& key, const std::string& defaultValue) const override {
        return Read().ReadString(key, defaultValue);
    }
    bool WriteString(const std::string& key, const std::string& value, long& error) override {
        return Write(error) && m_inner->GetImpl().WriteString(key, value, error);
    }
    bool DeleteValue(const std::string& key, long& error) override {
        return Write(error) && m_inner->GetImpl().DeleteValue(key, error);
    }
    bool IsValueExist(const std::string& key) const override { return Read().IsValueExist(key); }
    zor::base::json::Value ReadValue(const std::string& key) const override {
        return Read().ReadValue(key);
    }
    bool WriteValue(const std::string& key, const zor::base::json::Value& value,
                    long& error) override {
        return Write(error) && m_inner->GetImpl().WriteValue(key, value, error);
    }

private:
    void Raise() const {
        if (*m_mode == ParameterThrows) {
            throw zor::base::InvalidParameterException(
                zor::base::InvalidParameterException::InvalidValue, 1, "store");
        }
        if (*m_mode == Throws) {
            throw zor::base::InvalidOperationException("busy", 42);
        }
    }
    zor::base::SettingsIOImpl& Read() const {
        Raise();
        return m_inner->GetImpl();
    }
    bool Write(long& error) const {
        Raise();
        if (*m_mode == EngineFalse) {
            error = 5;
            return false;
        }
        return true;
    }

    std::shared_ptr<zor::base::SettingsIO> m_inner;
    std::shared_ptr<Case> m_mode;
};

struct SIPRegistrationFacadeTest : facade::test::ContextTest {
    void TearDown() override {
        Dispatcher().SyncCall([this] { engines.clear(); });
        facade::test::ContextTest::TearDown();
    }
    zor::net::IOChannelDispatcher& Dispatcher() { return *context->Dispatcher(); }

    // A registration on a store of its own holding alice's account (not
    // enabled), its state poked to "not registered" after a 403, with a
    // client certificate in use and a token-service address.
    std::shared_ptr<SIPRegistration> MakeEngine(const std::shared_ptr<Case>& mode) {
        const std::string file = dir.Path("settings-" + std::to_string(engines.size()) + ".conf");
        zor::sip::SecureSettingsIO store(
            zor::base::SettingsIO(std::make_unique<ModeSettings>(
                std::make_shared<zor::base::SettingsIO>(
                    zor::base::SettingsIO::CreateFileSettingsIO(file).CreateSubkeySettingsIO(
                        "SIPRegistration")),
                mode)),
            std::make_shared<zor::sip::test::ReversingCipher>());
        std::shared_ptr<SIPRegistration> engine;
        Dispatcher().SyncCall([&] {
            engine = std::make_shared<SIPRegistration>(&endpoint, store);
            EXPECT_TRUE(engine->SetSIPRegistration(
                std::string("sip:alice@192.0.2.2"), std::string("sip:192.0.2.2;transport=udp"),
                std::string("alice\xff"), std::string("secret-7"), 3600, 120, 300, true, true,
                std::nullopt, std::nullopt));
            auto& c = engine->GetContext();
            c.m_nState = zor::sip::KD_NotRegistered;
            c.m_nReasonCode = zor::sip::KDSR_Forbidden;
            c.m_nSipStatus = 403;
            c.m_sSTSURI = "https://sts.example.com/t";
            c.m_pClientCertificate = std::make_shared<zor::net::CertificateWrapper>();
            engines.push_back(engine);
        });
        return engine;
    }

    zor::base::test::SimulatedClock clock;
    zor::test::TempDir dir;
    zor::sip::test::ScopedNetworking networking;
    zor::sip::test::FakeRegistrationEndpoint endpoint;
    std::vector<std::shared_ptr<SIPRegistration>> engines;  // released on "DefDisp"
};

std::string Object(const std::shared_ptr<ZVMECertificate>& certificate) {
    return certificate ? "certificate" : "nil";
}

struct Row {
    const char* name;
    bool getter;  // writes its trace record
    std::string (*run)(ZVMESIPRegistration&);
    const char* expected[kCases];
};

#define SETTER_NAME                                                                         \
    "setSIPRegistration:sipRegistrarURL:user:password:registrationTimeout:"                 \
    "failedRegistrationRetryTimeout:refreshPeriod:bypassProxyForRegistration:savePassword:" \
    "privateKey:clientCertificate:"

const Row kRows[] = {
    {"enable",
     false,
     [](ZVMESIPRegistration& o) { return Describe(o.enable()); },
     {"ok", "error 0", "error 0", STORE "enable" ENTRY, BUSY, GONE}},
    {"disable",
     false,
     [](ZVMESIPRegistration& o) { return Describe(o.disable()); },
     {"ok", "error 0", "error 0", STORE "disable" ENTRY, BUSY, GONE}},
    {"registerNow",
     false,
     [](ZVMESIPRegistration& o) { return Describe(o.registerNow()); },
     {"ok", "error 0", "ok", STORE "registerNow" ENTRY, BUSY, GONE}},
    {SETTER_NAME,
     false,
     [](ZVMESIPRegistration& o) {
         return Describe(o.setSIPRegistration("sip:bob@192.0.2.3", std::nullopt, "bob",
                                              std::nullopt, 600, 60, 500, false, true, std::nullopt,
                                              std::nullopt));
     },
     {"ok", "error 0", "error 0", STORE SETTER_NAME ENTRY, BUSY, GONE}},
    // A refresh alone: its bound is read from the store first.
    {SETTER_NAME,
     false,
     [](ZVMESIPRegistration& o) {
         return Describe(o.setSIPRegistration(
             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
             900, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
     },
     {"ok", "error 0", "error 0", STORE SETTER_NAME ENTRY, BUSY, GONE}},
    {"state",
     true,
     [](ZVMESIPRegistration& o) { return std::to_string(o.state()); },
     {"1", "0", "1", "1", "1", "0"}},
    {"reasonCode",
     true,
     [](ZVMESIPRegistration& o) { return std::to_string(o.reasonCode()); },
     {"4", "0", "4", "4", "4", "0"}},
    {"SIPResponseCode",
     true,
     [](ZVMESIPRegistration& o) { return std::to_string(o.SIPResponseCode()); },
     {"403", "0", "403", "403", "403", "0"}},
    {"isEnabled",
     true,
     [](ZVMESIPRegistration& o) { return std::to_string(o.isEnabled()); },
     {"0", "0", "0", "0", "0", "0"}},
    {"SIPAddressOfRecord",
     true,
     [](ZVMESIPRegistration& o) { return o.SIPAddressOfRecord(); },
     {"sip:alice@192.0.2.2", "", "sip:alice@192.0.2.2", "", "", ""}},
    {"SIPRegistrarURL",
     true,
     [](ZVMESIPRegistration& o) { return o.SIPRegistrarURL(); },
     {"sip:192.0.2.2;transport=udp", "", "sip:192.0.2.2;transport=udp", "", "", ""}},
    {"SIPRegistrarUser",
     true,
     [](ZVMESIPRegistration& o) { return o.SIPRegistrarUser(); },
     {"alice\xEF\xBF\xBD", "", "alice\xEF\xBF\xBD", "", "", ""}},
    {"SIPRegistrarPassword",
     true,
     [](ZVMESIPRegistration& o) { return o.SIPRegistrarPassword(); },
     {"******", "", "******", "", "", ""}},
    {"registrationTimeout",
     true,
     [](ZVMESIPRegistration& o) { return std::to_string(o.registrationTimeout()); },
     {"3600", "0", "3600", "0", "0", "0"}},
    {"failedRegistrationRetryTimeout",
     true,
     [](ZVMESIPRegistration& o) { return std::to_string(o.failedRegistrationRetryTimeout()); },
     {"120", "0", "120", "0", "0", "0"}},
    {"refreshPeriod",
     true,
     [](ZVMESIPRegistration& o) { return std::to_string(o.refreshPeriod()); },
     {"300", "0", "300", "0", "0", "0"}},
    {"bypassProxyForRegistration",
     true,
     [](ZVMESIPRegistration& o) { return std::to_string(o.bypassProxyForRegistration()); },
     {"1", "0", "1", "0", "0", "0"}},
    {"serverCertificate",
     true,
     [](ZVMESIPRegistration& o) { return Object(o.serverCertificate()); },
     {"nil", "nil", "nil", "nil", "nil", "nil"}},
    {"clientCertificate",
     true,
     [](ZVMESIPRegistration& o) { return Object(o.clientCertificate()); },
     {"certificate", "nil", "certificate", "certificate", "certificate", "nil"}},
    {"MSSecurityTokenServiceURI",
     true,
     [](ZVMESIPRegistration& o) { return o.MSSecurityTokenServiceURI(); },
     {"https://sts.example.com/t", "", "https://sts.example.com/t", "https://sts.example.com/t",
      "https://sts.example.com/t", ""}},
    // Not registered in any case.
    {"registeredTransport",
     true,
     [](ZVMESIPRegistration& o) { return o.registeredTransport(); },
     {"", "", "", "", "", ""}},
};

TEST_F(SIPRegistrationFacadeTest, EveryOperationAnswersEveryCase) {
    for (const Row& row : kRows) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(row.name) + ", " + kCaseNames[c]);
            auto mode = std::make_shared<Case>(Normal);
            facade::test::CaseContext each(queue);
            std::shared_ptr<SIPRegistration> engine;
            if (c != NoEngine) {
                engine = MakeEngine(mode);
            }
            auto object = std::make_shared<ZVMESIPRegistrationImpl>(engine, each.context);
            if (c == RootGone) {
                each.root.SetNotAlive();
            }
            *mode = static_cast<Case>(c);
            std::vector<std::string> traces;
            std::string logged;
            std::string result;
            {
                zor::log::test::RootCapture capture("facade-sip-registration");
                result = row.run(*object);
                for (const auto& event : capture.Events()) {
                    const std::string text(event->data(), event->size());
                    logged += text + "\n";
                    if (event->GetCategoryName() == "SIPRegistration" &&
                        event->GetPriority() == zor::log::Priority::Trace) {
                        traces.push_back(text);
                    }
                }
            }
            EXPECT_EQ(result, row.expected[c]);
            if (row.getter) {
                EXPECT_EQ(traces, std::vector<std::string>{
                                      std::string("-[ZVMESIPRegistrationImpl ") + row.name + "]"});
            } else {
                EXPECT_TRUE(traces.empty());
            }
            if (c == Throws || c == ParameterThrows) {
                // An engine exception is logged with the method it ended, when
                // it reached the facade.
                if (result != row.expected[Normal]) {
                    EXPECT_NE(logged.find(row.name), std::string::npos) << logged;
                }
            }
            EXPECT_EQ(logged.find("secret-7"), std::string::npos) << logged;
            *mode = Normal;
            object.reset();
            Dispatcher().SyncCall([] {});
        }
    }
}

// Each row from alice's account (timeout 3600 stored): the answer, then
// the stored address of record, timeout, retry and refresh.
struct Check {
    const char* name;
    std::optional<std::string> aor;
    std::optional<std::string> registrar;
    std::optional<std::int64_t> timeout;
    std::optional<std::int64_t> retry;
    std::optional<std::int64_t> refresh;
    const char* expected;
    const char* stored;
};

#define REJECTED "error -1 ZVMESIPRegistration " SETTER_NAME
#define KEPT "sip:alice@192.0.2.2 3600 120 300"
const std::optional<std::string> kNone;
const std::optional<std::int64_t> kNo;

const Check kChecks[] = {
    {"timeout 299", kNone, kNone, 299, kNo, kNo,
     REJECTED " [5 registrationTimeout 6 299 300-86400]", KEPT},
    {"timeout 86401", kNone, kNone, 86401, kNo, kNo,
     REJECTED " [5 registrationTimeout 6 86401 300-86400]", KEPT},
    {"timeout 300", kNone, kNone, 300, kNo, kNo, "ok", "sip:alice@192.0.2.2 300 120 300"},
    {"timeout 86400", kNone, kNone, 86400, kNo, kNo, "ok", "sip:alice@192.0.2.2 86400 120 300"},
    {"timeout -1", kNone, kNone, -1, kNo, kNo, REJECTED " [5 registrationTimeout 6 -1 300-86400]",
     KEPT},
    // Not narrowed to 32 bits (it would read as 300).
    {"timeout 2^32+300", kNone, kNone, 4294967596LL, kNo, kNo,
     REJECTED " [5 registrationTimeout 6 4294967596 300-86400]", KEPT},
    {"retry 29", kNone, kNone, kNo, 29, kNo,
     REJECTED " [6 failedRegistrationRetryTimeout 6 29 30-3600]", KEPT},
    {"retry 3601", kNone, kNone, kNo, 3601, kNo,
     REJECTED " [6 failedRegistrationRetryTimeout 6 3601 30-3600]", KEPT},
    {"retry 30", kNone, kNone, kNo, 30, kNo, "ok", "sip:alice@192.0.2.2 3600 30 300"},
    {"refresh 59", kNone, kNone, 3600, kNo, 59, REJECTED " [7 refreshPeriod 6 59 60-3570]", KEPT},
    {"timeout 3600 refresh 3570", kNone, kNone, 3600, kNo, 3570, "ok",
     "sip:alice@192.0.2.2 3600 120 3570"},
    {"timeout 3600 refresh 3571", kNone, kNone, 3600, kNo, 3571,
     REJECTED " [7 refreshPeriod 6 3571 60-3570]", KEPT},
    // Without a timeout the stored one bounds the refresh.
    {"refresh 3570 alone", kNone, kNone, kNo, kNo, 3570, "ok", "sip:alice@192.0.2.2 3600 120 3570"},
    {"refresh 3571 alone", kNone, kNone, kNo, kNo, 3571,
     REJECTED " [7 refreshPeriod 6 3571 60-3570]", KEPT},
    {"refresh 100000 alone", kNone, kNone, kNo, kNo, 100000,
     REJECTED " [7 refreshPeriod 6 100000 60-3570]", KEPT},
    {"refresh 59 alone", kNone, kNone, kNo, kNo, 59, REJECTED " [7 refreshPeriod 6 59 60-3570]",
     KEPT},
    // The bound follows a refused timeout too.
    {"timeout 10 refresh 60", kNone, kNone, 10, kNo, 60,
     REJECTED " [5 registrationTimeout 6 10 300-86400] [7 refreshPeriod 6 60 60--20]", KEPT},
    // The bound does not overflow below the smallest timeout.
    {"timeout -2^63 refresh 60", kNone, kNone, std::numeric_limits<std::int64_t>::min(), kNo, 60,
     REJECTED " [5 registrationTimeout 6 -9223372036854775808 300-86400] [7 refreshPeriod 6 60 "
              "60--9223372036854775808]",
     KEPT},
    {"bad AOR, timeout 10", std::string("sip:alice@"), kNone, 10, kNo, kNo,
     REJECTED " [1 sipAOR 2 \"sip:alice@\" at 10] [5 registrationTimeout 6 10 300-86400]", KEPT},
    {"bad registrar", kNone, std::string("sip:reg istrar"), kNo, kNo, kNo,
     REJECTED " [2 sipRegistrarURL 2 \"sip:reg istrar\" at 7]", KEPT},
    {"empty AOR", std::string(), kNone, kNo, kNo, kNo, "ok", " 3600 120 300"},
    {"nothing given", kNone, kNone, kNo, kNo, kNo, "ok", KEPT},
    {"new AOR", std::string("sips:bob@example.com"), kNone, kNo, kNo, kNo, "ok",
     "sips:bob@example.com 3600 120 300"},
};

TEST_F(SIPRegistrationFacadeTest, TheSetterChecksItsArgumentsBeforeTheEngineSeesThem) {
    for (const Check& row : kChecks) {
        SCOPED_TRACE(row.name);
        auto object = std::make_shared<ZVMESIPRegistrationImpl>(
            MakeEngine(std::make_shared<Case>(Normal)), context);
        EXPECT_EQ(Describe(object->setSIPRegistration(
                      row.aor, row.registrar, std::nullopt, std::nullopt, row.timeout, row.retry,
                      row.refresh, std::nullopt, std::nullopt, std::nullopt, std::nullopt)),
                  row.expected);
        EXPECT_EQ(object->SIPAddressOfRecord() + " " +
                      std::to_string(object->registrationTimeout()) + " " +
                      std::to_string(object->failedRegistrationRetryTimeout()) + " " +
                      std::to_string(object->refreshPeriod()),
                  row.stored);
    }
}

TEST_F(SIPRegistrationFacadeTest, AnH323AddressIsLeftToTheEngine) {
    auto object = std::make_shared<ZVMESIPRegistrationImpl>(
        MakeEngine(std::make_shared<Case>(Normal)), context);
    std::string logged;
    ZVMEErrorPtr error;
    {
        zor::log::test::RootCapture capture("facade-sip-registration-h323");
        error = object->setSIPRegistration("h323:1234@gk", std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt);
        for (const std::string& text : capture.Messages()) {
            logged += text + "\n";
        }
    }
    // The facade does not parse it; the engine's own check refuses it, and
    // its parameter exception comes back as that entry.
    EXPECT_EQ(logged.find("Unexpected SIP URL parsing error"), std::string::npos) << logged;
    EXPECT_EQ(Describe(error), REJECTED " [1 sipAOR 2 \"h323:1234@gk\" at 0]");
    ASSERT_TRUE(error->validationErrors());
    auto entry = std::dynamic_pointer_cast<ZVMEStringValidationError>(
        error->validationErrors()->allObjects().at(0));
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->mustBeNonEmpty());
    EXPECT_EQ(object->SIPAddressOfRecord(), "sip:alice@192.0.2.2");
}

TEST_F(SIPRegistrationFacadeTest, AFacadeRefusalNamesTheTextAndNoSecret) {
    auto object = std::make_shared<ZVMESIPRegistrationImpl>(
        MakeEngine(std::make_shared<Case>(Normal)), context);
    std::string logged;
    ZVMEErrorPtr error;
    {
        zor::log::test::RootCapture capture("facade-sip-registration-refusal");
        error = object->setSIPRegistration("sip:alice@", std::nullopt, "alice", "hunter-2", 10,
                                           std::nullopt, std::nullopt, std::nullopt, true,
                                           std::string("KEY-9"), std::nullopt);
        for (const std::string& text : capture.Messages()) {
            logged += text + "\n";
        }
    }
    ASSERT_TRUE(error && error->validationErrors());
    auto entry = std::dynamic_pointer_cast<ZVMEStringValidationError>(
        error->validationErrors()->allObjects().at(0));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->mustBeNonEmpty());
    EXPECT_EQ(entry->maxLength(), -1);
    EXPECT_NE(logged.find("Unexpected SIP URL parsing error for <sip:alice@>"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("invalid registrationTimeout argument"), std::string::npos) << logged;
    for (const char* secret : {"hunter-2", "KEY-9"}) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
    }
}

TEST_F(SIPRegistrationFacadeTest, ThePasswordIsMaskedAndKeptWhenNotGiven) {
    auto object = std::make_shared<ZVMESIPRegistrationImpl>(
        MakeEngine(std::make_shared<Case>(Normal)), context);
    const auto set = [&](std::optional<std::string> password) {
        return Describe(object->setSIPRegistration(
            std::nullopt, std::nullopt, std::nullopt, std::move(password), std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, true, std::nullopt, std::nullopt));
    };
    EXPECT_EQ(object->SIPRegistrarPassword(), "******");
    EXPECT_EQ(set(std::nullopt), "ok");
    EXPECT_EQ(object->SIPRegistrarPassword(), "******");
    std::string held;
    Dispatcher().SyncCall(
        [&] { held = engines.back()->GetContext().m_pSettings->GetRegistrarPassword(); });
    EXPECT_EQ(held, "secret-7");
    EXPECT_EQ(set(std::string()), "ok");
    EXPECT_EQ(object->SIPRegistrarPassword(), "");
}

// Enabling starts the first attempt 2 s later on the engine's timer; the
// simulated clock moves it.
TEST_F(SIPRegistrationFacadeTest, EnableStartsRegisteringAfterTwoSeconds) {
    auto object = std::make_shared<ZVMESIPRegistrationImpl>(
        MakeEngine(std::make_shared<Case>(Normal)), context);
    EXPECT_EQ(Describe(object->enable()), "ok");
    EXPECT_TRUE(object->isEnabled());
    EXPECT_EQ(object->state(), 2);
    bool pending = false;
    Dispatcher().SyncCall([&] { pending = engines.back()->HasRecoveryTimer(); });
    EXPECT_TRUE(pending);
    // The attempt names alice as the registration's identity.
    const auto started = [&] {
        std::string identity;
        Dispatcher().SyncCall([&] { identity = endpoint.serverIdentity; });
        return identity;
    };
    clock.Advance(std::chrono::milliseconds(1900));
    EXPECT_EQ(started(), "");
    clock.Advance(std::chrono::milliseconds(200));
    std::string identity;
    for (int i = 0; i < 200 && identity.empty(); ++i) {
        identity = started();
    }
    EXPECT_NE(identity.find("sip:alice@192.0.2.2"), std::string::npos) << identity;
    EXPECT_EQ(Describe(object->disable()), "ok");
    EXPECT_EQ(object->state(), 0);
    EXPECT_FALSE(object->isEnabled());
}

// Setters on several threads at once each get their own entries, never
// another call's.
TEST_F(SIPRegistrationFacadeTest, ConcurrentSettersKeepTheirEntriesApart) {
    auto object = std::make_shared<ZVMESIPRegistrationImpl>(
        MakeEngine(std::make_shared<Case>(Normal)), context);
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const std::int64_t timeout = 100 + t;
                const std::string expected = REJECTED " [1 sipAOR 2 \"sip:t" + std::to_string(t) +
                                             "@\" at 7] [5 registrationTimeout 6 " +
                                             std::to_string(timeout) + " 300-86400]";
                const std::string got = Describe(object->setSIPRegistration(
                    "sip:t" + std::to_string(t) + "@", std::nullopt, std::nullopt, std::nullopt,
                    timeout, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt));
                if (got != expected) {
                    failures[t] = got;
                }
                // A valid call between them goes through.
                if (object->setSIPRegistration(std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt, std::nullopt, 30 + t, std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt) != nullptr) {
                    failures[t] = "valid call refused";
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], "") << t;
    }
    const std::int64_t retry = object->failedRegistrationRetryTimeout();
    EXPECT_GE(retry, 30);
    EXPECT_LT(retry, 30 + kThreads);
}

TEST_F(SIPRegistrationFacadeTest, IdentityAndFactory) {
    auto engine = MakeEngine(std::make_shared<Case>(Normal));
    EXPECT_EQ(ZVMESIPRegistrationImpl::CreateFromSIPRegistration(nullptr, context), nullptr);
    auto object = ZVMESIPRegistrationImpl::CreateFromSIPRegistration(engine, context);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->isImplementedBy(engine.get()));
    EXPECT_EQ(object->description().rfind("Class: ZVMESIPRegistrationImpl, Superclass: ZVMEObject, "
                                          "Implementor: name=SIPRegistration, ptr=",
                                          0),
              0u)
        << object->description();
    ASSERT_NE(object->Errors(), nullptr);
    EXPECT_EQ(object->Errors()->InterfaceID(), "007EF2F7-0D1C-4ab6-BBC9-D436A09D7F2F");
}

}  // namespace
