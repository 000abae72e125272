/*
 * Builds a gallery window whose entries open a call quality survey, an error popup, an alert, a
 * modal session and a network alert, and reports what happens in them as lines of text. Each entry
 * receives a callback for its own results, while focus changes and part positions go to the
 * window's log. The survey's objects and the popup's state live in two shared helpers, made before
 * the entries because the entries' functions capture them. Modal sessions form a chain of stack
 * objects headed by one global pointer, so each must be begun, run and ended in that order. The
 * window's destructor cuts the callbacks before anything they use is destroyed.
 */
#include "TestGallery/DialogWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QMessageBox>
#include <QPalette>
#include <QEventLoop>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ErrorPopupDialogCoordinator.h"
#include "App/Bridge/RecordingFeedbackSender.h"
#include "App/Bridge/SharedTexts.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "Call/CallQualityCoordinator.h"
#include "Call/HVNRatingControl.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/Utilities.h"

namespace orvo {

// What the survey runs on; made before the window's entries.
struct HVNTestDialogWindowController::Survey final : CallQualityCoordinatorDelegate {
    // The settings and the feedback environment lie in the temporary folder, so the gallery
    // doesn't touch the user's own. The manager takes the settings and the sender, so the settings
    // must exist first.
    Survey() {
        if (english.load(QStringLiteral(":/i18n/orvo_en.qm"))) {
            QCoreApplication::installTranslator(&english);
        }
        settings = std::make_unique<AppSettings>(dir.filePath(QStringLiteral("Orvo.conf")));
        settings->setFeedbackUserEmail(QStringLiteral("gallery@example.org"));
        manager = std::make_unique<ZVFeedbackManager>(
            *settings, sender, feedbackEnvironmentUnder(dir.path(), QStringLiteral("Gallery")));
        coordinator = std::make_unique<CallQualityCoordinator>(settings.get());
        coordinator->setCallNumber(QStringLiteral("4455@meet.example.org"));
    }
    ~Survey() override {
        // The coordinator goes first, while the manager, the settings and the translator are all
        // still there.
        coordinator.reset();
        QCoreApplication::removeTranslator(&english);
    }
    void didCloseCallQualityDialog() override {
        // The view goes once the closing press has returned.
        // Its parts are no longer looked up (the focus moves while they go).
        viewGone = true;
        if (QWidget* view = coordinator->rootViewController()) {
            QWidget* holder = view->parentWidget();
            view->hide();
            view->deleteLater();
            if (holder != nullptr) {
                holder->update();
            }
        }
        // Empty until the survey's entry is built and again once the window is being destroyed.
        if (closed) {
            closed();
        }
    }

