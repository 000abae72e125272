/*
 * Runs the certificate provider against a scripted local HTTP server and checks which states its
 * handler hears, on which thread, and how many requests were made. A dispatcher plays the caller's
 * thread: the provider is made, used and destroyed on it through SyncCall, while the test thread
 * waits on a recorder guarded by a mutex. Begin and End build and take down server, dispatcher,
 * recorder and provider as one set, so each table case starts with no earlier requests or reports.
 * Where retries matter, a simulated clock decides when they happen. The last test leaves the
 * provider out and drives the workflow itself, with a step that throws.
 */
#include "zor/msproto/ClientCertificateProvider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedClock.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "WTAuthDocuments.h"
#include "WTAuthServerSuite.h"
#include "zor/base/SettingsIO.h"
#include "zor/msproto/AutomaticWTAuthWorkflow.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using namespace std::chrono_literals;
using namespace wta::test;
using zor::net::IOChannelDispatcher;
using zor::webapi::test::ScriptedHttpServer;

struct Report {
    KDCertificateRetrievalState state;
    KDCertificateRetrievalReasonCode reason;
    bool keyEmpty;
    bool onDispatcher;  // on the thread that called ObtainCertificate
    // Compares all four fields, so a report with the right state but raised on another thread is a
    // mismatch.
    bool operator==(const Report&) const = default;
};

// A failure's reports in words: which run reported what, on which thread.
void PrintTo(const Report& report, std::ostream* out) {
    *out << "{state " << report.state << ", reason " << report.reason
         << (report.keyEmpty ? ", no key" : ", a key")
         << (report.onDispatcher ? ", on the caller's thread}" : ", on another thread}");
}

// Events are added on whatever thread raises them and read from the test thread, so the list is
// touched only under the mutex.
class Recorder : public EndpointEventHandlerDefaultImpl {
public:
    explicit Recorder(IOChannelDispatcher& loop) : m_loop(loop) {}

    void OnCertificateRetrievalState(KDCertificateRetrievalState state,
                                     KDCertificateRetrievalReasonCode reason,
                                     const std::string& key, const std::string&) override {
        std::lock_guard lock(m_mutex);
        // The thread has to be checked here, inside the event; later only the reader's thread
        // could be seen.
        m_reports.push_back({state, reason, key.empty(), m_loop.IsOwnThread()});
        m_changed.notify_all();
    }

    // Returns what has come when the count is reached or the limit passes, so a timeout shows as a
    // shorter list in the caller's comparison. The list may also be longer than `count`. A limit
    // of 0s makes it a plain poll.
    std::vector<Report> WaitFor(std::size_t count, std::chrono::seconds limit = 30s) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return m_reports.size() >= count; });
        return m_reports;
    }
    std::vector<Report> Reports() {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

private:
    IOChannelDispatcher& m_loop;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
};

class ClientCertificateProviderRunTest : public WTAuthServerSuite {
protected:
    void SetUp() override {
        m_settings = zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.conf"));
        Begin();
    }
    void TearDown() override { End(); }

    // A fresh server, provider dispatcher and provider.
    void Begin() {
        m_server = Server();
        m_loop = IOChannelDispatcher::Create("ProviderDisp", zor::base::Thread::Normal);
        m_recorder = std::make_unique<Recorder>(*m_loop);
        m_loop->SyncCall([&] {
            m_provider = std::make_unique<ClientCertificateProvider>(m_settings, nullptr);
            m_provider->AddHandler(m_recorder.get());
        });
    }
    // The provider goes first, on its own dispatcher, while both the dispatcher and the recorder
    // it reports to still exist. The server goes last, so runs being stopped still have their
    // peer.
    void End() {
        if (m_loop) {
            m_loop->SyncCall([&] { m_provider.reset(); });
            m_loop.reset();
        }
        m_recorder.reset();
        m_server.reset();
    }

    // The metadata document is the same for every status, so a failure comes from the status
    // alone. The path is the service address given in Obtain with "/mex" added.
    void RouteMetadata(int status) {
        const std::string base = m_server->Base();
        m_server->Route("/CertProv/mex", status,
                        CertMetadata(base + "/WebTicket/mex", base + "/CertProv/Cert.svc"));
    }
    // Returns once the run is started, not when it ends; the outcome arrives through the recorder.
    void Obtain() {
        m_loop->SyncCall([&] {
            m_provider->ObtainCertificate(m_server->Base() + "/CertProv", "sip:localhost",
                                          "0a1b2c3d4e", std::string("sip:alice@example.com"),
                                          std::string("alice"), std::string("secret"));
        });
    }
    std::size_t Runs() {
        return m_loop->SyncCall([&] { return m_provider->RunCount(); });
    }

