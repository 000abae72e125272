// The dialogs window ("Dialogs"): the call-quality survey over a real
// feedback manager whose sender keeps the reports, in temporary folders. Its
// view fills the window and goes when the survey reports that it closed
// ("action Call quality survey closed"); each report handed to the sender is
// logged as "action Call quality survey sent <stars> stars".
#pragma once

#include <QTemporaryDir>
#include <QTranslator>

#include <memory>

#include "TestGallery/GalleryWindow.h"

namespace orvo {

class AppSettings;
class CallQualityCoordinator;
class RecordingFeedbackSender;
class ZVFeedbackManager;

class HVNTestDialogWindowController : public GalleryWindow {
public:
    explicit HVNTestDialogWindowController(GalleryLog log);
    ~HVNTestDialogWindowController() override;

private:
    struct Survey;
    HVNTestDialogWindowController(GalleryLog log, std::shared_ptr<Survey> survey);
    std::shared_ptr<Survey> survey_;
};

}  // namespace orvo