    // Members are destroyed in reverse order: the manager before the sender and settings it was
    // given, and the folder after all of them. Keep that order when adding one.
    QTranslator english;
    QTemporaryDir dir;
    std::unique_ptr<AppSettings> settings;
    RecordingFeedbackSender sender;
    std::unique_ptr<ZVFeedbackManager> manager;
    std::unique_ptr<CallQualityCoordinator> coordinator;
    std::function<void()> closed;
    // Set once and never cleared; from then on surveyPage() answers null, even while the view
    // still waits for its deletion.
    bool viewGone = false;
};

namespace {

// Null in three cases: the survey has closed, there is no root view yet, or the main view shows
// something other than the rating page. Callers must check each time rather than keep the pointer.
CallQualityViewController* surveyPage(const HVNTestDialogWindowController::Survey& survey) {
    CallQualityMainViewController* main =
        survey.viewGone ? nullptr : survey.coordinator->rootViewController();
    return main ? qobject_cast<CallQualityViewController*>(main->contentViewController()) : nullptr;
}

// Reports the stars after each key they take.
class StarKeys final : public QObject {
public:
    // The stars are the parent, so the filter is deleted with them and needs no other owner.
    StarKeys(HVNRatingControl* stars, std::function<void(const QString&)> act)
        : QObject(stars), stars_(stars), act_(std::move(act)) {
        stars->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            // The filter sees the key before the stars do, so the rating is read on the next turn
            // of the event loop, after they have handled it. A rating of 3 is reported as "stars
            // 3". If the stars go first, the timer is dropped with this object.
            QTimer::singleShot(0, this, [this] {
                act_(QStringLiteral("stars %1").arg(static_cast<double>(stars_->rating())));
            });
        }
        return false;
    }

private:
    HVNRatingControl* stars_;
    std::function<void(const QString&)> act_;
};

using Act = std::function<void(const QString&)>;

// The answers of the application's modal sessions and alerts.
constexpr int kModalResponseStop = -1000;
constexpr int kModalResponseAbort = -1001;
// Also means "not decided yet": a session starts with it, and runModalSession() waits only while
// it stands.
constexpr int kModalResponseContinue = -1002;
// Later buttons count up from here, so in runAlert() OK is 1000 and Cancel 1001.
constexpr int kAlertFirstButtonReturn = 1000;

// An application-modal session for one window: while it runs, only that
// window takes input. Sessions nest; stopModal stops the innermost.
struct ModalSession {
    // Turns null by itself when the window is destroyed, which is how an abort is told from a
    // stop.
    QPointer<QWidget> window;
    int response = kModalResponseContinue;
    ModalSession* outer = nullptr;
    QEventLoop loop;  // runs while the session continues
};

// Head of the chain linked through `outer`; null when no session runs. It points at objects on the
// stack, so a session must be taken off with endModalSession() before it goes out of scope.
ModalSession* innermostSession = nullptr;

void beginModalSessionForWindow(ModalSession& session, QWidget* window) {
    session.window = window;
    session.outer = std::exchange(innermostSession, &session);
    // A window that goes ends the run; the session then aborts.
    QObject::connect(window, &QObject::destroyed, &session.loop, &QEventLoop::quit);
    // Set before show(), because a change of modality has no effect on a window already visible.
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    window->activateWindow();
}

// Runs the session's event loop until it stops or its window goes: the
// session's stop code, kModalResponseAbort for a window gone.
int runModalSession(ModalSession& session) {
    // A stop or a lost window may come before the loop runs, and quitting a loop that isn't
    // running does nothing. Without this check exec() would then wait for a quit that has already
    // passed.
    if (session.response == kModalResponseContinue && session.window) {
        session.loop.exec();
    }
    if (session.response == kModalResponseContinue && !session.window) {
        session.response = kModalResponseAbort;
    }
    return session.response;
}

// Whether a session ran to stop.
bool stopModal() {
    if (innermostSession == nullptr) {
        return false;
    }
    // The answer is stored before the loop is told to quit, so runModalSession() finds it whether
    // or not the loop had started.
    innermostSession->response = kModalResponseStop;
    innermostSession->loop.quit();
    return true;
}

// `session` must be the innermost one. With B begun inside A, ending B makes A the target of
// stopModal() again; ending A first would drop B from the chain.
void endModalSession(ModalSession& session) {
    innermostSession = session.outer;
}

// The texts of the catalog's keys.
QString okKeyText() {
    //% "OK"
    return qtTrId("ok");
}

QString cancelKeyText() {
    //% "Cancel"
    return qtTrId("cancel");
}

// The button has no window when it is made, so the action receives the button and asks for its
// window at the time of the click.
HVNFlatButton* caseButton(const QString& title, std::function<void(HVNFlatButton*)> action) {
    auto* b = new HVNFlatButton;
    b->setText(title);
    StyleUtils::setupBlueStyleForHVNFlatButton(*b);
    b->setFixedSize(112, 28);
    QObject::connect(b, &QAbstractButton::clicked, b, [b, action] { action(b); });
    return b;
}

}  // namespace

