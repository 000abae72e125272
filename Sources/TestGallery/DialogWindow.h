// The dialogs window ("Dialogs"): the call-quality survey over a real
// feedback manager whose sender keeps the reports, in temporary folders. Its
// view fills the window's left and goes when the survey reports that it closed
// ("action Call quality survey closed"); each report handed to the sender is
// logged as "action Call quality survey sent <stars> stars", each change of
// the stars by a key as "action Call quality survey stars <rating>". A feedback
// address is stored, so Send is ready at once. Once shown it also logs the
// places of the survey's page, stars and Send ("entry Survey_page ..."), and
// "focus Survey <part>" when one of those two takes the focus.
//
// Beside the survey, a button per dialog; each logs "action <button> shown"
// when its dialog shows and "action <button> <answer>" when it ends:
// - "Error popup": the shell's error popup with "Hello Error!!!", 320 x 304
//   centred in the window over the rest (one at a time), its OK focused;
//   it goes on its answer ("ok" or "feedback"). Once shown it logs its
//   places ("entry Popup_view ...", "entry Popup_OK ...") and "focus Popup
//   <button>" when its OK or Feedback takes the focus.
// - "Alert": a warning alert naming the product with OK, Cancel and an
//   unchecked suppression box, run application-modal; the answer is "<button>,
//   suppress <box>" (OK 1000, Cancel 1001; the box 0 or 1).
// - "Modal session": the modal dialog window centred on this one in an
//   application modal session, run until it stops (answer -1000), then closed.
// - "Network down": a critical alert with OK shown as a sheet on this window
//   and forgotten when it ends (answer 1000).
#pragma once

#include <QDialog>
#include <QTemporaryDir>
#include <QTranslator>

#include <memory>

#include "TestGallery/GalleryWindow.h"

class QPushButton;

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
    // The error popup, the alerts and the modal session.
    class Dialogs;

protected:
    void showEvent(QShowEvent* event) override;

private:
    HVNTestDialogWindowController(GalleryLog log, std::shared_ptr<Survey> survey,
                                  std::shared_ptr<Dialogs> dialogs);
    std::shared_ptr<Survey> survey_;
    std::shared_ptr<Dialogs> dialogs_;
    QMetaObject::Connection focusWatch_;
    GalleryLog log_;
};

// "Modal dialog": OK (the default) and Cancel both stop the application's
// modal session; so do Escape and closing the window.
class HVNTestModalDialogWindowController : public QDialog {
public:
    explicit HVNTestModalDialogWindowController(QWidget* parent = nullptr);
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    void done(int result) override;

private:
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace orvo
