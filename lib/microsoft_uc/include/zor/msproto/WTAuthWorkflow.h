#pragma once

// The web-ticket authentication workflow: five steps, each one HTTPS POST,
// that read the certificate service's and the web ticket service's metadata,
// get an online-identity token when the bearer scheme is chosen, ask for the
// security token and finally send a PKCS #10 request to GetAndPublishCert.
//
// One object serves one run. Execute runs the run's event loop on the calling
// thread; every request is started there and every reply is delivered there
// (the web client's callbacks run on the dispatcher that started them), so a
// run's state needs no lock. Each step owns its web client manager, whose
// I/O thread carries the exchange.
//
// Safety: every request verifies the server's certificate and host name;
// addresses read from metadata must be https on the security token service's
// host or inside the registrar's domain; the online identity service's URLs
// come from the settings (none by default, and then nothing is sent); 401 and
// 407 end a step at once; other statuses are retried three times after 1, 2
// and 4 s of the engine clock. Every log line begins with "[WTA] "; only the
// metadata requests and replies are logged with their bodies, no line carries
// a password, token, key, signing request or certificate, and the secrets
// held are wiped when the workflow goes.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/SettingsIO.h"
#include "zor/webapi/http_client.h"

namespace zor::log {
class Category;
}
namespace zor::net {
class IOChannelDispatcher;
}
namespace zor::webapi {
class http_client_manager;
}

// The outcome of a failed run: the failing step's code (WTAuthWorkflow::Error).
struct WorkflowActionError {
    std::int32_t code = 0;
};

// Told of the end of a run, once, on the thread that runs Execute.
class WTAuthHandler {
public:
    virtual ~WTAuthHandler() = default;
    virtual void OnSucceeded(const std::string& privateKey, const std::string& certificate) = 0;
    virtual void OnFailed(const WorkflowActionError& error) = 0;
};

class WTAuthWorkflow {
public:
    enum Transition : std::int32_t {
        RequestMEXDoc = 0,
        RequestWTSvcMEXDoc = 1,
        GetLiveIdToken = 2,
        RequestSecurityToken = 3,
        GetAndPublishCertRequest = 4,
        Succeeded = 5,
        Failed = 6,
    };

    enum Error : std::int32_t {
        kAuthenticationRefused = 1,   // 401 or 407
        kNoSecurityTokenService = 3,  // MSSecurityTokenServiceURI empty
        kNoEpid = 4,
        kNoHost = 5,
        kCertServiceMetadata = 6,  // unreadable, incomplete or untrusted
        kWebTicketMetadata = 7,    // unreadable, incomplete or untrusted
        kSecurityToken = 8,        // reply unreadable, or its data unusable
        kCertificate = 9,          // unreadable, or not for our key
        kHttpFailure = 10,         // another status after the retries, or transport
        kNoSupportedPort = 11,
        kNoToken = 13,  // no online-identity token; step 3 unsupported
    };

    // Settings keys of the online identity service: the request URL and the
    // URL written into wsa:To, both https; empty by default.
    static constexpr const char* kLiveIdRequestUrlKey = "LiveIdRequestUrl";
    static constexpr const char* kLiveIdToUrlKey = "LiveIdToUrl";

    struct ActionInfo {
        std::string WebTicketSrvMexAddr;
        std::string WebTicketSrvPortName;
        std::string WebTicketSrvLocation;
        std::string AppliesToAddress;
        std::vector<unsigned char> ClientEntropy;
        std::vector<unsigned char> ServerEntropy;
        std::string SecurityToken;
        std::string AssertionID;
        std::string TokenCreated;
        std::string SipAOR;
        std::string User;
        std::string Password;
        std::string EPID;
        std::string Host;
        std::string MSSecurityTokenServiceURI;
        std::string LiveIdToken;
        std::string PrivateKey;
        std::string Certificate;

        // Clears every secret held (entropies, token, password, key).
        void Wipe();
    };

    class Action;

    // The handler is not owned and outlives the run.
    WTAuthWorkflow(WTAuthHandler* handler, zor::base::SettingsIO& settings);
    virtual ~WTAuthWorkflow();

    WTAuthWorkflow(const WTAuthWorkflow&) = delete;
    WTAuthWorkflow& operator=(const WTAuthWorkflow&) = delete;

