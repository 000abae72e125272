// The application object: Qt's QApplication with the termination question
// of a desktop application. terminate() asks the delegate whether to quit
// now; a yes tells it the application will terminate and then ends the
// event loop. GUI thread only.
#pragma once

#include <QApplication>
#include <QPointer>

#include <functional>

namespace orvo {

class HVNApplicationDelegate {
public:
    virtual ~HVNApplicationDelegate() = default;
    // true: terminate now; false: cancel.
    virtual bool applicationShouldTerminate() = 0;
    virtual void applicationWillTerminate() = 0;
    // The event loop is ending by other means (QCoreApplication::quit): no
    // question, the termination notice all the same.
    virtual void applicationWillTerminateUnasked() { applicationWillTerminate(); }
};

// The termination question: asks the delegate (none: yes); on yes runs its
// applicationWillTerminate, then `exit`. A request while one is being asked
// is ignored, one after the yes changes nothing.
class ApplicationTerminator {
public:
    explicit ApplicationTerminator(std::function<void()> exit) : exit_(std::move(exit)) {}

    // Weak.
    void setDelegate(HVNApplicationDelegate* delegate) { delegate_ = delegate; }
    // Whether the application is terminating.
    bool terminate();
    // The loop is ending anyway: the delegate's unasked notice, unless a
    // termination already began.
    void loopWillEnd();
    bool isTerminating() const { return terminating_; }

private:
    std::function<void()> exit_;
    HVNApplicationDelegate* delegate_ = nullptr;
    bool asking_ = false;
    bool terminating_ = false;
};

class HVNApplication final : public QApplication {
    Q_OBJECT

public:
    HVNApplication(int& argc, char** argv);
    ~HVNApplication() override;

    static HVNApplication* instance();

    void setTerminationDelegate(HVNApplicationDelegate* delegate) {
        terminator_.setDelegate(delegate);
    }
    // The termination question; a yes ends the event loop with 0.
    bool terminate() { return terminator_.terminate(); }
    bool isTerminating() const { return terminator_.isTerminating(); }

    // Raises every visible top-level window, the active one last.
    static void bringAllWindowsToFront();

private:
    ApplicationTerminator terminator_;
};

}  // namespace orvo