// The window's error popup (one at a time) and its answers, its alerts and
// its modal session.
class HVNTestDialogWindowController::Dialogs final : public QObject,
                                                     public ErrorPopupDialogCoordinatorDelegate {
public:
    explicit Dialogs(GalleryLog log) : log_(std::move(log)) {}

    ErrorPopupDialogViewController* popup() const {
        return popup_ ? popup_->rootViewController() : nullptr;
    }

    // Centred over the rest of `window`, its OK focused.
    void showErrorPopup(QWidget* window, Act act) {
        // A request while a popup is open is dropped together with its callback; the open popup
        // keeps reporting to the first one.
        if (popup_) {
            return;
        }
        popupAct_ = std::move(act);
        popup_ = std::make_unique<ErrorPopupDialogCoordinator>();
        popup_->setDelegate(this);
        ErrorPopupDialogViewController* view =
            popup_->createRootViewControllerWithMessageText(QStringLiteral("Hello Error!!!"));
        view->setParent(window);
        QRect frame(0, 0, 320, 304);
        // Coordinates are relative to the window, as the view is its child. In a window of 960 by
        // 600 the centre is (479, 299), which puts the frame's corner at (320, 148).
        frame.moveCenter(window->rect().center());
        view->setGeometry(frame);
        view->loadViewIfNeeded();
        view->show();
        view->raise();
        view->okButton()->setFocus();
        const QPointer<ErrorPopupDialogViewController> shown = view;
        // Waits one turn of the event loop so that the positions are read after showing, and
        // "shown" follows the entry lines. The view is the timer's context and a child of
        // `window`, so the timer is dropped if either goes and the raw pointer isn't used
        // afterwards. For the window above the first line would be "entry Popup_view 320 148 320
        // 304".
        QTimer::singleShot(0, view, [this, shown, window] {
            const std::pair<const char*, const QWidget*> parts[] = {
                {"Popup_view", shown}, {"Popup_OK", shown->okButton()}};
            for (const auto& [name, w] : parts) {
                const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
                log_(QStringLiteral("entry %1 %2 %3 %4 %5")
                         .arg(QLatin1String(name))
                         .arg(r.x())
                         .arg(r.y())
                         .arg(r.width())
                         .arg(r.height()));
            }
            if (popupAct_) {
                popupAct_(QStringLiteral("shown"));
            }
        });
    }

    void didSelectErrorPopupDialogOk() override { closePopup(QStringLiteral("ok")); }
    void didSelectErrorPopupDialogFeedback() override { closePopup(QStringLiteral("feedback")); }

    // A warning naming the product, run application-modal.
    static void runAlert(QWidget* window, const Act& act) {
        // Goes with the window should the window go first.
        const QPointer<QMessageBox> box =
            new QMessageBox(QMessageBox::Warning, applicationTitleText(), bundleName(),
                            QMessageBox::NoButton, window);
        box->setTextFormat(Qt::PlainText);
        box->setInformativeText(
            //% "People will be able to see all the open windows of the program you chose. "
            //% "Also, windows overlapping an app you're presenting might appear as black "
            //% "rectangles."
            qtTrId("People will be able to see all the open windows of the program you chose. "
                   "Also, windows overlapping an app you're presenting might appear as black "
                   "rectangles."));
        QPushButton* ok = box->addButton(okKeyText(), QMessageBox::AcceptRole);
        QPushButton* cancel = box->addButton(cancelKeyText(), QMessageBox::RejectRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(cancel);
        auto* suppression = new QCheckBox(QStringLiteral("Do not show this message again"));
        box->setCheckBox(suppression);
        box->setWindowModality(Qt::ApplicationModal);
        // Reported before exec(), which doesn't return until the alert is answered.
        act(QStringLiteral("shown"));
        box->exec();
        // The window, as parent, may have deleted the box during exec(); the checkbox went with
        // it, so nothing below may be touched.
        if (!box) {
            return;
        }
        // Escape counts as Cancel because it is the escape button. Cancel with the box ticked
        // reports "1001, suppress 1".
        const int answer =
            box->clickedButton() == cancel ? kAlertFirstButtonReturn + 1 : kAlertFirstButtonReturn;
        act(QStringLiteral("%1, suppress %2").arg(answer).arg(suppression->isChecked() ? 1 : 0));
        delete box.data();
    }

    // The modal dialog centred on `window` in a modal session until it stops.
    static void runModalDialog(QWidget* window, const Act& act) {
        const QPointer<HVNTestModalDialogWindowController> dialog =
            new HVNTestModalDialogWindowController(window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QRect frame(QPoint(0, 0), dialog->sizeHint());
        // Unlike the popup, the dialog is a window of its own, so the centre is taken in screen
        // coordinates.
        frame.moveCenter(window->geometry().center());
        dialog->setGeometry(frame);
        const QPointer<QWidget> alive = window;
        ModalSession session;
        beginModalSessionForWindow(session, dialog);
        act(QStringLiteral("shown"));
        const int response = runModalSession(session);
        // Must come before close(), which returns through done(): with this session still
        // innermost, done() would take the close for another stop and leave the dialog open.
        endModalSession(session);
        if (dialog) {
            dialog->close();
        }
        // Nothing is reported once the window has gone. OK, Cancel and closing the dialog all give
        // -1000.
        if (alive) {
            act(QString::number(response));
        }
    }

    // A critical alert as a sheet on `window`, forgotten when it ends.
    void showNetworkDown(QWidget* window, const Act& act) {
        //% "Orvo"
        const QString title = qtTrId("Orvo");
        //% "Warning"
        const QString message = qtTrId("Warning");
        auto* alert =
            new QMessageBox(QMessageBox::Critical, title, message, QMessageBox::NoButton, window);
        alert->setTextFormat(Qt::PlainText);
        //% "Network is down"
        alert->setInformativeText(qtTrId("Network is down"));
        alert->setDefaultButton(alert->addButton(okKeyText(), QMessageBox::AcceptRole));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        networkDown_ = alert;
        // The alert has a single button, so every way of ending it reports that button's code,
        // 1000.
        QObject::connect(alert, &QMessageBox::finished, alert, [this, alert, act] {
            if (networkDown_ == alert) {
                networkDown_ = nullptr;
            }
            act(QString::number(kAlertFirstButtonReturn));
        });
        // Returns at once, unlike exec() in runAlert(), so the answer arrives later through
        // finished.
        alert->open();
        act(QStringLiteral("shown"));
    }

    // Silences the popup, including a "shown" still queued; the popup itself stays open.
    void forget() { popupAct_ = nullptr; }

private:
    // The view goes with its coordinator once the answering press returned.
    void closePopup(const QString& answer) {
        if (!popup_) {
            return;
        }
        if (QWidget* view = popup_->rootViewController()) {
            view->hide();
        }
        // Releasing empties popup_ at once, so popup() answers null and a new popup may open,
        // while the old coordinator survives until control is back in the event loop. A second
        // answer meanwhile stops at the check above.
        popup_.release()->deleteLater();
        if (popupAct_) {
            popupAct_(answer);
        }
    }

    GalleryLog log_;
    // Doubles as the sign that a popup is open.
    std::unique_ptr<ErrorPopupDialogCoordinator> popup_;
    Act popupAct_;
    QPointer<QMessageBox> networkDown_;
};

HVNTestModalDialogWindowController::HVNTestModalDialogWindowController(QWidget* parent)
    : QDialog(parent),
      ok_(new QPushButton(okKeyText(), this)),
      cancel_(new QPushButton(cancelKeyText(), this)) {
    setWindowTitle(QStringLiteral("Modal dialog"));
    auto* row = new QHBoxLayout(this);
    row->addWidget(cancel_);
    row->addWidget(ok_);
    ok_->setDefault(true);
    for (QPushButton* b : {ok_, cancel_}) {
        // The buttons only stop the session; runModalDialog() closes the dialog once its loop has
        // returned.
        connect(b, &QPushButton::clicked, this, [] { stopModal(); });
    }
}

// Escape and the window's close button arrive here through reject(). During a session `result` is
// dropped and the dialog stays visible until the session's owner closes it.
void HVNTestModalDialogWindowController::done(int result) {
    // Outside a session it closes as a dialog does.
    if (!stopModal()) {
        QDialog::done(result);
    }
}

HVNTestDialogWindowController::HVNTestDialogWindowController(GalleryLog log)
    : HVNTestDialogWindowController(log, std::make_shared<Survey>(),
                                    std::make_shared<Dialogs>(log)) {}

// The entries' functions copy the shared pointers while the base class is being built, so both
// helpers may outlive this window's own members.
HVNTestDialogWindowController::HVNTestDialogWindowController(GalleryLog log,
                                                             std::shared_ptr<Survey> survey,
                                                             std::shared_ptr<Dialogs> dialogs)
    : GalleryWindow(
          QStringLiteral("Dialogs"),
          {{QStringLiteral("Call quality survey"),
            [survey](const std::function<void(const QString&)>& act) -> QWidget* {
                survey->closed = [act] { act(QStringLiteral("closed")); };
                // The count covers the text before the first carriage return, so a message
                // starting "****" and a return gives "sent 4 stars".
                survey->sender.onSent = [act](const RecordingFeedbackSender::Sent& sent) {
                    // The report's first line shows a star per star given.
                    act(QStringLiteral("sent %1 stars")
                            .arg(sent.data.message.section('\r', 0, 0).count(QLatin1Char('*'))));
                };
                auto* holder = new QWidget();
                holder->setAutoFillBackground(true);
                QPalette white = holder->palette();
                white.setColor(QPalette::Window, Qt::white);
                holder->setPalette(white);
                // Room around the page, and small enough for a screen at scale 2.
                holder->setFixedSize(480, 470);
                auto* fill = new QVBoxLayout(holder);
                fill->setContentsMargins(0, 0, 0, 0);
                CallQualityMainViewController* view =
                    survey->coordinator->createRootViewController();
                survey->coordinator->setFeedbackManager(survey->manager.get());
                fill->addWidget(view);
                if (CallQualityViewController* page = surveyPage(*survey)) {
                    // Not kept in a variable: it belongs to the stars it watches.
                    new StarKeys(page->ratingIndicator(), act);
                }
                return holder;
            },
            4},
           {QStringLiteral("Error popup"),
            [dialogs](const Act& act) -> QWidget* {
                return caseButton(QStringLiteral("Error popup"), [dialogs, act](HVNFlatButton* b) {
                    dialogs->showErrorPopup(b->window(), act);
                });
            }},
           {QStringLiteral("Alert"),
            [](const Act& act) -> QWidget* {
                return caseButton(QStringLiteral("Alert"),
                                  [act](HVNFlatButton* b) { Dialogs::runAlert(b->window(), act); });
            }},
           {QStringLiteral("Modal session"),
            [](const Act& act) -> QWidget* {
                return caseButton(QStringLiteral("Modal session"), [act](HVNFlatButton* b) {
                    Dialogs::runModalDialog(b->window(), act);
                });
            }},
           {QStringLiteral("Network down"),
            [dialogs](const Act& act) -> QWidget* {
                return caseButton(QStringLiteral("Network down"), [dialogs, act](HVNFlatButton* b) {
                    dialogs->showNetworkDown(b->window(), act);
                });
            }}},
          log, 2),
      survey_(std::move(survey)),
      dialogs_(std::move(dialogs)),
      log_(log) {
    // Uses the member, since the parameter of nearly the same name was moved from and is empty
    // here.
    survey_->coordinator->setDelegate(survey_);
    // The survey's view fills the window's left.
    layout()->setContentsMargins(0, 0, 8, 0);
    // The signal covers the whole application, so the new focus widget is compared with the known
    // parts and others are ignored. The parts are looked up each time because the survey and the
    // popup come and go.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now == nullptr) {
            return;
        }
        if (const CallQualityViewController* page = surveyPage(*survey_)) {
            if (now == page->ratingIndicator()) {
                log_(QStringLiteral("focus Survey stars"));
            } else if (now == page->sendButton()) {
                log_(QStringLiteral("focus Survey Send"));
            }
        }
        if (const ErrorPopupDialogViewController* popup = dialogs_->popup()) {
            if (now == popup->okButton()) {
                log_(QStringLiteral("focus Popup OK"));
            } else if (now == popup->feedbackButton()) {
                log_(QStringLiteral("focus Popup Feedback"));
            }
        }
    });
}

