/*
 * Looks each text up by its id on every call, so a newly installed translator shows in the next
 * call's result.
 */
#include "App/Bridge/SharedTexts.h"

namespace orvo {

QString applicationTitleText() {
    //% "Orvo"
    return qtTrId("Application_Title");
}

QString okButtonText() {
    //% "OK"
    return qtTrId("WarningDialog_OK_Button_Text");
}

QString feedbackButtonText() {
    //% "Send Feedback"
    return qtTrId("WarningDialog_Feedback_Button_Text");
}

QString warningCaptionText() {
    //% "Warning"
    return qtTrId("Warning_Caption_Text");
}

}  // namespace orvo
