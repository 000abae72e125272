#include "TestGallery/DialogWindow.h"

#include <QCoreApplication>
#include <QLayout>
#include <QVBoxLayout>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/RecordingFeedbackSender.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "Call/CallQualityCoordinator.h"

namespace orvo {

// What the survey runs on; made before the window's entries.
struct HVNTestDialogWindowController::Survey final : CallQualityCoordinatorDelegate {
    Survey() {
        if (english.load(QStringLiteral(":/i18n/orvo_en.qm"))) {
            QCoreApplication::installTranslator(&english);
        }
        settings = std::make_unique<AppSettings>(dir.filePath(QStringLiteral("Orvo.conf")));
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
        if (QWidget* view = coordinator->rootViewController()) {
            view->hide();
            view->deleteLater();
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
};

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
                holder->setFixedSize(600, 560);
                auto* fill = new QVBoxLayout(holder);
                fill->setContentsMargins(0, 0, 0, 0);
                CallQualityMainViewController* view =
                    survey->coordinator->createRootViewController();
                survey->coordinator->setFeedbackManager(survey->manager.get());
                fill->addWidget(view);
                return holder;
            }}},
          std::move(log), 1),
      survey_(std::move(survey)) {
    survey_->coordinator->setDelegate(survey_);
    // The survey's view fills the window.
    layout()->setContentsMargins(0, 0, 0, 0);
}

HVNTestDialogWindowController::~HVNTestDialogWindowController() {
    survey_->closed = nullptr;
    survey_->sender.onSent = nullptr;
}

}  // namespace orvo
