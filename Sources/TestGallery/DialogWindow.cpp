#include "TestGallery/DialogWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/RecordingFeedbackSender.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "Call/CallQualityCoordinator.h"
#include "Call/HVNRatingControl.h"
#include "UIControls/HVNFlatButton.h"

namespace orvo {

// What the survey runs on; made before the window's entries.
struct HVNTestDialogWindowController::Survey final : CallQualityCoordinatorDelegate {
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
        if (closed) {
            closed();
        }
    }

    QTranslator english;
    QTemporaryDir dir;
    std::unique_ptr<AppSettings> settings;
    RecordingFeedbackSender sender;
    std::unique_ptr<ZVFeedbackManager> manager;
    std::unique_ptr<CallQualityCoordinator> coordinator;
    std::function<void()> closed;
    bool viewGone = false;
};

namespace {

CallQualityViewController* surveyPage(const HVNTestDialogWindowController::Survey& survey) {
    CallQualityMainViewController* main =
        survey.viewGone ? nullptr : survey.coordinator->rootViewController();
    return main ? qobject_cast<CallQualityViewController*>(main->contentViewController()) : nullptr;
}

// Reports the stars after each key they take.
class StarKeys final : public QObject {
public:
    StarKeys(HVNRatingControl* stars, std::function<void(const QString&)> act)
        : QObject(stars), stars_(stars), act_(std::move(act)) {
        stars->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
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

}  // namespace

HVNTestDialogWindowController::HVNTestDialogWindowController(GalleryLog log)
    : HVNTestDialogWindowController(std::move(log), std::make_shared<Survey>()) {}

HVNTestDialogWindowController::HVNTestDialogWindowController(GalleryLog log,
                                                             std::shared_ptr<Survey> survey)
    : GalleryWindow(
          QStringLiteral("Dialogs"),
          {{QStringLiteral("Call quality survey"),
            [survey](const std::function<void(const QString&)>& act) -> QWidget* {
                survey->closed = [act] { act(QStringLiteral("closed")); };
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
                    new StarKeys(page->ratingIndicator(), act);
                }
                return holder;
            }}},
          log, 1),
      survey_(std::move(survey)),
      log_(log) {
    survey_->coordinator->setDelegate(survey_);
    // The survey's view fills the window.
    layout()->setContentsMargins(0, 0, 0, 0);
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        const CallQualityViewController* page = surveyPage(*survey_);
        if (page != nullptr && now != nullptr) {
            if (now == page->ratingIndicator()) {
                log_(QStringLiteral("focus Survey stars"));
            } else if (now == page->sendButton()) {
                log_(QStringLiteral("focus Survey Send"));
            }
        }
    });
}

void HVNTestDialogWindowController::showEvent(QShowEvent* event) {
    // Queued before the window's own lines, so these come before "shown".
    QTimer::singleShot(0, this, [this] {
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
    disconnect(focusWatch_);
    survey_->closed = nullptr;
    survey_->sender.onSent = nullptr;
}

}  // namespace orvo
