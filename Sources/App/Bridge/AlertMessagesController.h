// The application's standard alerts (QMessageBox): an error alert with an
// optional Feedback button, a general alert of up to three buttons, an OK
// alert that closes itself after a time-out (window-modal on the main
// window), and the two permission alerts. Texts are keys of the
// application's catalog; every text is shown as plain text (an error may
// carry a peer's text). GUI thread only.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "Core/Base/AppError.h"
#include "Core/Base/ZVException.h"

class QMessageBox;
class QWidget;

namespace orvo {

class AppClock;

using AlertHandler = std::function<void()>;

// The text of a catalog key (the key itself when the catalog has none).
QString localizedAlertText(const QString& key);

class AlertMessagesController {
public:
    AlertMessagesController() = delete;

    // Title: the error's description; message: its failure reason
    // ("NSLocalizedFailureReason") or "Unknown reason.".
    static void showErrorAlert(const AppError& error, AlertHandler feedbackHandler);
    // The name and the reason, each looked up as a key.
    static void showExceptionAlert(const ZVException& exception, AlertHandler feedbackHandler);
    // OK, and Feedback only with a handler; only Feedback runs it. Escape
    // and closing end as OK.
    static void showAlertWithTitle(const std::optional<QString>& title,
                                   const std::optional<QString>& message,
                                   AlertHandler feedbackHandler);
    // A button per non-empty title, in order; the handlers take the places
    // of the buttons made. The first is the default; Escape ends through a
    // button titled "Cancel", else it does nothing. No button: one OK that
    // runs nothing.
    static void showAlertWithTitle(const std::optional<QString>& title,
                                   const std::optional<QString>& message,
                                   const std::optional<QString>& caption,
                                   const QString& firstButtonTitle, AlertHandler firstButtonHandler,
                                   const QString& secondButtonTitle,
                                   AlertHandler secondButtonHandler,
                                   const QString& thirdButtonTitle,
                                   AlertHandler thirdButtonHandler);
    // Opened window-modal on `mainWindow` (application-modal without one)
    // and returned at once; OK runs the handler once. With `timeout` above
    // 0 the alert closes after that many seconds on `clock` without running
    // it. The alert deletes itself when it closes.
    static QPointer<QMessageBox> showTemporatyOkAlertWithTitle(
        const QString& title, const QString& message, double timeout, AlertHandler okHandler,
        QWidget* mainWindow, AppClock& clock);
    // A question (its window titled `title`) opened window-modal on `parent`
    // and returned at once, with
    // the accept button (its screen-reader name `acceptAccessibleName` when
    // not empty) and Cancel, the default and the Escape button. `answer`
    // hears once whether the accept button was pressed; closing is Cancel,
    // and a question deleted unanswered (its parent gone, a newer question)
    // answers nothing. It deletes itself when it closes.
    static QPointer<QMessageBox> showQuestionWithTitle(const QString& title,
                                                       const QString& message,
                                                       const QString& acceptTitle,
                                                       const QString& acceptAccessibleName,
                                                       std::function<void(bool)> answer,
                                                       QWidget* parent);
    static void cameraAccessDenied();
    static void microphoneAccessDenied();
};

}  // namespace orvo
