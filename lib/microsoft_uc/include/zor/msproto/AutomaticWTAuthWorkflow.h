#pragma once

// One web-ticket run on a thread of its own ("AutomaticWTAuthWorkflow",
// class 3). The run's result is posted to a result loop, guarded by the
// owner's token: there `ended` is called first (the owner joins and drops the
// run), then the handler. A step that throws ends the run as a failure, so a
// run always ends in a result unless it is stopped.

#include <functional>

#include "zor/base/SafetyFlag.h"
#include "zor/base/Thread.h"
#include "zor/msproto/WTAuthWorkflow.h"

namespace zor::net {
class IOChannelDispatcher;
}

class AutomaticWTAuthWorkflow : public WTAuthWorkflow, public zor::base::Thread {
public:
    using Ended = std::function<void(AutomaticWTAuthWorkflow&)>;

    AutomaticWTAuthWorkflow(WTAuthHandler* handler, zor::base::SettingsIO& settings,
                            zor::net::IOChannelDispatcher& resultLoop,
                            zor::base::SafetyFlag::Token owner, Ended ended);
    ~AutomaticWTAuthWorkflow() override;

    void OnActionSucceeded(Action& action) override;
    void OnActionFailed(Action& action) override;

protected:
    int Run() override;

private:
    // Receives the workflow's result on the run's thread and posts it.
    class Relay : public WTAuthHandler {
    public:
        explicit Relay(AutomaticWTAuthWorkflow& run) : m_run(run) {}
        void OnSucceeded(const std::string& privateKey, const std::string& certificate) override;
        void OnFailed(const WorkflowActionError& error) override;
        bool Told() const { return m_told; }

    private:
        AutomaticWTAuthWorkflow& m_run;
        bool m_told = false;
    };

    void Post(bool succeeded, const std::string& privateKey, const std::string& certificate,
              WorkflowActionError error);

    Relay m_relay;
    WTAuthHandler* m_target;
    zor::net::IOChannelDispatcher& m_resultLoop;
    zor::base::SafetyFlag::Token m_owner;
    Ended m_ended;
};
