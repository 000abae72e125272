// The certificate provider facade: its operations against each case over a
// provider of its own, the address rule, and (RealPeer) retrievals through
// the engine's endpoint against a python3 HTTPS web-ticket server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/ZVMECertificateProviderImpl.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "RootCapture.h"
#include "TestHttpServer.h"
#include "ZVME/ZVME.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Event.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using namespace std::chrono_literals;
using facade::test::Describe;

constexpr const char* kPassword = "cert-Pass-91";
constexpr const char* kKey = "-----BEGIN PRIVATE KEY-----\nKEY-4f1c9a\n-----END PRIVATE KEY-----";
constexpr const char* kCertificate =
    "-----BEGIN CERTIFICATE-----\nCERT-77b2e0\n-----END CERTIFICATE-----";
#define SEL "obtainCertificate:host:epid:sipAOR:user:password:"

// The address rule, for a registrar "sip:Pool.Corp.invalid:5061;transport=tls".
struct Refusal {
    std::optional<std::string> stsURI;
    const char* expected;  // Describe of the result
};
const Refusal kRefusals[] = {
    {std::nullopt, "error -1  " SEL " [1 stsURI 0 \"\" at 0]"},
    {"", "error -1  " SEL " [1 stsURI 0 \"\" at 0]"},
    {"http://web.corp.invalid/CertProv",
     "error -1  " SEL " [1 stsURI 2 \"http://web.corp.invalid/CertProv\" at 0]"},
    {"ftp://web.corp.invalid/CertProv",
     "error -1  " SEL " [1 stsURI 2 \"ftp://web.corp.invalid/CertProv\" at 0]"},
    {"web.corp.invalid/CertProv",
     "error -1  " SEL " [1 stsURI 2 \"web.corp.invalid/CertProv\" at 0]"},
    {"https://", "error -1  " SEL " [1 stsURI 2 \"https://\" at 0]"},
    {"https://user@web.corp.invalid/",
     "error -1  " SEL " [1 stsURI 2 \"https://user@web.corp.invalid/\" at 0]"},
    {"https://web.corp.invalid:0/",
     "error -1  " SEL " [1 stsURI 2 \"https://web.corp.invalid:0/\" at 0]"},
    {"https://web.example.org/CertProv",
     "error -1  " SEL " [1 stsURI 9 \"https://web.example.org/CertProv\" at 8]"},
    {"https://corp.invalid.evil.org/",
     "error -1  " SEL " [1 stsURI 9 \"https://corp.invalid.evil.org/\" at 8]"},
    {"https://notcorp.invalid/",
     "error -1  " SEL " [1 stsURI 9 \"https://notcorp.invalid/\" at 8]"},
    {"https://invalid/", "error -1  " SEL " [1 stsURI 9 \"https://invalid/\" at 8]"},
    {"https://127.0.0.1/CertProv",
     "error -1  " SEL " [1 stsURI 9 \"https://127.0.0.1/CertProv\" at 8]"},
    // Taken: the registrar itself and below its domain, in any case.
    {"https://pool.corp.invalid/CertProv", "ok"},
    {"HTTPS://Web.Corp.INVALID:4443/CertProv", "ok"},
    {"https://a.b.corp.invalid/CertProv", "ok"},
    {"https://corp.invalid/CertProv", "ok"},
};
constexpr const char* kRegistrar = "sip:Pool.Corp.invalid:5061;transport=tls";

