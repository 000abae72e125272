// The dialogs window ("Dialogs"): the call-quality survey over a real
// feedback manager whose sender keeps the reports, in temporary folders. Its
// view fills the window and goes when the survey reports that it closed
// ("action Call quality survey closed"); each report handed to the sender is
// logged as "action Call quality survey sent <stars> stars", each change of
// the stars by a key as "action Call quality survey stars <rating>". A feedback
// address is stored, so Send is ready at once. Once shown it also logs the
// places of the survey's page, stars and Send ("entry Survey_page ..."), and
// "focus Survey <part>" when one of those two takes the focus.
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

    // What the survey runs on.
    struct Survey;

protected:
    void showEvent(QShowEvent* event) override;

private:
    HVNTestDialogWindowController(GalleryLog log, std::shared_ptr<Survey> survey);
    std::shared_ptr<Survey> survey_;
    QMetaObject::Connection focusWatch_;
    GalleryLog log_;
};

}  // namespace orvo
