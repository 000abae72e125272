// The application object: Qt's QApplication with the termination question
// of a desktop application. terminate() asks the delegate whether to quit
// now; a yes tells it the application will terminate and then ends the
// event loop. GUI thread only.
#pragma once

#include <QApplication>
#include <QPointer>

namespace orvo {

class HVNApplicationDelegate {
public:
    virtual ~HVNApplicationDelegate() = default;
    // true: terminate now; false: cancel.
    virtual bool applicationShouldTerminate() = 0;
    virtual void applicationWillTerminate() = 0;
};

class HVNApplication final : public QApplication {
    Q_OBJECT

public:
    HVNApplication(int& argc, char** argv);
    ~HVNApplication() override;

    static HVNApplication* instance();

    // Weak.
    void setTerminationDelegate(HVNApplicationDelegate* delegate) { delegate_ = delegate; }

    // Asks the delegate (none: yes); on yes runs its applicationWillTerminate
    // and ends the event loop with 0. A request while one is being asked is
    // ignored. Answers whether the application is terminating.
    bool terminate();
    bool isTerminating() const { return terminating_; }

    // Raises every visible top-level window, the active one last.
    static void bringAllWindowsToFront();

private:
    HVNApplicationDelegate* delegate_ = nullptr;
    bool asking_ = false;
    bool terminating_ = false;
};

}  // namespace orvo