void HVNTestDialogWindowController::showEvent(QShowEvent* event) {
    // Queued before the window's own lines, so these come before "shown".
    QTimer::singleShot(0, this, [this] {
        // Looked up when the timer fires, so showing the window again after the survey has closed
        // logs no positions.
        const CallQualityViewController* page = surveyPage(*survey_);
        if (page == nullptr) {
            return;
        }
        const std::pair<const char*, const QWidget*> parts[] = {
            {"Survey_page", page},
            {"Survey_stars", page->ratingIndicator()},
            {"Survey_Send", page->sendButton()}};
        for (const auto& [name, w] : parts) {
            const QRect r(w->mapTo(this, QPoint(0, 0)), w->size());
            log_(QStringLiteral("entry %1 %2 %3 %4 %5")
                     .arg(QLatin1String(name))
                     .arg(r.x())
                     .arg(r.y())
                     .arg(r.width())
                     .arg(r.height()));
        }
    });
    GalleryWindow::showEvent(event);
}

HVNTestDialogWindowController::~HVNTestDialogWindowController() {
    // Deleting the child widgets can move the focus, and that happens after this class's members
    // are gone. Left connected, the handler would then read survey_ and dialogs_ after their
    // destruction.
    disconnect(focusWatch_);
    // The entries' functions may still hold the helpers after this body, so the callbacks are
    // cleared here rather than left to the helpers' own end.
    survey_->closed = nullptr;
    survey_->sender.onSent = nullptr;
    dialogs_->forget();
}

}  // namespace orvo
