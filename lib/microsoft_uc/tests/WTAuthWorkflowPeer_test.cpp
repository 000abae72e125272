/*
 * Drives the certificate workflow against scripted local HTTPS servers and checks its steps,
 * requests, error codes and log lines. A test fills the ActionInfo, starts the workflow on a
 * thread of its own and waits on a handler that is told of the end; the recorded steps are read
 * once that thread is joined. Where several cases share a server, its requests are counted from
 * the number saved before the case. The certificate tests skip the earlier steps by seeding what
 * those would have left, then check request and result with xmllint, xmlsec1 and openssl.
 */
#include "zor/msproto/WTAuthWorkflow.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RecordingAppender.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "WTAuthDocuments.h"
#include "WTAuthSecurityTestSupport.h"
#include "WTAuthServerSuite.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/msproto/WTAuthNamespaces.h"
#include "zor/msproto/WTAuthSecurityAlgotithm.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using namespace std::chrono_literals;
using namespace wta::test;
using zor::test::RunTool;
using zor::test::ShellQuote;
using zor::webapi::test::ScriptedHttpServer;
using T = WTAuthWorkflow::Transition;

// The characters that need escaping in XML make a missing or doubled escape show up when the
// request is parsed again.
constexpr const char* kPassword = "pa&ss<wo>rd\"1";
constexpr const char* kUser = "u&ser<1>";

// What the handler was told. The code is 0 on success and the workflow's own code on failure; Run
// puts in -1 when no call came in time.
struct Outcome {
    bool succeeded = false;
    int code = 0;
    std::string key;
    std::string certificate;
};

// Passes the end of a run from the thread that reports it to the test's thread. The mutex guards
// both the outcome and the count.
class Handler : public WTAuthHandler {
public:
    void OnSucceeded(const std::string& key, const std::string& certificate) override {
        Set({true, 0, key, certificate});
    }
    void OnFailed(const WorkflowActionError& error) override { Set({false, error.code, "", ""}); }

    std::optional<Outcome> Wait(std::chrono::seconds limit = 60s) {
        std::unique_lock lock(m_mutex);
        // The predicate looks at the count, so a call made before the wait began is not missed and
        // a spurious wake-up does not end it. After the limit the result is an empty optional.
        m_changed.wait_for(lock, limit, [this] { return m_calls > 0; });
        return m_outcome;
    }
    int Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void Set(Outcome outcome) {
        std::lock_guard lock(m_mutex);
        m_outcome = std::move(outcome);
        // Counted, not just flagged, so that a test can tell a second report from the first; the
        // outcome kept is the latest.
        ++m_calls;
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Outcome> m_outcome;
    int m_calls = 0;
};

// The workflow as the provider's runner drives it, recording each step's end.
class Workflow : public WTAuthWorkflow {
public:
    using WTAuthWorkflow::WTAuthWorkflow;

    void OnActionSucceeded(Action& action) override {
        // Noted before Advance, so the order stays right even if the next step ends before Advance
        // returns.
        m_steps.push_back({action.GetOwnTransition(), true});
        Advance(action, true);
    }
    void OnActionFailed(Action& action) override {
        m_steps.push_back({action.GetOwnTransition(), false});
        Advance(action, false);
    }

    // Read after the run's thread is joined.
    std::vector<std::pair<T, bool>> m_steps;
};

// Every log event while it lives.
class Capture {
public:
    // The root is declared before the priority and thus set first, which the read of GetPriority
    // relies on.
    Capture() : m_root(zor::log::Category::GetRoot()), m_previous(m_root.GetPriority()) {
        auto appender = std::make_unique<zor::log::test::RecordingAppender>(
            zor::log::Priority::NotSet, "wta-capture");
        // Ownership moves to the root category on the next line. The plain pointer kept for
        // reading is good only until the destructor removes the appender.
        m_appender = appender.get();
        m_root.AddAppender(std::move(appender));
        // Lowered to Trace so that detailed lines reach the appender too; the destructor puts the
        // old priority back for later tests.
        m_root.SetPriority(zor::log::Priority::Trace);
    }
    ~Capture() {
        m_root.SetPriority(m_previous);
        // The name must be the one given to the appender in the constructor, or it would stay
        // attached.
        m_root.remove_appender_by_type("wta-capture");
    }
    std::vector<zor::log::EventPtr> Events() const { return m_appender->Events(); }
    std::size_t CountContaining(const std::string& text) const {
        std::size_t n = 0;
        for (const std::string& m : m_appender->Messages()) {
            // Counts messages, not occurrences: a message that holds the text twice adds 1.
            n += m.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }

private:
    zor::log::Category& m_root;
    zor::log::Priority m_previous;
    zor::log::test::RecordingAppender* m_appender;
};

std::string Tool(const std::string& command) {
    // Both streams are folded together because tools such as openssl and xmlsec1 report their
    // verdict on stderr. A failing status marks the test as failed, but the output is still
    // returned and the test goes on.
    const auto result = RunTool(command + " 2>&1");
    EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
    return result.output;
}

class WTAuthWorkflowTest : public WTAuthServerSuite {
protected:
    // Routes of a whole run on `server`, the web ticket WSDL as given.
    static void RouteRun(ScriptedHttpServer& server, const std::string& wsdl) {
        // The metadata addresses all lie on the server itself, so they pass the workflow's domain
        // check. The certificate service gets no route, as the runs that use these routes end
        // before that step.
        const std::string base = server.Base();
        server.Route("/CertProv/mex", 200,
                     CertMetadata(base + "/WebTicket/mex", base + "/CertProv/Cert.svc"));
        server.Route("/WebTicket/mex", 200, wsdl);
        server.Route("/RST2.srf", 200, LiveIdReply(true, true));
    }

