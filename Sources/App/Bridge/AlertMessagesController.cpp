/*
 * Shows the application's message boxes in two ways. The error, exception, general and permission
 * alerts build a box on the stack, block in exec() and run the chosen handler after the box has
 * closed. The self-closing OK alert and the question allocate their box, open() it and return a
 * QPointer at once, so their handlers run later from the box's own signals and the box deletes
 * itself on closing. Both ways pass their texts through setTexts, which keeps markup in a message
 * from being rendered.
 */
#include "App/Bridge/AlertMessagesController.h"
#include "App/Bridge/SharedTexts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <vector>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/DispatchAfter.h"
#include "App/Bridge/EngineErrors.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {
namespace {

// Looked up in AppError::userInfo by showErrorAlert to find the message under the title.
constexpr const char* kFailureReasonKey = "NSLocalizedFailureReason";

QString okText() {
    return okButtonText();
}

QString feedbackText() {
    return feedbackButtonText();
}

QString applicationTitle() {
    return applicationTitleText();
}

QString noTitle() {
    //% "No Title"
    return qtTrId("No Title");
}

QString noMessage() {
    //% "No Message"
    return qtTrId("No Message");
}

// Message and informative text as plain text, whatever they hold.
void setTexts(QMessageBox& box, const QString& caption, const QString& title,
              const QString& message) {
    box.setWindowTitle(caption);
    // Covers the main text only; the informative text sits in a separate label that keeps its own
    // format.
    box.setTextFormat(Qt::PlainText);
    box.setText(title);
    box.setInformativeText(message);
    // The label exists only once setInformativeText has been given a non-empty text, so the search
    // must come after that call and may find nothing. Without this step Qt would guess the format,
    // and a message such as "<b>x</b>" would be shown in bold rather than as typed.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
}

}  // namespace

QString localizedAlertText(const QString& key) {
    // qtTrId takes a pointer to the id's bytes, so they are held in a local that lives through the
    // call.
    const QByteArray id = key.toUtf8();
    return qtTrId(id.constData());
}

// Only a missing title or message is replaced by "No Title" or "No Message"; a present but empty
// string is shown empty. The call returns after the user has answered and any feedback handler has
// finished.
void AlertMessagesController::showAlertWithTitle(const std::optional<QString>& title,
                                                 const std::optional<QString>& message,
                                                 AlertHandler feedbackHandler) {
    ORVO_DCHECK_GUI_THREAD();
    QMessageBox box(QMessageBox::Warning, QString(), QString());
    setTexts(box, applicationTitle(), title ? *title : noTitle(), message ? *message : noMessage());
    QPushButton* ok = box.addButton(okText(), QMessageBox::AcceptRole);
    // Stays null without a handler, which the check after exec() relies on.
    QPushButton* feedback =
        feedbackHandler ? box.addButton(feedbackText(), QMessageBox::ActionRole) : nullptr;
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    // Runs a nested event loop, so timers and other events of the application are still handled
    // while the alert is up.
    box.exec();
    // The handler runs when the box is no longer on screen, so it may open a window or alert of
    // its own.
    if (feedback != nullptr && box.clickedButton() == feedback) {
        feedbackHandler();
        ORVO_APP_LOG(6, QStringLiteral("Feedback"));
    }
}

void AlertMessagesController::showErrorAlert(const AppError& error, AlertHandler feedbackHandler) {
    // A missing key gives an invalid QVariant, whose text is empty, so an absent reason and an
    // empty one both end as "Unknown reason.".
    const QString reason = error.userInfo.value(QString::fromLatin1(kFailureReasonKey)).toString();
    //% "Unknown reason."
    showAlertWithTitle(localizedDescription(error),
                       reason.isEmpty() ? qtTrId("Unknown reason.") : reason,
                       std::move(feedbackHandler));
}

void AlertMessagesController::showExceptionAlert(const ZVException& exception,
                                                 AlertHandler feedbackHandler) {
    // Both arguments are always present strings, so the "No Title" and "No Message" texts cannot
    // appear here, and an empty reason gets no replacement as it does in showErrorAlert.
    showAlertWithTitle(localizedAlertText(exception.name()), localizedAlertText(exception.reason()),
                       std::move(feedbackHandler));
}