// A provider of its own on "DefDisp", without an endpoint.
struct CertificateProviderFacadeTest : facade::test::ContextTest {
    void SetUp() override {
        context->Dispatcher()->SyncCall(
            [&] { provider = std::make_shared<ClientCertificateProvider>(settings, nullptr); });
    }
    void TearDown() override {
        context->Dispatcher()->SyncCall([&] { provider.reset(); });
        facade::test::ContextTest::TearDown();
    }
    int Runs() {
        return context->Dispatcher()->SyncCall([&] { return int(provider->RunCount()); });
    }
    // Each row's address is taken for its registrar, or refused as outside it.
    struct RegistrarRow {
        const char* registrar;
        const char* stsURI;
        bool taken;
    };
    template <std::size_t N>
    void ExpectTaken(const RegistrarRow (&rows)[N]) {
        for (const RegistrarRow& row : rows) {
            SCOPED_TRACE(std::string(row.registrar) + " " + row.stsURI);
            auto object =
                ZVMECertificateProviderImpl::CreateFromCertificateProvider(provider, context);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(Describe(object->obtainCertificate(row.stsURI, row.registrar, "0a1b",
                                                         std::nullopt, std::nullopt, std::nullopt)),
                      row.taken ? std::string("ok")
                                : "error -1  " SEL " [1 stsURI 9 \"" + std::string(row.stsURI) +
                                      "\" at 8]");
        }
    }

    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateDummySettingsIO("facade-cert");
    std::shared_ptr<ClientCertificateProvider> provider;
};

TEST_F(CertificateProviderFacadeTest, EveryOperationAnswersEveryCase) {
    // The engine's provider answers true whenever it starts (a failure comes
    // later as state 1), so "engine false" has no row here.
    enum { Normal, NoEngine, RootGone, kCases };
    const char* const names[kCases] = {"normal", "no engine object", "root gone"};
    struct Row {
        const char* name;
        const char* traced;
        std::string (*run)(ZVMECertificateProviderImpl&);
        const char* expected[kCases];
    };
    const Row rows[] = {
        {"state",
         "-[ZVMECertificateProviderImpl state]",
         [](ZVMECertificateProviderImpl& o) { return std::to_string(o.state()); },
         {"0", "0", "0"}},
        {"reasonCode",
         "-[ZVMECertificateProviderImpl reasonCode]",
         [](ZVMECertificateProviderImpl& o) { return std::to_string(o.reasonCode()); },
         {"0", "0", "0"}},
        {"certificate before any retrieval",
         "-[ZVMECertificateProviderImpl certificate]",
         [](ZVMECertificateProviderImpl& o) { return "'" + o.certificate() + "'"; },
         {"''", "''", "''"}},
        // Nothing listens on port 1: the run fails later.
        {"obtainCertificate, every argument",
         nullptr,
         [](ZVMECertificateProviderImpl& o) {
             const std::string result =
                 Describe(o.obtainCertificate("https://localhost:1/CertProv", "sip:localhost",
                                              "0a1b", "sip:alice@localhost", "alice", kPassword));
             return result + " " + std::to_string(o.state());
         },
         {"ok 2", "error 0 0", "error 0 \"engine terminated\" 0"}},
        {"obtainCertificate, only the address and host",
         nullptr,
         [](ZVMECertificateProviderImpl& o) {
             const std::string result = Describe(
                 o.obtainCertificate("https://localhost:1/CertProv", "localhost", std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt));
             return result + " " + std::to_string(o.state());
         },
         {"ok 2", "error 0 0", "error 0 \"engine terminated\" 0"}},
        // Refused before anything else, whatever the case.
        {"obtainCertificate, nothing given",
         nullptr,
         [](ZVMECertificateProviderImpl& o) {
             return Describe(o.obtainCertificate(std::nullopt, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, std::nullopt));
         },
         {"error -1  " SEL " [1 stsURI 0 \"\" at 0]", "error -1  " SEL " [1 stsURI 0 \"\" at 0]",
          "error -1  " SEL " [1 stsURI 0 \"\" at 0]"}},
    };
    for (const Row& row : rows) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(row.name) + ", " + names[c]);
            facade::test::CaseContext each(queue);
            std::shared_ptr<ClientCertificateProvider> engine;
            if (c != NoEngine) {
                context->Dispatcher()->SyncCall([&] {
                    engine = std::make_shared<ClientCertificateProvider>(settings, nullptr);
                });
            }
            auto object = std::make_shared<ZVMECertificateProviderImpl>(engine, each.context);
            if (c == RootGone) {
                each.root.SetNotAlive();
            }
            std::vector<std::string> traces;
            std::string result;
            {
                zor::log::test::RootCapture capture("facade-cert");
                result = row.run(*object);
                for (const auto& event : capture.Events()) {
                    const std::string message(event->data(), event->size());
                    EXPECT_EQ(message.find(kPassword), std::string::npos) << message;
                    if (event->GetCategoryName() == "ClientCertificateProvider" &&
                        event->GetPriority() == zor::log::Priority::Trace) {
                        traces.push_back(message);
                    }
                }
            }
            EXPECT_EQ(result, row.expected[c]);
            if (row.traced) {
                EXPECT_EQ(traces, std::vector<std::string>{row.traced});
            }
            object.reset();
            context->Dispatcher()->SyncCall([&] { engine.reset(); });
        }
    }
}