    static std::string Wsdl(const std::string& base, std::vector<std::string> ports,
                            const std::string& serviceName = "WebTicketService") {
        WsdlService service{serviceName, {}};
        for (const std::string& port : ports) {
            // The port name is also the last part of its address: "WsFedBearer" is placed at base
            // + "/WebTicket/WsFedBearer".
            service.ports.push_back({port, base + "/WebTicket/" + port});
        }
        return WebTicketWsdl({service});
    }

    void SetUp() override {
        // Replaces the dummy settings with a file in this test's own directory, so no value
        // carries over from another test.
        m_settings = zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.conf"));
    }

    void ConfigureLiveId(const std::string& base) {
        long error = 0;
        // The request is sent to the test server, while the second setting is only the address
        // written into the message. The two differ so that a mix-up would show. A failed ASSERT
        // leaves this function, not the calling test.
        ASSERT_TRUE(m_settings.WriteString(WTAuthWorkflow::kLiveIdRequestUrlKey, base + "/RST2.srf",
                                           error));
        ASSERT_TRUE(m_settings.WriteString(WTAuthWorkflow::kLiveIdToUrlKey,
                                           "https://login.example/RST2.srf", error));
    }

    static void FillProvider(WTAuthWorkflow::ActionInfo& info, const std::string& sts) {
        // The workflow adds "/mex" to this address: base + "/CertProv" is asked for at
        // "/CertProv/mex".
        info.MSSecurityTokenServiceURI = sts;
        info.Host = "localhost";
        info.EPID = "0a1b2c3d4e";
        info.SipAOR = "alice@example.com";
        info.User = kUser;
        info.Password = kPassword;
    }

    // Runs the workflow from `first` on a thread of its own and waits for
    // its end, which `handler` is told of once.
    static Outcome Run(Workflow& workflow, Handler& handler, T first = T::RequestMEXDoc) {
        std::thread thread([&] { workflow.ExecuteFrom(first); });
        std::optional<Outcome> outcome = handler.Wait();
        // Joined before the count is read, so a second report made while the run winds down is
        // caught as well. The join also makes the workflow's recorded steps safe to read from this
        // thread.
        thread.join();
        EXPECT_TRUE(outcome.has_value());
        EXPECT_EQ(handler.Calls(), 1);
        return outcome.value_or(Outcome{false, -1, "", ""});
    }
    Outcome Run(Workflow& workflow, T first = T::RequestMEXDoc) {
        // The fixture's handler keeps its count for the whole test, so this form suits one run a
        // test; a second would find 2 calls. Tests with several cases make a handler for each.
        return Run(workflow, m_handler, first);
    }