void AlertMessagesController::showAlertWithTitle(
    const std::optional<QString>& title, const std::optional<QString>& message,
    const std::optional<QString>& caption, const QString& firstButtonTitle,
    AlertHandler firstButtonHandler, const QString& secondButtonTitle,
    AlertHandler secondButtonHandler, const QString& thirdButtonTitle,
    AlertHandler thirdButtonHandler) {
    ORVO_DCHECK_GUI_THREAD();
    QMessageBox box(QMessageBox::Warning, QString(), QString());
    setTexts(box, caption ? *caption : applicationTitle(), title ? *title : noTitle(),
             message ? *message : noMessage());
    std::vector<QAbstractButton*> buttons;
    std::vector<AlertHandler> handlers;
    // Pointers to the parameters, so that titles are not copied and each handler can be moved out
    // in the loop.
    const std::pair<const QString*, AlertHandler*> asked[] = {
        {&firstButtonTitle, &firstButtonHandler},
        {&secondButtonTitle, &secondButtonHandler},
        {&thirdButtonTitle, &thirdButtonHandler}};
    for (const auto& [buttonTitle, handler] : asked) {
        // A handler given with an empty title is dropped along with it. For the titles "",
        // "Retry", "Cancel" the box gets two buttons, with Retry at index 0 and Cancel at index 1.
        if (buttonTitle->isEmpty()) {
            continue;
        }
        // Compared with the exact text "Cancel", case included.
        const bool cancel = *buttonTitle == QLatin1String("Cancel");
        // The first button made takes the accept role even when it is titled "Cancel"; it is then
        // both the default and the Escape button.
        QPushButton* button = box.addButton(*buttonTitle, buttons.empty() ? QMessageBox::AcceptRole
                                                          : cancel        ? QMessageBox::RejectRole
                                                                   : QMessageBox::ActionRole);
        if (buttons.empty()) {
            box.setDefaultButton(button);
        }
        if (cancel) {
            box.setEscapeButton(button);
        }
        // The two vectors grow together, so one index finds a button and its handler.
        buttons.push_back(button);
        handlers.push_back(std::move(*handler));
    }
    // This OK is not entered in the vectors, so the loop after exec() finds nothing to run for it.
    if (buttons.empty()) {
        box.setDefaultButton(box.addButton(okText(), QMessageBox::AcceptRole));
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    for (std::size_t place = 0; place < buttons.size(); ++place) {
        // Each button occurs once in the vector, so at most one handler runs. A button without a
        // handler just closes the alert, and nothing is logged.
        if (box.clickedButton() == buttons[place] && handlers[place]) {
            handlers[place]();
            ORVO_APP_LOG(6, QStringLiteral("Feedback with button index %1").arg(place));
        }
    }
}

QPointer<QMessageBox> AlertMessagesController::showTemporatyOkAlertWithTitle(
    const QString& title, const QString& message, double timeout, AlertHandler okHandler,
    QWidget* mainWindow, AppClock& clock) {
    ORVO_DCHECK_GUI_THREAD();
    auto* box = new QMessageBox(QMessageBox::Information, QString(), QString(),
                                QMessageBox::NoButton, mainWindow);
    // The box is owned by its window when there is one and otherwise by nobody, so closing has to
    // delete it. Callers hold a QPointer because it turns null at that moment.
    box->setAttribute(Qt::WA_DeleteOnClose);
    setTexts(*box, applicationTitle(), title, message);
    QPushButton* ok = box->addButton(okText(), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->setWindowModality(mainWindow != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // Set once the user answered or the time-out closed it.
    auto handled = std::make_shared<bool>(false);
    // The flag is shared with the time-out below, so whichever comes first shuts the other out. It
    // is set before the handler runs, because a handler that spins its own event loop could
    // otherwise let the time-out fire in the middle.
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [handled, ok, handler = std::move(okHandler)](QAbstractButton* button) {
                         if (*handled || button != ok) {
                             return;
                         }
                         *handled = true;
                         if (handler) {
                             handler();
                         }
                     });
    box->open();
    // Zero or a negative time-out sets no timer, and the alert waits for the user.
    if (timeout > 0) {
        DispatchAfterOnMainQueue(
            clock, box,
            [box, handled] {
                if (*handled) {
                    return;
                }
                *handled = true;
                // done() closes the box without a button being clicked, so buttonClicked is not
                // emitted and the OK handler stays unrun.
                box->done(QMessageBox::Cancel);
            },
            timeout);
    }
    return box;
}

QPointer<QMessageBox> AlertMessagesController::showQuestionWithTitle(
    const QString& title, const QString& message, const QString& acceptTitle,
    const QString& acceptAccessibleName, std::function<void(bool)> answer, QWidget* parent) {
    ORVO_DCHECK_GUI_THREAD();
    auto* box = new QMessageBox(QMessageBox::Question, QString(), QString(),
                                QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Titled by its question, apart from the application's own windows.
    setTexts(*box, title, title, message);
    QPushButton* accept = box->addButton(acceptTitle, QMessageBox::AcceptRole);
    // With no name given, assistive tools fall back on the button's visible title.
    if (!acceptAccessibleName.isEmpty()) {
        accept->setAccessibleName(acceptAccessibleName);
    }
    //% "Cancel"
    QPushButton* cancel =
        box->addButton(qtTrId("WarningDialog_Cancel_Button_Text"), QMessageBox::RejectRole);
    // Return and Escape both cancel: only a deliberate press accepts.
    accept->setAutoDefault(false);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // finished is used rather than buttonClicked because it also comes when the window is closed
    // without a button. The box still exists while the handler runs, since delete-on-close defers
    // the deletion to the event loop.
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, accept, handler = std::move(answer)](int) {
                         if (handler) {
                             // Cancel, or no clicked button at all, compares unequal to accept and
                             // is reported as false.
                             handler(box->clickedButton() == accept);
                         }
                     });
    box->open();
    return box;
}

// Blocks until OK is pressed; the empty handler leaves out the Feedback button.
void AlertMessagesController::cameraAccessDenied() {
    //% "Permissions required"
    const QString title = qtTrId("MacOS_Permissions_Error_Title");
    //% "Orvo cannot use the camera. Allow camera access in the system settings."
    showAlertWithTitle(title, qtTrId("MacOS_Permissions_Error_Camera_Access_Text"), AlertHandler());
}

// Shares its title with the camera alert and differs only in the message.
void AlertMessagesController::microphoneAccessDenied() {
    //% "Permissions required"
    const QString title = qtTrId("MacOS_Permissions_Error_Title");
    //% "Orvo cannot use the microphone. Allow microphone access in the system settings."
    showAlertWithTitle(title, qtTrId("MacOS_Permissions_Error_Microphone_Access_Text"),
                       AlertHandler());
}

}  // namespace orvo