TEST_F(CertificateProviderFacadeTest, TheAddressMustBeHttpsOnTheRegistrarOrBelowItsDomain) {
    auto object = ZVMECertificateProviderImpl::CreateFromCertificateProvider(provider, context);
    ASSERT_NE(object, nullptr);
    int taken = 0;
    for (const Refusal& row : kRefusals) {
        SCOPED_TRACE(row.stsURI.value_or("(none)"));
        const bool ok = std::string(row.expected) == "ok";
        EXPECT_EQ(Describe(object->obtainCertificate(row.stsURI, kRegistrar, "0a1b", std::nullopt,
                                                     std::nullopt, std::nullopt)),
                  row.expected);
        taken += ok ? 1 : 0;
        // A refused address starts nothing: the state is untouched.
        EXPECT_EQ(object->state() != 0, taken > 0);
        EXPECT_LE(Runs(), taken);
    }
    // Without a registrar nothing is taken.
    EXPECT_EQ(
        Describe(object->obtainCertificate("https://pool.corp.invalid/", std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt)),
        "error -1  " SEL " [1 stsURI 9 \"https://pool.corp.invalid/\" at 8]");
}

// The registrar's domain stops at its registrable domain (the public suffix
// list): a service under a public suffix is never the registrar's, nor is
// another address next to a registrar given by its address.
TEST_F(CertificateProviderFacadeTest, TheRegistrarsDomainIsNeverAPublicSuffix) {
    const RegistrarRow rows[] = {
        {"sip:example.co.uk", "https://evil.co.uk/CertProv", false},
        {"sip:example.co.uk", "https://co.uk/CertProv", false},
        {"sip:example.co.uk", "https://sts.example.co.uk/CertProv", true},
        {"sip:example.co.uk", "https://example.co.uk/CertProv", true},
        {"sip:pool.example.co.uk", "https://evil.co.uk/CertProv", false},
        {"sip:pool.example.co.uk", "https://sts.example.co.uk/CertProv", true},
        {"sip:a.b.example.co.uk", "https://c.b.example.co.uk/CertProv", true},
        {"sip:a.b.example.co.uk", "https://c.example.co.uk/CertProv", false},
        {"sip:example.com", "https://sts.example.com/CertProv", true},
        {"sip:example.com", "https://com/CertProv", false},
        {"sip:pbx", "https://sts.pbx/CertProv", false},
        {"sip:192.0.2.1", "https://192.0.2.1/CertProv", true},
        {"sip:192.0.2.1", "https://1.0.2.1/CertProv", false},
        {"sip:192.0.2.1", "https://0.2.1/CertProv", false},
    };
    ExpectTaken(rows);
}