    zor::test::TempDir m_dir;
    zor::base::SettingsIO m_settings = zor::base::SettingsIO::CreateDummySettingsIO("wta");
    Handler m_handler;
};

using Steps = std::vector<std::pair<T, bool>>;

TEST_F(WTAuthWorkflowTest, WebTicketPortsDecideTheNextStep) {
    auto server = Server();
    const std::string base = server->Base();
    struct Case {
        const char* name;
        std::string wsdl;
        bool liveId;            // the online identity service is configured
        std::string liveReply;  // its reply
        int code;
        Steps steps;
        std::vector<std::string> paths;
    };
    // With both ports on offer the run goes straight to the security token, and with the bearer
    // port alone it asks the online identity service first. Either step ends with 13 when it
    // fails. A service with no known port gives 11. Code 7 stands for a refused description: a
    // valid service in second place does not make up for a misnamed first one, and a port address
    // outside the domain is not accepted.
    const Case cases[] = {
        {"both ports",
         Wsdl(base, {"WsFedBearer", "WebTicketServiceWinNegotiate"}),
         true,
         LiveIdReply(true, true),
         13,
         {{T::RequestMEXDoc, true},
          {T::RequestWTSvcMEXDoc, true},
          {T::RequestSecurityToken, false}},
         {"/CertProv/mex", "/WebTicket/mex"}},
        {"bearer, token",
         Wsdl(base, {"WsFedBearer"}),
         true,
         LiveIdReply(true, true),
         13,
         {{T::RequestMEXDoc, true},
          {T::RequestWTSvcMEXDoc, true},
          {T::GetLiveIdToken, true},
          {T::RequestSecurityToken, false}},
         {"/CertProv/mex", "/WebTicket/mex", "/RST2.srf"}},
        {"bearer, no token",
         Wsdl(base, {"WsFedBearer"}),
         true,
         LiveIdReply(false, true),
         13,
         {{T::RequestMEXDoc, true}, {T::RequestWTSvcMEXDoc, true}, {T::GetLiveIdToken, false}},
         {"/CertProv/mex", "/WebTicket/mex", "/RST2.srf"}},
        {"bearer, no online identity service",
         Wsdl(base, {"WsFedBearer"}),
         false,
         "",
         13,
         {{T::RequestMEXDoc, true}, {T::RequestWTSvcMEXDoc, true}, {T::GetLiveIdToken, false}},
         {"/CertProv/mex", "/WebTicket/mex"}},
        {"neither",
         Wsdl(base, {"WebTicketServiceAuth"}),
         true,
         "",
         11,
         {{T::RequestMEXDoc, true}, {T::RequestWTSvcMEXDoc, false}},
         {"/CertProv/mex", "/WebTicket/mex"}},
        {"first service misnamed",
         WebTicketWsdl({{"Other", {}}, {"WebTicketService", {{"WsFedBearer", base + "/b"}}}}),
         true,
         "",
         7,
         {{T::RequestMEXDoc, true}, {T::RequestWTSvcMEXDoc, false}},
         {"/CertProv/mex", "/WebTicket/mex"}},
        {"port outside the domain",
         WebTicketWsdl({{"WebTicketService",
                         {{"WebTicketServiceWinNegotiate", "https://elsewhere.example/a"}}}}),
         true,
         "",
         7,
         {{T::RequestMEXDoc, true}, {T::RequestWTSvcMEXDoc, false}},
         {"/CertProv/mex", "/WebTicket/mex"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteRun(*server, c.wsdl);
        // Must follow RouteRun, whose own reply for this path it replaces with that of the case.
        server->Route("/RST2.srf", 200, c.liveReply);
        // A settings file for each case keeps the addresses written by one out of the case that
        // needs them unset.
        zor::base::SettingsIO settings =
            zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path(std::string(c.name) + ".conf"));
        if (c.liveId) {
            long error = 0;
            settings.WriteString(WTAuthWorkflow::kLiveIdRequestUrlKey, base + "/RST2.srf", error);
            settings.WriteString(WTAuthWorkflow::kLiveIdToUrlKey, "https://login.example/RST2.srf",
                                 error);
        }
        // The server is shared, so a case reads only from here on. The first case saves 2
        // requests; the second then starts at 2, waits for 5 and reads numbers 2, 3 and 4.
        const std::size_t before = server->Saved();
        Handler handler;
        Workflow workflow(&handler, settings);
        FillProvider(workflow.GetActionInfo(), base + "/CertProv");
        const Outcome outcome = Run(workflow, handler);
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(workflow.m_steps, c.steps);
        std::vector<std::string> paths;
        // The server notes a request after answering it: wait for the notes.
        const std::size_t after = server->WaitForSaved(before + c.paths.size());
        for (std::size_t n = before; n < after; ++n) {
            paths.push_back(server->PathOf(n));
        }
        EXPECT_EQ(paths, c.paths);
        const auto& info = workflow.GetActionInfo();
        // Both addresses come from the first metadata document, which is accepted in each case, so
        // they are set however the run ends.
        EXPECT_EQ(info.WebTicketSrvMexAddr, base + "/WebTicket/mex");
        EXPECT_EQ(info.AppliesToAddress, base + "/CertProv/Cert.svc");
        // A third step that succeeded can only be the online identity one: where the security
        // token step comes third, it fails.
        if (c.steps.size() > 2 && c.steps[2].second) {
            EXPECT_NE(info.LiveIdToken.find(kLiveIdCipher), std::string::npos);
            EXPECT_EQ(info.TokenCreated, "2027-01-01T10:00:00Z");
        }
        if (c.steps.back().first == T::RequestSecurityToken) {
            EXPECT_EQ(info.ClientEntropy.size(), 32u);  // made, though nothing is sent
        }
    }
}

TEST_F(WTAuthWorkflowTest, RequestsAreWellFormedWithEscapedCredentials) {
    auto server = Server();
    const std::string base = server->Base();
    // A location whose text holds "&" and "<".
    RouteRun(*server, WebTicketWsdl({{"WebTicketService",
                                      {{"WsFedBearer", base + "/WebTicket/b?a=1&amp;b=&lt;2"}}}}));
    ConfigureLiveId(base);
    // Set up before the workflow is built, so lines logged from its very start are seen too.
    Capture capture;
    Workflow workflow(&m_handler, m_settings);
    FillProvider(workflow.GetActionInfo(), base + "/CertProv");
    // The bearer port and a good token lead through three requests to the security token step,
    // which fails without sending anything.
    EXPECT_EQ(Run(workflow).code, 13);
    // An ASSERT, since the bodies 0 to 2 are indexed below: certificate metadata, web ticket
    // metadata and the online identity request, in that order.
    ASSERT_EQ(server->WaitForSaved(3), 3u);
    for (std::size_t n = 0; n < 3; ++n) {
        const std::string file =
            m_dir.Write("request" + std::to_string(n) + ".xml", server->Body(n));
        Tool("xmllint --noout " + file);
        EXPECT_NE(server->Head(n).find("Host: localhost"), std::string::npos) << server->Head(n);
    }
    // Metadata: WS-Transfer Get to the metadata address.
    EXPECT_NE(server->Body(0).find("<wsa:To soap12:mustUnderstand=\"1\">" + base +
                                   "/CertProv/mex</wsa:To>"),
              std::string::npos);
    EXPECT_NE(server->Head(0).find("Content-Type: application/soap+xml; charset=utf-8"),
              std::string::npos);
    // The online identity request: credentials as the service reads them.
    const std::string live = m_dir.Write("live.xml", server->Body(2));
    // Parsing the request undoes one level of escaping, so each value must come back exactly as it
    // was set, one to a line. A value escaped twice would still show an entity.
    const std::string read =
        Tool("python3 -c " +
             ShellQuote("import sys, xml.etree.ElementTree as E\n"
                        "ns = {'wsse': '" +
                        std::string(kSecextNs) + "', 'wsa': '" + kAddressingNs +
                        "'}\n"
                        "r = E.parse(sys.argv[1]).getroot()\n"
                        "print(r.find('.//wsse:Username', ns).text)\n"
                        "print(r.find('.//wsse:Password', ns).text)\n"
                        "print(r.find('.//wsa:To', ns).text)\n"
                        "print(r.find('.//wsa:EndpointReference/wsa:Address', ns).text)\n") +
             " " + live);
    // The port address was escaped in the WSDL as "a=1&amp;b=&lt;2", read by the workflow as
    // "a=1&b=<2" and escaped again in the request, so the parser must return the plain form.
    EXPECT_EQ(read, std::string(kUser) + "\n" + kPassword + "\nhttps://login.example/RST2.srf\n" +
                        base + "/WebTicket/b?a=1&b=<2\n");
    EXPECT_NE(server->Head(2).find("SOAPAction: \"http://schemas.xmlsoap.org/ws/2005/02/trust/RST/"
                                   "Issue\""),
              std::string::npos);
    // Every workflow line is marked; none carries the password or the token.
    std::size_t marked = 0;
    for (const auto& event : capture.Events()) {
        const std::string message(event->data(), event->size());
        if (event->GetCategoryName().starts_with("WTAuthWorkflow")) {
            EXPECT_TRUE(message.starts_with("[WTA] ")) << message;
            ++marked;
        }
        // Looked for in events of all categories, not just the workflow's, since lower layers
        // might log a body. The third text catches the password in its escaped form, which the raw
        // one would miss.
        for (const std::string& secret :
             {std::string(kPassword), std::string(kLiveIdCipher), std::string("pa&amp;ss")}) {
            EXPECT_EQ(message.find(secret), std::string::npos) << message;
        }
    }
    // Without a lower bound, the checks in the loop would also pass if no workflow line had been
    // captured.
    EXPECT_GT(marked, 10u);
    // The metadata bodies are logged, the online identity request's is not.
    EXPECT_EQ(capture.CountContaining("sent data: \r\n<soap12:Envelope"), 2u);
    // A fixed text stands in the log where the body, with its credentials, would otherwise be.
    EXPECT_EQ(capture.CountContaining("sent data: \r\nonline identity request"), 1u);
}

TEST_F(WTAuthWorkflowTest, HostileMetadataEndsTheFirstStep) {
    auto server = Server();
    const std::string base = server->Base();
    struct Case {
        const char* name;
        std::string metadata;
    };
    // An acceptable document; cut in half, it shows that a reply which breaks off is refused as a
    // whole.
    const std::string whole = CertMetadata(base + "/WebTicket/mex", base + "/CertProv/Cert.svc");
    // In the first three cases just one address is bad and the other stays on the server, so the
    // refusal can be traced to that address. The last three cannot be read as metadata at all.
    const Case cases[] = {
        {"http target", CertMetadata("http://localhost/WebTicket/mex", base + "/Cert.svc")},
        {"foreign web ticket", CertMetadata("https://evil.example/mex", base + "/Cert.svc")},
        {"foreign certificate service",
         CertMetadata(base + "/WebTicket/mex", "https://evil.example/Cert.svc")},
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"billion laughs", BillionLaughs()},
        {"plain text", "certificates here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->Route("/CertProv/mex", 200, c.metadata);
        const std::size_t before = server->Saved();
        Handler handler;
        Workflow workflow(&handler, m_settings);
        FillProvider(workflow.GetActionInfo(), base + "/CertProv");
        const Outcome outcome = Run(workflow, handler);
        // Bad addresses and unreadable documents share one code, and neither leads to a second
        // attempt.
        EXPECT_EQ(outcome.code, 6);
        EXPECT_EQ(workflow.m_steps, (Steps{{T::RequestMEXDoc, false}}));
        EXPECT_EQ(server->WaitForSaved(before + 1) - before, 1u);
        // Empty even where the certificate service address was acceptable, as in the "http target"
        // case: nothing is taken over from a document that is refused in part.
        EXPECT_TRUE(workflow.GetActionInfo().AppliesToAddress.empty());
    }
}

TEST_F(WTAuthWorkflowTest, UnusableServiceAddressSendsNothing) {
    struct Case {
        std::string sts;
        int code;
    };
    // A missing address has its own code, 3. One that is present but refused, for plain http or
    // for a user name before the host, gives 6.
    for (const Case& c : {Case{"", 3}, Case{"http://localhost:1/CertProv", 6},
                          Case{"https://user@localhost/CertProv", 6}}) {
        SCOPED_TRACE(c.sts);
        Handler handler;
        Workflow workflow(&handler, m_settings);
        FillProvider(workflow.GetActionInfo(), c.sts);
        const Outcome outcome = Run(workflow, handler);
        EXPECT_EQ(outcome.code, c.code);
    }
}

TEST_F(WTAuthWorkflowTest, EndedWorkflowLeavesTheDestroyingThreadsDispatcher) {
    auto owner = zor::net::IOChannelDispatcher::Create("owner", zor::base::Thread::Normal);
    auto workflow = std::make_unique<Workflow>(&m_handler, m_settings);
    // The empty address ends the run at once with code 3, which leaves an ended workflow to
    // destroy without the need for a server.
    FillProvider(workflow->GetActionInfo(), "");
    EXPECT_EQ(Run(*workflow).code, 3);
    // The lambda runs on the owner's thread, so the workflow is destroyed there and not where it
    // ran. The current dispatcher is looked up on that same thread right afterwards: the
    // destructor must not have cleared or replaced it.
    EXPECT_TRUE(owner->SyncCall([&] {
        workflow.reset();
        return zor::net::IOChannelDispatcher::GetCurrentDispatcher() == owner.get();
    }));
}

// A run stopped while its request is in flight: the exchange ends later (the
// peer closes), on the web client's thread, after the run's loop is gone;
// nothing may reach the run then.
TEST_F(WTAuthWorkflowTest, AStoppedRunTakesNoLaterCompletionOfItsRequest) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The port was left at 0, so bind let the system choose a free one; this call writes the
    // chosen number back into the address.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const int port = ntohs(address.sin_port);

    Handler handler;
    {
        // The inner scope destroys the workflow before the handler's count is read, so a report
        // made during destruction would count too.
        Workflow workflow(&handler, m_settings);
        FillProvider(workflow.GetActionInfo(),
                     "https://127.0.0.1:" + std::to_string(port) + "/CertProv");
        std::thread thread([&] { workflow.ExecuteFrom(T::RequestMEXDoc); });
        // The request is in flight: connected, its TLS hello unanswered.
        pollfd waiting{listener, POLLIN, 0};
        // Returns 1 once a connection is pending, so the accept that follows does not block. It
        // also shows that the run has got as far as connecting before it is stopped.
        ASSERT_EQ(::poll(&waiting, 1, 20000), 1);
        const int connection = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(connection, 0);
        // Stop comes while the connection is still open. Closing it first would let the request
        // fail in the normal way, and the run would report that.
        workflow.Stop();
        thread.join();
        ::close(connection);
        // Leaves time for the late completion to arrive while the workflow object still exists;
        // its effect, if it had one, would be a call on the handler.
        std::this_thread::sleep_for(300ms);
    }
    ::close(listener);
    // A stopped run reports neither success nor failure.
    EXPECT_EQ(handler.Calls(), 0);
}

TEST_F(WTAuthWorkflowTest, RefusedStatusesAndTransportFailuresEndTheRun) {
    // A port nobody listens on.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Read before the socket is closed. The number then stands for a port at which a connection is
    // refused.
    const int closedPort = ntohs(address.sin_port);
    ::close(probe);

    struct Case {
        const char* name;
        const char* certificate;  // of the server; "" for the closed port
        int status;
        int code;
        // Also tells how often the metadata text is logged: each answered request logs its body
        // twice, so 1 gives 2 lines and 0 gives none.
        std::size_t requests;
    };
    // A 401 or 407 comes from a server that was reached, hence one request and code 1. In the
    // other three the connection or the TLS handshake fails, so no request gets through and the
    // code is 10.
    const Case cases[] = {
        {"401", "localhost", 401, 1, 1},          {"407", "localhost", 407, 1, 1},
        {"refused port", "", 0, 10, 0},           {"untrusted CA", "stranger", 200, 10, 0},
        {"other host name", "other", 200, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays null for the refused port. Other cases get a server of their own, so its count of
        // requests starts at 0.
        std::unique_ptr<ScriptedHttpServer> server;
        std::string sts = "https://localhost:" + std::to_string(closedPort) + "/CertProv";
        if (*c.certificate != '\0') {
            server = Server(c.certificate);
            sts = server->Base() + "/CertProv";
            // The body is acceptable metadata even with a 401, so it is the status that ends the
            // run and not the content.
            server->Route("/CertProv/mex", c.status,
                          CertMetadata(server->Base() + "/WebTicket/mex", server->Base() + "/C"));
        }
        Capture capture;
        Handler handler;
        Workflow run(&handler, m_settings);
        FillProvider(run.GetActionInfo(), sts);
        const Outcome outcome = Run(run, handler);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(run.m_steps, (Steps{{T::RequestMEXDoc, false}}));
        if (server) {
            EXPECT_EQ(server->WaitForSaved(c.requests), c.requests);
        }
        // None of these failures is retried, unlike the 500 replies in the next test.
        EXPECT_EQ(capture.CountContaining("[WTA] Retry"), 0u);
        EXPECT_EQ(capture.CountContaining("[WTA] on_failure : Failure response received"), 1u);
        // A metadata reply is logged with its body: on arrival and again in
        // the failure.
        EXPECT_EQ(capture.CountContaining(kCertPortName), 2 * c.requests);
    }
}

TEST_F(WTAuthWorkflowTest, OtherStatusesAreRetriedAfterOneTwoAndFourSeconds) {
    // Timers follow this clock, which moves only when the test advances it; the sleeps below use
    // real time. It is set up before the workflow so that the retry timers run on it.
    zor::base::test::SimulatedClock clock;
    auto server = Server();
    server->Route("/CertProv/mex", 500, "busy");
    Capture capture;
    Workflow workflow(&m_handler, m_settings);
    FillProvider(workflow.GetActionInfo(), server->Base() + "/CertProv");
    // Started by hand instead of through Run, which would block until the end, while here the
    // clock has to be moved during the run.
    std::thread thread([&] { workflow.Execute(); });
    ASSERT_EQ(server->WaitForSaved(1), 1u);
    for (const int delay : {1, 2, 4}) {
        SCOPED_TRACE(delay);
        // Wait until this retry is armed.
        const std::string line = " in " + std::to_string(delay) + " s";
        // Polls for up to 20 real seconds (2000 times 10 ms). If the clock were moved before the
        // timer was armed, the delay would start from the later time and the advance below would
        // fall short.
        for (int i = 0; i < 2000 && capture.CountContaining(line) == 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(capture.CountContaining(line), 1u);
        const std::size_t sent = server->Saved();
        // Stops one millisecond short. For the 2 s delay the clock moves 1999 ms and nothing may
        // be sent; the last 1 ms then sets off the request.
        clock.Advance(std::chrono::seconds(delay) - 1ms);
        // Real time, so that a request sent too early has a chance to reach the server and be
        // counted.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(server->Saved(), sent);  // not before its time
        clock.Advance(1ms);
        EXPECT_EQ(server->WaitForSaved(sent + 1), sent + 1);
    }
    const std::optional<Outcome> outcome = m_handler.Wait();
    thread.join();
    ASSERT_TRUE(outcome.has_value());
    // The first request and three retries make 4. After the last one fails, the run gives up with
    // the code of a transport failure.
    EXPECT_EQ(outcome->code, 10);
    EXPECT_EQ(server->WaitForSaved(4), 4u);
    for (std::size_t n = 1; n < 4; ++n) {
        EXPECT_EQ(server->Body(n), server->Body(0));  // the same request
    }
    EXPECT_EQ(capture.CountContaining("[WTA] Retry : the retries are spent"), 1u);
}

class CertificateStepTest : public WTAuthWorkflowTest {
protected:
    // The information a security token step would have left.
    void Seed(WTAuthWorkflow::ActionInfo& info, const std::string& base) {
        FillProvider(info, base + "/CertProv");
        // Replaces the "localhost" from FillProvider, so that a Host header wrongly taken from
        // this field can be told from the URL's host.
        info.Host = "sip.example.com";
        info.AppliesToAddress = base + "/CertProv/Cert.svc";
        // Fixed seeds let a test make the same entropies again and compute the signature key by
        // itself.
        info.ClientEntropy = Seeded(32, 1);
        info.ServerEntropy = Seeded(32, 2);
        info.AssertionID = "_assertion-7";
        info.SecurityToken = std::string("<saml:Assertion xmlns:saml=\"") + kSamlNs +
                             "\" AssertionID=\"_assertion-7\" MajorVersion=\"1\"/>";
        info.TokenCreated = "2027-01-01T10:00:00Z";
    }
};

TEST_F(CertificateStepTest, ServerIssuedCertificateForOurRequestIsDelivered) {
    auto server = Server();
    // The certificate cannot be written in advance, because the key pair belongs to the run. The
    // server issues one for the request it receives, signs it with the test CA and puts it in
    // place of {CERT}.
    server->RouteIssuing("/CertProv/Cert.svc", 200, CertificateReply("{CERT}"),
                         s_pki->File("ca.pem"), s_pki->File("ca.key"));
    Capture capture;
    Workflow workflow(&m_handler, m_settings);
    Seed(workflow.GetActionInfo(), server->Base());
    // Starts at the certificate step, so the single step recorded and the single request saved
    // both belong to it.
    const Outcome outcome = Run(workflow, T::GetAndPublishCertRequest);
    ASSERT_TRUE(outcome.succeeded) << outcome.code;
    EXPECT_EQ(workflow.m_steps, (Steps{{T::GetAndPublishCertRequest, true}}));
    ASSERT_EQ(server->WaitForSaved(1), 1u);

    // The request.
    const std::string body = server->Body(0);
    // The file written here is read again by xmlsec1 below, under the same name.
    Tool("xmllint --noout " + m_dir.Write("cert-request.xml", body));
    EXPECT_TRUE(body.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope"));
    EXPECT_NE(body.find("Entity=\"alice@example.com\""), std::string::npos);
    // The expiry is derived from the token's creation time, five minutes on, and not from the
    // present time.
    EXPECT_NE(body.find("<wsu:Created>2027-01-01T10:00:00Z</wsu:Created><wsu:Expires>"
                        "2027-01-01T10:05:00Z</wsu:Expires>"),
              std::string::npos);
    // Its signature verifies with the key of the two entropies.
    unsigned char key[32];
    const auto client = Seeded(32, 1);
    const auto serverEntropy = Seeded(32, 2);
    // Computed from the seeded entropies and not taken from the workflow, so a match shows that
    // the request was signed with client entropy as secret and server entropy as seed.
    ASSERT_NE(WTAuthSecurityAlgotithm::PSha1(client.data(), 32, serverEntropy.data(), 32, key, 32),
              nullptr);
    const std::string keyBin =
        m_dir.Write("hmac.bin", std::string(reinterpret_cast<const char*>(key), sizeof key));
    EXPECT_NE(Tool("xmlsec1 --verify --hmackey " + keyBin + " --id-attr:Id " +
                   ShellQuote(std::string(kUtilityNs) + ":Timestamp") + " " +
                   m_dir.Path("cert-request.xml"))
                  .find("OK"),
              std::string::npos);
    // The device identifier comes from the EPID that FillProvider set and is put in braces.
    EXPECT_NE(
        body.find("DeviceId=\"{" + WTAuthSecurityAlgotithm::CreateDeviceID("0a1b2c3d4e") + "}\""),
        std::string::npos);
    const std::string head = server->Head(0);
    // The Host field names the URL's host, not the registrar.
    EXPECT_NE(head.find("Host: localhost\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("sip.example.com"), std::string::npos) << head;
    EXPECT_NE(head.find("SOAPAction: \"http://schemas.microsoft.com/OCS/AuthWebServices/"
                        "GetAndPublishCert\""),
              std::string::npos);
    const std::string csr = server->SavedFile(0, ".csr");
    const std::string text = Tool("openssl req -noout -verify -text -in " + csr);
    // "verify OK" shows that the request is signed by the key it carries, and "Subject: \n" that
    // the subject is empty. openssl prints the encoded version 0 as 1.
    for (const char* expected :
         {"verify OK", "Public-Key: (2048 bit)", "Exponent: 65537 (0x10001)", "Subject: \n",
          "Signature Algorithm: sha1WithRSAEncryption", "Version: 1 (0x0)"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }

    // The certificate: readable, the one the server issued, for our key.
    EXPECT_TRUE(outcome.certificate.ends_with("\r\n-----END CERTIFICATE-----\r\n"));
    const std::string certFile = m_dir.Write("issued.pem", outcome.certificate);
    Tool("openssl x509 -noout -in " + certFile);
    // Fingerprints are taken over the decoded certificate, so different line endings in the two
    // files do not matter.
    EXPECT_EQ(Tool("openssl x509 -noout -fingerprint -in " + certFile),
              Tool("openssl x509 -noout -fingerprint -in " + server->SavedFile(0, ".crt")));
    const std::string keyFile = m_dir.Write("key.pem", outcome.key);
    // The delivered key matches the certificate here and the signing request next, so all three
    // hold one key pair.
    EXPECT_EQ(Tool("openssl pkey -pubout -in " + keyFile),
              Tool("openssl x509 -noout -pubkey -in " + certFile));
    EXPECT_EQ(Tool("openssl req -noout -pubkey -in " + csr),
              Tool("openssl pkey -pubout -in " + keyFile));

    // No line carries the key, the request, the certificate or the token.
    auto inner = [](const std::string& pem) {
        // Skips the BEGIN line and takes 40 characters of the encoded data, so the material is
        // found in the log even without its PEM frame.
        const std::size_t start = pem.find('\n') + 1;
        return pem.substr(start, 40);
    };
    // The last entry includes an attribute that follows the identifier, so it matches the token's
    // text and not a line that merely names the assertion.
    const std::vector<std::string> secrets = {
        inner(outcome.key), inner(zor::test::ReadWholeFile(csr)), inner(outcome.certificate),
        "_assertion-7\" MajorVersion"};
    for (const auto& event : capture.Events()) {
        const std::string message(event->data(), event->size());
        if (event->GetCategoryName().starts_with("WTAuthWorkflow")) {
            EXPECT_TRUE(message.starts_with("[WTA] ")) << message;
        }
        for (const std::string& secret : secrets) {
            EXPECT_EQ(message.find(secret), std::string::npos) << message;
        }
    }
}

TEST_F(CertificateStepTest, UnusableCertificateOrInputsFail) {
    auto server = Server();
    const std::string foreign = zor::test::ReadWholeFile(s_pki->File("localhost.pem"));
    // The text between the BEGIN line and "-----END". With the first line break at 27, it starts
    // at 28 and has a length of the END position minus 28. The line breaks inside remain.
    const std::string foreignBase64 =
        foreign.substr(foreign.find('\n') + 1, foreign.find("-----END") - foreign.find('\n') - 1);
    struct Case {
        const char* name;
        std::string reply;
        std::string epid;
        std::string host;
        std::string created;
        int code;
        std::size_t requests;
        int status = 200;
    };
    // Code 9 covers replies without a usable certificate, among them a valid one issued for
    // another key. Missing or unreadable inputs give 4, 5 and 8 before anything is sent, hence 0
    // requests. The last case alone changes the status: its 401 gives 1.
    const Case cases[] = {
        {"certificate of another key", CertificateReply(foreignBase64), "e", "sip.example.com",
         "2027-01-01T10:00:00Z", 9, 1},
        {"not base64", CertificateReply("%%%%"), "e", "sip.example.com", "2027-01-01T10:00:00Z", 9,
         1},
        {"base64, not a certificate", CertificateReply("AAAA"), "e", "sip.example.com",
         "2027-01-01T10:00:00Z", 9, 1},
        {"no token", LiveIdReply(true, true), "e", "sip.example.com", "2027-01-01T10:00:00Z", 9, 1},
        {"no EPID", "", "", "sip.example.com", "2027-01-01T10:00:00Z", 4, 0},
        {"no host", "", "e", "", "2027-01-01T10:00:00Z", 5, 0},
        {"no creation time", "", "e", "sip.example.com", "yesterday", 8, 0},
        {"refused", CertificateReply(foreignBase64), "e", "sip.example.com", "2027-01-01T10:00:00Z",
         1, 1, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture;
        server->Route("/CertProv/Cert.svc", c.status, c.reply);
        const std::size_t before = server->Saved();
        Handler handler;
        Workflow workflow(&handler, m_settings);
        // Seed sets working values for all fields, so it has to run before the three below are
        // overwritten with those of the case.
        Seed(workflow.GetActionInfo(), server->Base());
        workflow.GetActionInfo().EPID = c.epid;
        workflow.GetActionInfo().Host = c.host;
        workflow.GetActionInfo().TokenCreated = c.created;
        const Outcome outcome = Run(workflow, handler, T::GetAndPublishCertRequest);
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.code, c.code);
        // Where 0 requests are expected this waits for nothing new, and the difference shows that
        // the run ended without sending.
        EXPECT_EQ(server->WaitForSaved(before + c.requests) - before, c.requests);
        // Holds even where the reply carried a readable certificate: one that does not fit the
        // run's key is not kept.
        EXPECT_TRUE(workflow.GetActionInfo().Certificate.empty());
        // The reply is not logged, on failure either.
        EXPECT_EQ(capture.CountContaining(foreignBase64.substr(0, 40)), 0u);
    }
}

}  // namespace
