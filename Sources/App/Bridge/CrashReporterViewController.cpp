/*
 * Builds the dialog's widgets, keeps the Send button in step with the e-mail address and passes
 * the reporter's edits on to the identity. The constructor fills the entries from the identity,
 * connects the signals and ends with updateUI, which derives the visible state from the disclosure
 * button and the address. Edits flow through processNewName and processEmailInput into the
 * identity, so name and address are stored whether the dialog ends with Send or Cancel. Both
 * buttons lead to finish, which completes the last edit and then tells the delegate.
 */
#include "App/Bridge/CrashReporterViewController.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/EmailAddress.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

// A translation may leave out the placeholder and is then used as it stands, since arg without one
// logs a warning. With the bundle name "App", "%1 quit" becomes "App quit".
QString descriptionText() {
    //% "%1 quit unexpectedly. Please send a report, so we can find the cause."
    const QString format = qtTrId("CrashReporter_Description_Format");
    return format.contains(QLatin1String("%1")) ? format.arg(bundleName()) : format;
}

}  // namespace

// The cast finds out whether the identity is also a QObject. If so, its destruction can be noticed
// through the QPointer; if not, the raw pointer is used as given and has to stay valid.
CrashReporterViewController::CrashReporterViewController(FeedbackUserIdentity* identity,
                                                         QWidget* parent)
    : QWidget(parent),
      m_identity(identity),
      m_identityObject(dynamic_cast<QObject*>(identity)),
      m_identityIsObject(m_identityObject != nullptr),
      m_icon(new QLabel(this)),
      m_description(new QLabel(descriptionText(), this)),
      //% "Name:"
      m_nameTitle(new QLabel(qtTrId("CrashReporter_Name_Title"), this)),
      m_name(new QLineEdit(this)),
      //% "E-mail:"
      m_emailTitle(new QLabel(qtTrId("CrashReporter_Email_Title"), this)),
      m_email(new QLineEdit(this)),
      m_disclosure(new QToolButton(this)),
      //% "Comments"
      m_commentsTitle(new QLabel(qtTrId("CrashReporter_Comment_Title"), this)),
      m_comments(new QPlainTextEdit(this)),
      //% "Cancel"
      m_cancel(new QPushButton(qtTrId("WarningDialog_Cancel_Button_Text"), this)),
      //% "Send"
      m_send(new QPushButton(qtTrId("SupportSettingsSendFeedbackButton_Text"), this)) {
    ORVO_DCHECK_GUI_THREAD();
    setObjectName(QStringLiteral("CrashReporterViewController"));
    m_icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    m_description->setWordWrap(true);
    //% "Your name"
    m_name->setPlaceholderText(qtTrId("CrashReporter_Name_Placeholder"));
    //% "name@example.com"
    m_email->setPlaceholderText(qtTrId("CrashReporter_Email_Placeholder"));
    //% "What were you doing when it happened?"
    m_comments->setPlaceholderText(qtTrId("CrashReporter_Comment_Placeholder"));
    m_disclosure->setCheckable(true);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setAutoRaise(true);

    auto* head = new QHBoxLayout;
    head->addWidget(m_icon, 0, Qt::AlignTop);
    head->addWidget(m_description, 1);
    auto* form = new QFormLayout;
    form->addRow(m_nameTitle, m_name);
    form->addRow(m_emailTitle, m_email);
    auto* commentsHead = new QHBoxLayout;
    commentsHead->addWidget(m_disclosure);
    commentsHead->addWidget(m_commentsTitle, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_send);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addLayout(form);
    layout->addLayout(commentsHead);
    layout->addWidget(m_comments, 1);
    // Takes up the free height while the comments are hidden, so the buttons stay at the bottom;
    // when shown, the comments get that height through their stretch factor of 1.
    layout->addStretch(0);
    layout->addLayout(buttons);

    // clicked arrives after the button has changed its checked state, so the slot reads the new
    // state.
    connect(m_disclosure, &QToolButton::clicked, this, [this] { toggleCommentsAction(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(kCrashReporterDoNotSend); });
    connect(m_send, &QPushButton::clicked, this, [this] { finish(kCrashReporterSend); });
    // editingFinished comes on Return or when the field loses focus, so a half-typed name is not
    // stored on each key.
    connect(m_name, &QLineEdit::editingFinished, this, [this] { processNewName(); });
    // Each edit of the address, and its end.
    connect(m_email, &QLineEdit::textEdited, this, [this] { processEmailInput(); });
    connect(m_email, &QLineEdit::editingFinished, this, [this] { processEmailInput(); });

    // setText emits no textEdited, so filling in the stored values does not write them back to the
    // identity.
    if (m_identity) {
        if (const QString name = m_identity->feedbackUserName(); !name.isEmpty()) {
            m_name->setText(name);
        }
        if (const QString email = m_identity->feedbackUserEmail(); !email.isEmpty()) {
            m_email->setText(email);
        }
    }
    // Comes after the entries are filled, so Send reflects the stored address from the start, and
    // an empty or refused one is judged the same way as a typed one.
    updateUI();
}

QString CrashReporterViewController::reporterName() const {
    return m_name->text();
}

QString CrashReporterViewController::reporterEmail() const {
    return m_email->text();
}

QString CrashReporterViewController::comments() const {
    return m_comments->toPlainText();
}

// Can be called at any time, as it computes everything from the current widgets and keeps no state
// of its own. The arrow points down and the comments show while the disclosure button is checked.
void CrashReporterViewController::updateUI() {
    const bool open = m_disclosure->isChecked();
    m_disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    m_comments->setVisible(open);
    m_send->setEnabled(validateEmail(m_email->text()));
}

// setChecked emits no clicked, so toggleCommentsAction does not run and the view has to be updated
// here.
void CrashReporterViewController::setCommentsFieldCollapsed(bool collapsed) {
    m_disclosure->setChecked(!collapsed);
    updateUI();
}

bool CrashReporterViewController::validateEmail(const QString& email) {
    return IsValidEmailAddress(email);
}

void CrashReporterViewController::toggleCommentsAction() {
    ORVO_APP_LOG(6, QStringLiteral("sate = %1").arg(m_disclosure->isChecked() ? 1 : 0));
    updateUI();
}

// A null QPointer alone is ambiguous: it is also null for an identity that never was a QObject.
// The flag tells the two apart, so only a destroyed QObject identity yields null.
FeedbackUserIdentity* CrashReporterViewController::identity() const {
    return m_identityIsObject && m_identityObject.isNull() ? nullptr : m_identity;
}

// An empty name is not stored, so clearing the field keeps the old one. The setter takes both
// values, hence the stored e-mail address is passed along unchanged.
void CrashReporterViewController::processNewName() {
    const QString name = m_name->text();
    FeedbackUserIdentity* const user = identity();
    if (!name.isEmpty() && user && user->feedbackUserName() != name) {
        user->setFeedbackUserName(name, user->feedbackUserEmail());
    }
}

// Runs on each key typed in the address. An address that fails the check disables Send and leaves
// the stored one alone; a valid one is stored only if it differs, so the call at the end of
// editing usually writes nothing new.
void CrashReporterViewController::processEmailInput() {
    const QString email = m_email->text();
    const bool valid = validateEmail(email);
    m_send->setEnabled(valid);
    FeedbackUserIdentity* const user = identity();
    if (valid && user && user->feedbackUserEmail() != email) {
        user->setFeedbackUserName(user->feedbackUserName(), email);
    }
}

// Ends the dialog's work but closes nothing; that is left to the delegate. Cancel passes 0 and
// Send passes 1.
void CrashReporterViewController::finish(unsigned result) {
    ORVO_DCHECK_GUI_THREAD();
    // End editing first, so a pending name or address is taken.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        // Losing the focus makes a line edit emit editingFinished at once, so processNewName or
        // processEmailInput has run before the delegate reads the entries. The ancestor test
        // leaves the focus of other windows alone.
        focused->clearFocus();
    }
    if (m_delegateObject && m_delegate) {
        // Stays the last step, since the delegate may tear down the dialog; no member is touched
        // after it.
        m_delegate->crashReporterViewControllerDidFinishWithResult(this, result);
    }
}

}  // namespace orvo