// The registrar's host is read by the SIP URI grammar: a bracketed IPv6
// reference keeps its colons, a port or parameters after it are no part of
// it, and a text that reads as no URI names no registrar.
TEST_F(CertificateProviderFacadeTest, TheRegistrarsHostIsReadAsASipUri) {
    const RegistrarRow rows[] = {
        {"sip:192.0.2.7", "https://192.0.2.7/CertProv", true},
        {"sip:192.0.2.7:5061;transport=tls", "https://192.0.2.7:4443/CertProv", true},
        {"192.0.2.7:5060", "https://192.0.2.7/CertProv", true},
        {"sip:Pool.Corp.invalid", "https://pool.corp.invalid/CertProv", true},
        {"<sip:pool.corp.invalid:5061>", "https://web.corp.invalid/CertProv", true},
        {"pool.corp.invalid", "https://web.corp.invalid/CertProv", true},
        {"sip:[2001:db8::1]:5060", "https://[2001:db8::1]/CertProv", true},
        {"sip:[2001:DB8:0::1]", "https://[2001:db8::1]:4443/CertProv", true},
        {"sip:[2001:db8::1];transport=tcp", "https://[2001:0db8::0001]/CertProv", true},
        {"sip:[2001:db8::1]:5060", "https://[2001:db8::2]/CertProv", false},
        {"sip:[2001:db8::1]:5060", "https://2001/CertProv", false},
        // Bad input: no host reads, so no address is the registrar's.
        {"sip:[2001:db8::1", "https://[2001:db8::1]/CertProv", false},
        {"sip:[2001:db8::1", "https://2001/CertProv", false},
        {"sip:", "https://sip/CertProv", false},
        {"sip:pool.corp.invalid:99999", "https://pool.corp.invalid/CertProv", false},
    };
    ExpectTaken(rows);
}

TEST_F(CertificateProviderFacadeTest, IdentityAndTheFactory) {
    EXPECT_EQ(ZVMECertificateProviderImpl::CreateFromCertificateProvider(nullptr, context),
              nullptr);
    auto first = ZVMECertificateProviderImpl::CreateFromCertificateProvider(provider, context);
    auto second = ZVMECertificateProviderImpl::CreateFromCertificateProvider(provider, context);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isImplementedBy(provider.get()));
    EXPECT_FALSE(first->isImplementedBy(nullptr));
    EXPECT_EQ(first->Errors(), nullptr);
    EXPECT_EQ(first->description().rfind("Class: ZVMECertificateProviderImpl, Superclass: "
                                         "ZVMEObject, Implementor: name=ClientCertificateProvider, "
                                         "ptr=",
                                         0),
              0u);
}

// What the application's handler heard, on which thread.
struct Retrievals : ZVMEEndpointEvents {
    void OnCertificateRetrievalState(std::int32_t state, std::int32_t reason,
                                     const std::string& key, const std::string& cert) override {
        lines.push_back(std::to_string(state) + " " + std::to_string(reason) + " '" + key + "' '" +
                        cert + "'");
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
};

// The engine on a profile, its endpoint's provider through the facade, and
// an HTTPS server (python3) whose certificate the process alone trusts.
struct CertificateProviderRealPeer : ::testing::Test {
    static void SetUpTestSuite() {
        s_pki = new zor::webapi::test::TestPki();
        s_pki->TrustOnlyCa();
    }
    static void TearDownTestSuite() {
        delete s_pki;
        s_pki = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->initialize("CertificateProvider"), nullptr);
        endpoint = root->endpoint();
        ASSERT_NE(endpoint, nullptr);
        provider = endpoint->certificateProvider();
        ASSERT_NE(provider, nullptr);
        endpoint->addEventHandler(heard);
    }
    void TearDown() override {
        if (endpoint) {
            endpoint->removeEventHandler(heard);
        }
        provider.reset();
        endpoint.reset();
        root.reset();
        queue->RunPending();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(20s));
    }
    bool WaitForLines(std::size_t count) {
        return queue->RunUntil([&] { return heard->lines.size() >= count; }, 30000ms);
    }
    std::shared_ptr<ClientCertificateProvider> Engine() const {
        return std::dynamic_pointer_cast<ZVMECertificateProviderImpl>(provider)->Impl();
    }

    static inline zor::webapi::test::TestPki* s_pki = nullptr;
    zor::webapi::test::ScriptedHttpServer server{s_pki->File("localhost.pem"),
                                                 s_pki->File("localhost.key")};
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMECertificateProvider> provider;
    std::shared_ptr<Retrievals> heard = std::make_shared<Retrievals>();
};