    // Called by a step when it has succeeded or failed.
    virtual void OnActionSucceeded(Action& action) = 0;
    virtual void OnActionFailed(Action& action) = 0;

    // Runs a run from step 0 on the calling thread until it ends; a second
    // call does nothing. The provider's fields of the action information are
    // filled before. The run's loop is bound to the calling thread and goes
    // before Execute returns, so the workflow may be destroyed anywhere.
    virtual void Execute();
    // The same from `first`, on action information an earlier run filled.
    void ExecuteFrom(Transition first);
    // From any thread: ends the run's loop without telling the handler, or
    // keeps a run not yet begun from beginning.
    void Stop();

    ActionInfo& GetActionInfo() { return m_info; }
    zor::base::SettingsIO& GetSettings() { return m_settings; }
    WTAuthHandler* GetHandler() const { return m_handler; }
    // The run's event loop; null outside Execute.
    zor::net::IOChannelDispatcher* GetLoop() const { return m_loop.get(); }
    zor::log::Category& Log() const { return m_log; }

protected:
    // The end of a step as the table decides it: FillActionInfo, then the
    // next step, or the handler's call and the loop's stop.
    void Advance(Action& action, bool succeeded);

private:
    zor::log::Category& m_log;
    zor::base::SettingsIO m_settings;
    std::map<Transition, std::shared_ptr<Action>> m_actions;
    ActionInfo m_info;
    WTAuthHandler* m_handler;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_loop;
    std::mutex m_loopMutex;  // m_loop's presence and m_stopped, for Stop
    bool m_stopped = false;
    bool m_started = false;
    zor::base::SequenceGuard m_sequence;  // the thread that runs Execute
};

// One step: one request with a web client of its own, read when it answers.
class WTAuthWorkflow::Action : public zor::webapi::http_client_callback {
public:
    using Transition = WTAuthWorkflow::Transition;

    Action(WTAuthWorkflow& workflow, Transition own, Transition onSuccess, Transition onFailure);
    virtual ~Action();

    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

    // The reply of any status; the base reads nothing.
    void on_success(zor::webapi::http_client* client) override;
    // A transport failure, or a status that ends the step.
    void on_failure(zor::webapi::http_client* client) override;

    // Prepares the request and posts it to the loop, or fails at once.
    virtual void Execute();
    // Schedules the same request again after 1, 2 or 4 s; false once three
    // retries are spent.
    virtual bool Retry();
    virtual void FillActionInfo(ActionInfo& info) = 0;
    virtual void NotifySucceeded();
    virtual void NotifyFailed(const WorkflowActionError& error);
    // 0 when the request is ready, else the step's error code.
    virtual std::int32_t InitHttpClient() = 0;

    // Drops what refers to the run's loop (the retry timer), before the
    // loop goes.
    void OnRunEnded();

    Transition GetOwnTransition() const { return m_own; }
    Transition GetSuccessTransition() const { return m_onSuccess; }
    Transition GetFailureTransition() const { return m_onFailure; }
    std::int32_t GetErrorCode() const { return m_errorCode; }
    int GetRetryCount() const { return m_retryCount; }

protected:
    // Makes the manager and the client once; clears the headers.
    zor::webapi::http_client& PrepareClient();
    // The POST with certificate and host verification.
    void SetRequest(const std::string& url, const zor::webapi::http_client::header_list& headers,
                    const std::string& body);
    // Handles a 200 reply; returns 0 or the step's error code.
    virtual std::int32_t ReadReply(const std::string& body) = 0;
    // The step's name for log lines about its bodies.
    virtual const char* Name() const = 0;
    // Metadata steps log their bodies, the others only their names.
    virtual bool LogsBodies() const { return false; }

    WTAuthWorkflow& m_workflow;
    zor::log::Category& m_log;
    Transition m_own;
    Transition m_onSuccess;
    Transition m_onFailure;
    std::int32_t m_errorCode = 0;
    std::unique_ptr<zor::webapi::http_client_manager> m_manager;
    std::shared_ptr<zor::webapi::http_client> m_client;
    int m_retryCount = 0;

private:
    class RetryTimer;
    // Starts the prepared request on the loop.
    void Send();

    std::unique_ptr<RetryTimer> m_retryTimer;
    zor::base::SequenceGuard m_sequence;  // the workflow's loop thread
    zor::base::SafetyFlag m_safety;       // last: posted sends see the step gone first
};