    zor::test::TempDir m_dir;
    // SetUp replaces this with settings kept in m_dir before the provider is made.
    zor::base::SettingsIO m_settings = zor::base::SettingsIO::CreateDummySettingsIO("cert");
    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<IOChannelDispatcher> m_loop;
    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<ClientCertificateProvider> m_provider;
};

TEST_F(ClientCertificateProviderRunTest,
       RefusedAndFailingServicesEndTheRunAsFailedOnTheCallersThread) {
    struct Case {
        int status;
        KDCertificateRetrievalReasonCode reason;
        std::size_t requests;
    };
    // A 401 is final after one request, while a 500 is tried four times: the first request and
    // three retries.
    const Case cases[] = {{401, KDCRRC_AuthenticationFailed, 1}, {500, KDCRRC_Failed, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        End();
        Begin();
        zor::base::test::SimulatedClock clock;
        RouteMetadata(c.status);
        Obtain();
        // The retries wait on the engine clock.
        std::vector<Report> reports;
        // Each pass moves the engine clock by a second and sleeps 20 ms of real time, so the
        // threads can send a retry and read its answer before the next step. The bound of 600
        // passes is ten simulated minutes, or about 12 real seconds.
        for (int i = 0; i < 600 && reports.size() < 2; ++i) {
            reports = m_recorder->WaitFor(2, 0s);
            if (reports.size() < 2) {
                clock.Advance(1s);
                std::this_thread::sleep_for(20ms);
            }
        }
        EXPECT_EQ(reports, (std::vector<Report>{{KDCRS_InProgress, KDCRRC_None, true, true},
                                                {KDCRS_Failed, c.reason, true, true}}));
        EXPECT_EQ(m_server->WaitForSaved(c.requests), c.requests);
        EXPECT_EQ(Runs(), 0u);  // the ended run is joined and dropped
        m_loop->SyncCall([&] {
            EXPECT_EQ(m_provider->GetState(), KDCRS_Failed);
            EXPECT_EQ(m_provider->GetReasonCode(), c.reason);
            EXPECT_EQ(m_provider->GetPrivateKey(), "");
        });
    }
}

// Four runs at a time is the limit. The fifth call still reports InProgress and then fails at
// once, giving 5 + 1 = 6 reports, and leaves the four pending runs alone.
TEST_F(ClientCertificateProviderRunTest,
       AFifthRunFailsAndTerminateStopsEveryRunWithoutLaterEvents) {
    zor::base::test::SimulatedClock clock;  // the retries stay pending
    RouteMetadata(500);
    for (int i = 0; i < 4; ++i) {
        Obtain();
    }
    // One request from each run: all four have started, and with the clock standing still none can
    // retry.
    ASSERT_EQ(m_server->WaitForSaved(4), 4u);
    EXPECT_EQ(Runs(), 4u);
    Obtain();
    const Report inProgress{KDCRS_InProgress, KDCRRC_None, true, true};
    const std::vector<Report> expected{inProgress, inProgress,
                                       inProgress, inProgress,
                                       inProgress, {KDCRS_Failed, KDCRRC_Failed, true, true}};
    EXPECT_EQ(m_recorder->WaitFor(6), expected);
    EXPECT_EQ(Runs(), 4u);

    m_loop->SyncCall([&] {
        m_provider->Terminate();
        EXPECT_EQ(m_provider->RunCount(), 0u);  // stopped and joined
        EXPECT_FALSE(m_provider->HasHandler(m_recorder.get()));
        // Terminate has removed the handler, so it is added again; without it a late event would
        // go unheard and the check below would prove nothing.
        m_provider->AddHandler(m_recorder.get());
    });
    // Sixty simulated seconds would set off a retry that was still pending, the real sleep gives
    // it time to reach the server, and the empty SyncCall lets events already queued on the
    // dispatcher run before the lists are read.
    clock.Advance(60s);
    std::this_thread::sleep_for(500ms);
    m_loop->SyncCall([] {});
    EXPECT_EQ(m_recorder->Reports(), expected);
    EXPECT_EQ(m_server->Saved(), 4u);
}

// The registrar's host as the provider hands it to the run: the text after
// the first "sip:", or the whole value without one. A service address on the
// registrar's host is trusted; here the security token service answers on
// 127.0.0.1 and names the web ticket service on localhost, which answers 401.
TEST_F(ClientCertificateProviderRunTest, RegistrarHostTrustsServicesOnItsHostAfterTheFirstSip) {
    struct Case {
        const char* host;
        bool trusted;
    };
    // "pool sip:localhost" gives "localhost" and is trusted. "sip:sip:localhost" loses only its
    // first prefix and leaves "sip:localhost", which does not match the host.
    const Case cases[] = {
        {"sip:localhost", true},      {"localhost", true},          {"pool sip:localhost", true},
        {"sip:sip:localhost", false}, {"sip:other.example", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        End();
        Begin();
        const std::string base = m_server->Base();
        // The same server and port under another host name, so the web ticket address on localhost
        // does not share the host of the service that names it.
        const std::string sts = "https://127.0.0.1:" + std::to_string(m_server->Port());
        m_server->Route("/CertProv/mex", 200,
                        CertMetadata(base + "/WebTicket/mex", base + "/CertProv/Cert.svc"));
        m_server->Route("/WebTicket/mex", 401, "");
        m_loop->SyncCall([&] {
            m_provider->ObtainCertificate(sts + "/CertProv", c.host, "0a1b2c3d4e",
                                          std::string("sip:alice@example.com"),
                                          std::string("alice"), std::string("secret"));
        });
        // The reason tells the two ways apart: a trusted address is asked and its 401 becomes
        // AuthenticationFailed, an untrusted one is never asked and the run ends as Failed.
        const KDCertificateRetrievalReasonCode reason =
            c.trusted ? KDCRRC_AuthenticationFailed : KDCRRC_Failed;
        EXPECT_EQ(m_recorder->WaitFor(2),
                  (std::vector<Report>{{KDCRS_InProgress, KDCRRC_None, true, true},
                                       {KDCRS_Failed, reason, true, true}}));
        const std::size_t requests = c.trusted ? 2 : 1;
        ASSERT_EQ(m_server->WaitForSaved(requests), requests);
        EXPECT_EQ(m_server->PathOf(0), "/CertProv/mex");
        // PathOf gives an empty string for a request that was not made.
        EXPECT_EQ(m_server->PathOf(1), c.trusted ? "/WebTicket/mex" : "");
        EXPECT_EQ(m_server->Saved(), requests);
    }
}

// A run whose step throws while it ends.
class ThrowingRun : public AutomaticWTAuthWorkflow {
public:
    using AutomaticWTAuthWorkflow::AutomaticWTAuthWorkflow;
    void OnActionFailed(Action&) override { throw std::runtime_error("step broke"); }
};

// Keeps one number per outcome: the error code of a failure, or -1 for success, so an unexpected
// success shows up in the comparison.
class Outcomes : public WTAuthHandler {
public:
    void OnSucceeded(const std::string&, const std::string&) override { Add(-1); }
    void OnFailed(const WorkflowActionError& error) override { Add(error.code); }
    std::vector<int> WaitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 30s, [&] { return m_codes.size() >= count; });
        return m_codes;
    }

private:
    void Add(int code) {
        std::lock_guard lock(m_mutex);
        m_codes.push_back(code);
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_codes;
};

// The 401 makes the metadata step fail, which calls the override that throws. The handler must
// still hear one failure and the finish callback must still run once.
TEST_F(ClientCertificateProviderRunTest, AStepThatThrowsStillEndsTheRunWithAFailure) {
    RouteMetadata(401);
    Outcomes outcomes;
    zor::base::SafetyFlag alive;
    int ended = 0;
    ThrowingRun run(&outcomes, m_settings, *m_loop, alive.GetToken(),
                    [&](AutomaticWTAuthWorkflow& finished) {
                        ++ended;
                        finished.Join();
                    });
    // Filled in by hand because no provider is involved; Host is therefore the bare host name,
    // without the "sip:" a provider would strip.
    run.GetActionInfo().MSSecurityTokenServiceURI = m_server->Base() + "/CertProv";
    run.GetActionInfo().Host = "localhost";
    run.GetActionInfo().EPID = "0a1b2c3d4e";
    run.Start();
    EXPECT_EQ(outcomes.WaitFor(1), std::vector<int>{WTAuthWorkflow::kHttpFailure});
    // Read on the dispatcher rather than here, so the check takes its turn there after work queued
    // earlier.
    m_loop->SyncCall([&] { EXPECT_EQ(ended, 1); });
    // The finish callback has already joined the run, so Join has to accept a second call.
    run.Join();
}

}  // namespace
