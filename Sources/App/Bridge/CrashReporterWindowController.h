// The crash-reporter dialog's window. Exactly one result reaches the
// delegate: Send (1), Cancel or the close button (0); a dialog whose content
// could not be built answers 0 (do not send) when shown.
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <type_traits>

#include "App/Bridge/CrashReporterViewController.h"

class QWidget;

namespace orvo {

class CrashReporterWindowController;

class CrashReporterWindowControllerDelegate {
public:
    virtual ~CrashReporterWindowControllerDelegate() = default;
    // May drop the controller (deleteLater or delete); nothing of it runs after.
    virtual void crashReporterWindowControllerDidFinishWithResult(
        CrashReporterWindowController* controller, unsigned result) = 0;
};

class CrashReporterWindowController : public QObject,
                                      public CrashReporterResultData,
                                      public CrashReporterViewControllerDelegate {
public:
    // Makes the content, or null when it cannot be made.
    using ViewControllerFactory = std::function<CrashReporterViewController*()>;

    // GUI thread. The content is made only with a QApplication.
    explicit CrashReporterWindowController(FeedbackUserIdentity* identity,
                                           QObject* parent = nullptr);
    explicit CrashReporterWindowController(const ViewControllerFactory& makeViewController,
                                           QObject* parent = nullptr);
    ~CrashReporterWindowController() override;

    // Null when the content could not be made.
    QWidget* window() const { return m_window; }
    CrashReporterViewController* crashReporterViewController() const { return m_view; }

    QString reporterName() const override;
    QString reporterEmail() const override;
    QString comments() const override;

    // Held weakly.
    template <class T>
    void setDelegate(T* delegate) {
        static_assert(std::is_base_of_v<QObject, T> &&
                      std::is_base_of_v<CrashReporterWindowControllerDelegate, T>);
        m_delegateObject = delegate;
        m_delegate = delegate;
    }
    void clearDelegate();

    QVariant contextInfo() const { return m_contextInfo; }
    void setContextInfo(const QVariant& info) { m_contextInfo = info; }
    bool isNotifyDelegate() const { return m_notifyDelegate; }
    void setNotifyDelegate(bool notify) { m_notifyDelegate = notify; }

    // Shows the window centred, in front, active and above normal windows.
    // Without a window the delegate hears 0 (do not send), posted.
    void showWindow();

    void crashReporterViewControllerDidFinishWithResult(CrashReporterViewController* controller,
                                                        unsigned result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowWillClose();
    void report(unsigned result);

    QPointer<QWidget> m_window;
    QPointer<CrashReporterViewController> m_view;
    QPointer<QObject> m_delegateObject;
    CrashReporterWindowControllerDelegate* m_delegate = nullptr;
    QVariant m_contextInfo;
    bool m_notifyDelegate = true;
};

}  // namespace orvo
