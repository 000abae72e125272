/*
 * Runs the certificate workflow on a thread of its own and brings its outcome back to the handler
 * on another loop. The base class reports to m_relay, which notes that an outcome exists and calls
 * Post; Post copies the data into a shared Result and queues a closure under the owner's token.
 * That closure first lets the owner join and drop the run, then calls the handler.
 */
#include "zor/msproto/AutomaticWTAuthWorkflow.h"

#include <exception>
#include <memory>
#include <string>

#include "zor/base/SecureWipe.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

// A result on its way to the owner; the key and certificate are wiped when
// it goes, delivered or dropped.
struct Result {
    bool succeeded = false;
    std::string privateKey;
    std::string certificate;
    WorkflowActionError error;
    ~Result() {
        zor::base::SecureWipe(privateKey);
        zor::base::SecureWipe(certificate);
    }
};

}  // namespace

// The base receives the address of m_relay before that member is constructed, so the base
// constructor may store the pointer but must not call through it.
AutomaticWTAuthWorkflow::AutomaticWTAuthWorkflow(WTAuthHandler* handler,
                                                 zor::base::SettingsIO& settings,
                                                 zor::net::IOChannelDispatcher& resultLoop,
                                                 zor::base::SafetyFlag::Token owner, Ended ended)
    : WTAuthWorkflow(&m_relay, settings),
      zor::base::Thread("AutomaticWTAuthWorkflow", zor::base::Thread::Normal),
      m_relay(*this),
      m_target(handler),
      m_resultLoop(resultLoop),
      m_owner(std::move(owner)),
      m_ended(std::move(ended)) {}

AutomaticWTAuthWorkflow::~AutomaticWTAuthWorkflow() = default;

void AutomaticWTAuthWorkflow::OnActionSucceeded(Action& action) {
    Advance(action, true);
}

void AutomaticWTAuthWorkflow::OnActionFailed(Action& action) {
    Advance(action, false);
}

int AutomaticWTAuthWorkflow::Run() {
    try {
        Execute();
    } catch (const std::exception& e) {
        Log().Error("[WTA] Run : a step failed with an exception: %s", e.what());
        // An exception after the relay has reported adds no second outcome; otherwise it is passed
        // on as kHttpFailure.
        if (!m_relay.Told()) {
            m_relay.OnFailed(WorkflowActionError{WTAuthWorkflow::kHttpFailure});
        }
    } catch (...) {
        Log().Error("[WTA] Run : a step failed with an unknown exception");
        if (!m_relay.Told()) {
            m_relay.OnFailed(WorkflowActionError{WTAuthWorkflow::kHttpFailure});
        }
    }
    return 0;
}

void AutomaticWTAuthWorkflow::Relay::OnSucceeded(const std::string& privateKey,
                                                 const std::string& certificate) {
    // Set before posting, so Run sees that an outcome is already on its way.
    m_told = true;
    m_run.Post(true, privateKey, certificate, {});
}

void AutomaticWTAuthWorkflow::Relay::OnFailed(const WorkflowActionError& error) {
    m_told = true;
    m_run.Post(false, {}, {}, error);
}

void AutomaticWTAuthWorkflow::Post(bool succeeded, const std::string& privateKey,
                                   const std::string& certificate, WorkflowActionError error) {
    // Shared so that copies of the closure refer to one Result, whose destructor wipes the secrets
    // when the last copy goes.
    auto result = std::make_shared<Result>();
    result->succeeded = succeeded;
    result->privateKey = privateKey;
    result->certificate = certificate;
    result->error = error;
    m_resultLoop.Post(m_owner.Guard([this, result] {
        // The owner joins and drops this run here; only copies are used after.
        WTAuthHandler* target = m_target;
        const Ended ended = m_ended;
        ended(*this);
        if (result->succeeded) {
            target->OnSucceeded(result->privateKey, result->certificate);
        } else {
            target->OnFailed(result->error);
        }
    }));
}