// The service refuses the credentials at its first step: state 2, then 1
// with reason 2, each on the main queue; nothing logged carries the password.
TEST_F(CertificateProviderRealPeer, ARefusedRetrievalReportsObtainingThenFailed) {
    zor::log::test::RootCapture capture("facade-cert-peer");
    server.Route("/CertProv/mex", 401, "");
    EXPECT_EQ(Describe(provider->obtainCertificate(server.Base() + "/CertProv", "sip:localhost",
                                                   "0a1b2c3d4e", "sip:alice@localhost", "alice",
                                                   kPassword)),
              "ok");
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_EQ(heard->lines, (std::vector<std::string>{"2 0 '' ''", "1 2 '' ''"}));
    for (std::thread::id id : heard->threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
    EXPECT_EQ(provider->state(), 1);
    EXPECT_EQ(provider->reasonCode(), 2);
    EXPECT_EQ(provider->certificate(), "");
    ASSERT_EQ(server.WaitForSaved(1), 1u);
    EXPECT_EQ(server.PathOf(0), "/CertProv/mex");
    for (const std::string& message : capture.Messages()) {
        EXPECT_EQ(message.find(kPassword), std::string::npos) << message;
    }
}

// Refused addresses reach neither the server nor the provider.
TEST_F(CertificateProviderRealPeer, ARefusedAddressSendsNothing) {
    server.Route("/CertProv/mex", 401, "");
    const std::string base = server.Base();  // https://localhost:<port>
    const std::string port = std::to_string(server.Port());
    const std::optional<std::string> refused[] = {
        std::nullopt, "http://localhost:" + port + "/CertProv",
        "https://127.0.0.1:" + port + "/CertProv",
        base + "/CertProv",  // registrar elsewhere, below
    };
    const char* const registrars[] = {"sip:localhost", "sip:localhost", "sip:localhost",
                                      "sip:other.example"};
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(refused[i].value_or("(none)"));
        const ZVMEErrorPtr error = provider->obtainCertificate(
            refused[i], registrars[i], "0a1b2c3d4e", std::nullopt, std::nullopt, kPassword);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), -1);
        const auto entries = error->validationErrors()->allObjects();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]->parameterIndex(), 1);
        EXPECT_EQ(entries[0]->parameterName(), "stsURI");
    }
    queue->RunUntil([] { return false; }, 300ms);
    EXPECT_TRUE(heard->lines.empty());
    EXPECT_EQ(provider->state(), 0);
    EXPECT_EQ(server.Saved(), 0u);
    EXPECT_EQ(server.PathOf(0), "");
}

// A retrieved key and certificate reach the application with the event and
// the certificate through the getter; no log line holds either.
TEST_F(CertificateProviderRealPeer, TheKeyAndCertificateAreDeliveredNeverLogged) {
    zor::log::test::RootCapture capture("facade-cert-secrets");
    std::shared_ptr<ClientCertificateProvider> engine = Engine();
    MediaEngine::DefaultDispatcher::Get()->SyncCall(
        [&] { engine->OnSucceeded(kKey, kCertificate); });
    ASSERT_TRUE(WaitForLines(1));
    EXPECT_EQ(heard->lines,
              std::vector<std::string>{std::string("3 0 '") + kKey + "' '" + kCertificate + "'"});
    EXPECT_EQ(provider->state(), 3);
    EXPECT_EQ(provider->reasonCode(), 0);
    EXPECT_EQ(provider->certificate(), kCertificate);
    engine.reset();
    std::size_t lines = 0;
    for (const std::string& message : capture.Messages()) {
        ++lines;
        for (const char* secret : {"KEY-4f1c9a", "CERT-77b2e0"}) {
            EXPECT_EQ(message.find(secret), std::string::npos) << message;
        }
    }
    EXPECT_GT(lines, 0u);  // the capture heard the facade and the engine
}

}  // namespace
