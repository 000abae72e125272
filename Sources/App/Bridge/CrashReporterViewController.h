// The content of the crash-reporter dialog: a description, the reporter's
// name and e-mail address, optional comments, Cancel and Send.
#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <type_traits>

// Declares the dialog's content widget and the interfaces around it. The widget reads and updates
// the reporter through FeedbackUserIdentity, offers the entries through CrashReporterResultData
// and announces the end through its delegate. The delegate gets only the result value with the
// call, and fetches name, address and comments from the controller while the widget still exists.
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace orvo {

// The feedback sender's name and e-mail, kept by the feedback manager.
class FeedbackUserIdentity {
public:
    virtual ~FeedbackUserIdentity() = default;
    virtual QString feedbackUserName() const = 0;
    virtual QString feedbackUserEmail() const = 0;
    // Sets both values together; a caller changing one has to pass the other as it is stored.
    virtual void setFeedbackUserName(const QString& name, const QString& email) = 0;
};

// What the reporter entered.
class CrashReporterResultData {
public:
    virtual ~CrashReporterResultData() = default;
    virtual QString reporterName() const = 0;
    virtual QString reporterEmail() const = 0;
    virtual QString comments() const = 0;
};

// The value 0 also stands for a window closed without a choice and for a dialog that could not be
// made.
enum CrashReporterResult : unsigned { kCrashReporterDoNotSend = 0, kCrashReporterSend = 1 };

class CrashReporterViewController;

class CrashReporterViewControllerDelegate {
public:
    virtual ~CrashReporterViewControllerDelegate() = default;
    virtual void crashReporterViewControllerDidFinishWithResult(
        CrashReporterViewController* controller, unsigned result) = 0;
};

class CrashReporterViewController : public QWidget, public CrashReporterResultData {
public:
    // GUI thread. `identity` (may be null) prefills the entries and stores
    // the reporter's edits; it outlives the dialog.
    explicit CrashReporterViewController(FeedbackUserIdentity* identity, QWidget* parent = nullptr);

    // Held weakly.
    template <class T>
    void setDelegate(T* delegate) {
        // Both bases are needed: QObject lets a QPointer notice the delegate's destruction, and
        // the interface carries the call. The two pointers refer to the same object and have to be
        // set together.
        static_assert(std::is_base_of_v<QObject, T> &&
                      std::is_base_of_v<CrashReporterViewControllerDelegate, T>);
        m_delegateObject = delegate;
        m_delegate = delegate;
    }

    QSize preferredStartupContentSize() const { return m_preferredStartupContentSize; }
    void setPreferredStartupContentSize(QSize size) { m_preferredStartupContentSize = size; }

    QString reporterName() const override;
    QString reporterEmail() const override;
    QString comments() const override;

    // Needed after changing the address through emailValueTextField()->setText, which does not
    // trigger the check that enables Send.
    void updateUI();
    void setCommentsFieldCollapsed(bool collapsed);
    static bool validateEmail(const QString& email);

    // The widgets handed out here are children of this one and are deleted with it, so callers
    // must not delete or keep them beyond its life.
    QLabel* iconView() const { return m_icon; }
    QLabel* descriptionTextField() const { return m_description; }
    QLabel* nameTitleTextField() const { return m_nameTitle; }
    QLineEdit* nameValueTextField() const { return m_name; }
    QLabel* emailTitleTextField() const { return m_emailTitle; }
    QLineEdit* emailValueTextField() const { return m_email; }
    QToolButton* commentsDisclosureButton() const { return m_disclosure; }
    QLabel* commentsTitleTextField() const { return m_commentsTitle; }
    QPlainTextEdit* commentsValueTextField() const { return m_comments; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* sendButton() const { return m_send; }

private:
    void toggleCommentsAction();
    void processNewName();
    void processEmailInput();
    void finish(unsigned result);

    // The identity; null once a QObject identity is gone.
    FeedbackUserIdentity* identity() const;
    FeedbackUserIdentity* m_identity;
    QPointer<QObject> m_identityObject;
    // Initialised from m_identityObject and so has to stay declared after it, as members are
    // initialised in order of declaration.
    bool m_identityIsObject;
    QPointer<QObject> m_delegateObject;
    // Valid only while m_delegateObject is not null, so that pointer is tested before this one is
    // used.
    CrashReporterViewControllerDelegate* m_delegate = nullptr;
    // The window controller replaces a width below 1 by 520 and a height below 1 by 240, the same
    // values as here.
    QSize m_preferredStartupContentSize{520, 240};
    QLabel* m_icon;
    QLabel* m_description;
    QLabel* m_nameTitle;
    QLineEdit* m_name;
    QLabel* m_emailTitle;
    QLineEdit* m_email;
    QToolButton* m_disclosure;
    QLabel* m_commentsTitle;
    QPlainTextEdit* m_comments;
    QPushButton* m_cancel;
    QPushButton* m_send;
};

}  // namespace orvo
